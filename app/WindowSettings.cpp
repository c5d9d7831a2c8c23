#include "WindowSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "AccountStore.h"
#include "RegistryDataError.h"
#include "RegistryKey.h"

namespace {
const char TopValue[] = "Top";
const char LeftValue[] = "Left";
const char LogErrorsValue[] = "LogErrors";
const char WindowIdValue[] = "WinID";
const char WriteNzbValue[] = "WriteNzb";

QRect WorkAreaOf(const QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
} // namespace

LoadedWindowSettings LoadWindowSettings(RegistryKey &key)
{
    LoadedWindowSettings settings;
    // A value of the wrong type is reported once; what could be read is kept,
    // and the rest stays at its default.
    const auto readInteger = [&](const char *name, auto apply) {
        try {
            if (key.ValueExists(QLatin1String(name))) {
                apply(key.ReadInteger(QLatin1String(name)));
                return true;
            }
        } catch (const RegistryDataError &error) {
            if (settings.Error.isEmpty())
                settings.Error = error.Text();
        }
        return false;
    };

    if (key.OpenKeyReadOnly(ProgramKeyPath())) {
        readInteger(LogErrorsValue, [&](int value) { settings.LogErrors = value != 0; });
        readInteger(WriteNzbValue, [&](int value) { settings.WriteNzb = value != 0; });
        key.CloseKey();
    }

    if (!key.OpenKeyReadOnly(ProgramKeyPath())) {
        settings.Centre = true;
        return settings;
    }
    if (!readInteger(TopValue, [&](int value) { settings.Position.setY(value); }))
        settings.Centre = true;
    if (!readInteger(LeftValue, [&](int value) { settings.Position.setX(value); }))
        settings.Centre = true;
    key.CloseKey();
    return settings;
}

void SaveWindowSettings(RegistryKey &key, QPoint position, bool logErrors)
{
    // Failed writes are skipped: there is nobody to tell while closing.
    if (!key.OpenKey(ProgramKeyPath(), true))
        return;
    key.WriteInteger(QLatin1String(TopValue), position.y());
    key.WriteInteger(QLatin1String(LeftValue), position.x());
    key.WriteBool(QLatin1String(LogErrorsValue), logErrors);
    if (key.ValueExists(QLatin1String(WindowIdValue)))
        key.DeleteValue(QLatin1String(WindowIdValue));
    key.CloseKey();
}

bool SaveWriteNzb(RegistryKey &key, bool writeNzb)
{
    if (!key.OpenKey(ProgramKeyPath(), true))
        return false;
    const bool written = key.WriteBool(QLatin1String(WriteNzbValue), writeNzb);
    key.CloseKey();
    return written;
}

void WriteWindowId(RegistryKey &key, qint32 windowId)
{
    if (!key.OpenKey(ProgramKeyPath(), true))
        return;
    key.WriteInteger(QLatin1String(WindowIdValue), windowId);
    key.CloseKey();
}

QPoint CentredIn(const QRect &area, const QSize &frameSize)
{
    return {area.left() + (area.width() - frameSize.width()) / 2,
            area.top() + (area.height() - frameSize.height()) / 2};
}

QRect KeptInWorkArea(QRect frame, const QRect &workArea)
{
    const int areaRight = workArea.left() + workArea.width();
    const int areaBottom = workArea.top() + workArea.height();
    if (frame.left() < workArea.left())
        frame.moveLeft(workArea.left());
    if (frame.top() < workArea.top())
        frame.moveTop(workArea.top());
    if (frame.left() + frame.width() > areaRight)
        frame.moveLeft(areaRight - frame.width());
    if (frame.top() + frame.height() > areaBottom)
        frame.moveTop(areaBottom - frame.height());
    return frame;
}

QPoint StoredPosition(const QWidget &window)
{
    return window.geometry().topLeft();
}

void RestorePosition(QWidget &window, QPoint stored)
{
    window.setGeometry(QRect(stored, window.size()));
}

void KeepOnScreen(QWidget &window)
{
    const QRect workArea = WorkAreaOf(window);
    if (workArea.isEmpty())
        return;
    const QRect frame = window.frameGeometry();
    const QRect kept = KeptInWorkArea(frame, workArea);
    if (kept.topLeft() != frame.topLeft())
        window.move(kept.topLeft());
}

void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen)
        window.move(CentredIn(screen->geometry(), window.frameGeometry().size()));
}

bool LargeFonts(const QWidget &window)
{
    return qRound(window.logicalDpiY() * window.devicePixelRatioF()) >= 97;
}

void SetStayOnTop(QWidget &window, bool onTop)
{
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing a window flag recreates the native window, which hides it.
    const QPoint position = window.pos();
    const bool visible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    window.move(position);
    if (visible)
        window.show();
}
