#include "DialogPrompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

PromptAnswer DialogPrompts::Ask(const PromptRequest &request)
{
    QMessageBox box(Owner);
    box.setWindowTitle(request.Title);
    box.setText(request.Text);
    switch (request.Icon) {
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (request.Buttons) {
    case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    if (request.DefaultAnswer) {
        switch (*request.DefaultAnswer) {
        case PromptAnswer::Ok:
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case PromptAnswer::Cancel:
            box.setDefaultButton(QMessageBox::Cancel);
            break;
        case PromptAnswer::Yes:
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case PromptAnswer::No:
            box.setDefaultButton(QMessageBox::No);
            break;
        }
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return PromptAnswer::Ok;
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    default:
        return request.Buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    }
}

QStringList DialogPrompts::FilterLines(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList lines;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // "*.*" means every file, also those without a dot in their name.
            if (pattern == QLatin1String("*.*")) {
                patterns.append(QStringLiteral("*"));
                continue;
            }
            // Names on this system are case-sensitive; the patterns are meant not to be.
            patterns.append(pattern);
            if (pattern.toLower() != pattern)
                patterns.append(pattern.toLower());
        }
        lines.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                     QLatin1Char(')'));
    }
    return lines;
}

QStringList DialogPrompts::ChooseFiles(const FileChoiceRequest &request)
{
    QFileDialog dialog(Owner, request.Title);
    dialog.setFileMode(request.Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // The combo box shows each description as given; the patterns stay behind it.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList lines = FilterLines(request.Filter);
    dialog.setNameFilters(lines);
    if (!lines.isEmpty())
        dialog.selectNameFilter(lines.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString DialogPrompts::SaveFile(const SaveFileRequest &request)
{
    QFileDialog dialog(Owner, request.Title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setSizeGripEnabled(true);
    const QStringList lines = FilterLines(request.Filter);
    dialog.setNameFilters(lines);
    if (!lines.isEmpty())
        dialog.selectNameFilter(lines.first());
    dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.DefaultPath.isEmpty()) {
        const QFileInfo start(request.DefaultPath);
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
