#include "ScriptedPrompts.h"

PromptAnswer ScriptedPrompts::Ask(const PromptRequest &request)
{
    Asked.append(request);
    if (!Answers.isEmpty())
        return Answers.takeFirst();
    return request.Buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
}

QStringList ScriptedPrompts::ChooseFiles(const FileChoiceRequest &request)
{
    FileDialogs.append(request);
    return FileChoices.isEmpty() ? QStringList() : FileChoices.takeFirst();
}

QString ScriptedPrompts::SaveFile(const SaveFileRequest &request)
{
    SaveDialogs.append(request);
    return SaveChoices.isEmpty() ? QString() : SaveChoices.takeFirst();
}
