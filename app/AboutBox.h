#pragma once

#include <QDialog>

#include "SnapToWorkArea.h"

class QLabel;

// The About box: created once at start, shown without blocking the main
// window, centred over it each time.
class AboutBox final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutBox)

public:
    // mainWindow: the window to centre over (may be null).
    explicit AboutBox(QWidget *mainWindow, QWidget *parent = nullptr);

    // Placeholders: the maker's names and addresses are not part of the program.
    static QString ContactAddress();
    static QString WebAddress();
    // "mailto:<contact>?SUBJECT=Quillet"
    static QUrl ContactUrl();

    // Where the box goes over a main window with the frame main (halves rounded
    // toward zero).
    static QPoint CentredOver(const QRect &main, const QSize &box);

    QLabel *suiImagePanel1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label7;
    QLabel *Label8; // the licence

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void FormShow();
    void Label5Click();
    void Label7Click();

    QWidget *MainWindow;
#ifdef Q_OS_WIN
    SnapState Snap;
#endif
};
