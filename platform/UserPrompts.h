#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
    // The button Enter presses; none means the first one. A question whose
    // Yes overwrites something preselects No.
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
