#pragma once

#include <QStringList>
#include <QTableView>

class SortHeader;

// The file list's view: report rows with grid lines, whole-row multiple
// selection, files dropped from the desktop (local files only; the window
// decides when drops are accepted), Delete to remove and Ctrl+A to select all.
class FileListView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListView)

public:
    explicit FileListView(QWidget *parent = nullptr);

    SortHeader *Header() const { return Columns; }
    // Selected rows in ascending order.
    QList<int> SelectedRows() const;

Q_SIGNALS:
    void FilesDropped(const QStringList &paths);
    void DeletePressed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SortHeader *Columns;
};
