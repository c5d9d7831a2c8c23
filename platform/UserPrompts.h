#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The one way the windows ask the user something: message boxes and the
// open-file and save-file dialogs. The program answers through real dialogs; tests answer
// through a scripted implementation, so no test waits for a person.

enum class PromptIcon { Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

struct PromptRequest
{
    QString Title;
    QString Text;
    PromptIcon Icon = PromptIcon::Information;
    PromptButtons Buttons = PromptButtons::Ok;
    // The button Enter presses; the first one when not set. Questions whose
    // Yes changes something a user typed make No the default.
    std::optional<PromptAnswer> DefaultAnswer;
};

struct FileChoiceRequest
{
    QString Title;
    // Pairs of description and patterns joined by "|", as the window states
    // them: "All files (*.*)|*.*|Images/Icons|*.JPG;*.JPEG".
    QString Filter;
    bool Multiple = true;
};

struct SaveFileRequest
{
    QString Title;
    // One pair of description and patterns, as for FileChoiceRequest:
    // "NZB files|*.nzb".
    QString Filter;
    // The folder and name the dialog starts with.
    QString DefaultPath;
    // Added by the dialog to a name typed without it ("nzb", no dot), so
    // that the overwrite question is asked about the file really written.
    QString DefaultSuffix;
};

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    // Blocks until answered; closing the box counts as Cancel or No.
    virtual PromptAnswer Ask(const PromptRequest &request) = 0;
    // Existing files only; empty when the user cancelled.
    virtual QStringList ChooseFiles(const FileChoiceRequest &request) = 0;
    // The path of a file to write, the user having agreed to replace one that
    // exists; empty when the user cancelled. A source of answers that has no
    // way to ask for a name answers as if cancelled.
    virtual QString SaveFile(const SaveFileRequest &request)
    {
        Q_UNUSED(request);
        return {};
    }
};
