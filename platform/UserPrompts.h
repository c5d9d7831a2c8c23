#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// The one way the windows ask the user something: message boxes and the
// open-file dialog. The program answers through real dialogs; tests answer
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

class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    // Blocks until answered; closing the box counts as Cancel or No.
    virtual PromptAnswer Ask(const PromptRequest &request) = 0;
    // Existing files only; empty when the user cancelled.
    virtual QStringList ChooseFiles(const FileChoiceRequest &request) = 0;
};
