#pragma once

#include "UserPrompts.h"

#include <QList>

// Answers the windows' questions from a script and records every request, so
// a test can check the exact texts and titles a user would have seen.
class ScriptedPrompts final : public UserPrompts
{
public:
    PromptAnswer Ask(const PromptRequest &request) override;
    QStringList ChooseFiles(const FileChoiceRequest &request) override;
    QString SaveFile(const SaveFileRequest &request) override;

    // Answers for the next questions, in order; when none is left, a question
    // is answered with the first button's answer (Ok or Yes).
    QList<PromptAnswer> Answers;
    // Files for the next open-file dialogs, in order; none left means cancelled.
    QList<QStringList> FileChoices;
    // Paths for the next save-file dialogs, in order; none left, or an empty
    // one, means cancelled.
    QStringList SaveChoices;

    QList<PromptRequest> Asked;
    QList<FileChoiceRequest> FileDialogs;
    QList<SaveFileRequest> SaveDialogs;
};
