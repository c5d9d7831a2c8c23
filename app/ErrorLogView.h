#pragma once

#include <functional>

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Error Log": the error log file shown read-only, newest entries last and in
// view, with a button that opens the folder holding it. The file stays the
// log's own: this only reads it, each time the view is shown.
class ErrorLogView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorLogView)

public:
    // Opens a folder in the desktop's file manager; false when nothing did.
    using FolderOpener = std::function<bool(const QUrl &)>;

    // The view reads at most this much of the file's end: a log left to
    // grow for years must not stall the window.
    static constexpr qint64 ShownBytes = qint64(1) << 20;

    ErrorLogView(QString logPath, FolderOpener openFolder, QWidget *parent = nullptr);
    ~ErrorLogView() override;

    // Reads the file again.
    void Reload();

    QPlainTextEdit *LogText = nullptr;
    QLabel *PathLabel = nullptr;
    QPushButton *OpenFolderButton = nullptr;
    QPushButton *CloseButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OpenFolder();

    const QString LogPath;
    const FolderOpener OpenFolderWith;
};
