#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;
class RegistryKey;

// The main window's settings under "SOFTWARE\\Varnox Quillet": "Top" and
// "Left" (its position), "LogErrors" (the check mark of "Lo&g errors",
// missing means on), "WriteNzb" (the check mark of "Write an NZB file next to
// each batch", missing means off; written when it changes) and "WinID" (the
// running window, for a second start).
// Read once when the window is created, written once when it closes; "S&tay
// on top" is never saved.
struct LoadedWindowSettings
{
    bool LogErrors = true;
    bool WriteNzb = false;
    QPoint Position{504, 220}; // the designed place
    // No key, or "Top" or "Left" missing: both coordinates are centred on the
    // desktop when the window is first shown.
    bool Centre = false;
    QString Error; // a value stored with the wrong type; the others still load
};

LoadedWindowSettings LoadWindowSettings(RegistryKey &key);

// "Top", "Left", "LogErrors", and "WinID" deleted: the window is going away.
void SaveWindowSettings(RegistryKey &key, QPoint position, bool logErrors);

// "WriteNzb" as the user just set it; false when it could not be written.
bool SaveWriteNzb(RegistryKey &key, bool writeNzb);

// Lets a second start find this window; written when the window is created.
void WriteWindowId(RegistryKey &key, qint32 windowId);

// Where a window of frameSize stands centred in area (halves rounded toward
// zero, as everywhere the program centres).
QPoint CentredIn(const QRect &area, const QSize &frameSize);

// The on-screen check, each time the main window is shown: a window beyond the
// work area's left, top, right or bottom (in that order) is moved back in.
QRect KeptInWorkArea(QRect frame, const QRect &workArea);
// "Top" and "Left" are the place of the window's client area, read and put
// back as such. The frame's place is known only once the window manager has
// framed the shown window: a frame place saved at closing and put back at the
// next start before showing would land on the client area, and the window
// would creep up by its title bar at every start.
QPoint StoredPosition(const QWidget &window);
void RestorePosition(QWidget &window, QPoint stored);
void KeepOnScreen(QWidget &window);
void CentreOnScreen(QWidget &window);

// The large-fonts flag: the screen above 96 dots per inch. Qt scales a
// high-density screen itself and then reports 96 logical dots per inch, so
// the scale factor counts too.
bool LargeFonts(const QWidget &window);

// "S&tay on top": topmost when checked, an ordinary window when not, without
// moving or resizing it.
void SetStayOnTop(QWidget &window, bool onTop);

// Close sequence of the main window, on every close whatever started it
// (MainWindow::closeEvent), in this order:
//  1. stop the engine's SendTimer and WaitServer;
//  2. stop accepting dropped files on the file list;
//  3. SetStayOnTop(window, false);
//  4. close the posting socket if it is connected;
//  5. ProgressDisplay::EndClock();
//  6. release the header drawing surface and the engine's part queue;
//  7. SaveWindowSettings(key, StoredPosition(window), logErrors checked).
