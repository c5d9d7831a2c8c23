#pragma once

#include "UserPrompts.h"

class QWidget;

// The program's answers to UserPrompts: the toolkit's message box and
// file dialogs, shown over the given window.
class DialogPrompts final : public UserPrompts
{
public:
    explicit DialogPrompts(QWidget *owner = nullptr) : Owner(owner) {}
    void SetOwner(QWidget *owner) { Owner = owner; }

    PromptAnswer Ask(const PromptRequest &request) override;
    QStringList ChooseFiles(const FileChoiceRequest &request) override;
    QString SaveFile(const SaveFileRequest &request) override;

    // "All files (*.*)|*.*|Images|*.JPG;*.PNG" -> "All files (*.*) (*)",
    // "Images (*.JPG *.jpg *.PNG *.png)": the toolkit's filter lines, whose
    // last parenthesised part is the pattern list.
    static QStringList FilterLines(const QString &filter);

private:
    QWidget *Owner;
};
