#include "SnapToWorkArea.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QRect SnapToWorkArea(SnapState &state, const QRect &current, const QRect &proposed,
                     const QRect &workArea)
{
    if (!state.Started) {
        state.Previous = current;
        state.Started = true;
    }
    const int width = current.width();
    const int height = current.height();
    const int areaRight = workArea.left() + workArea.width();
    const int areaBottom = workArea.top() + workArea.height();
    const int previousRight = state.Previous.left() + state.Previous.width();
    const int previousBottom = state.Previous.top() + state.Previous.height();

    int left = proposed.left();
    int top = proposed.top();
    const int right = proposed.left() + proposed.width();
    const int bottom = proposed.top() + proposed.height();

    if (left < workArea.left() + SnapDistance && left < state.Previous.left())
        left = workArea.left();
    else if (right > areaRight - SnapDistance && right > previousRight)
        left = areaRight - width;

    if (top < workArea.top() + SnapDistance && top < state.Previous.top())
        top = workArea.top();
    else if (bottom > areaBottom - SnapDistance && bottom > previousBottom)
        top = areaBottom - height;

    state.Previous = QRect(left, top, width, height);
    return state.Previous;
}

#ifdef Q_OS_WIN
bool SnapMovingMessage(SnapState &state, void *message)
{
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_MOVING)
        return false;
    // All in physical pixels: the message's rectangle, the window's and the
    // work area as the system reports them.
    RECT *proposed = reinterpret_cast<RECT *>(msg->lParam);
    RECT window;
    RECT area;
    if (!GetWindowRect(msg->hwnd, &window) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        return false;
    const auto toRect = [](const RECT &r) {
        return QRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
    };
    const QRect snapped = SnapToWorkArea(state, toRect(window), toRect(*proposed), toRect(area));
    proposed->left = snapped.left();
    proposed->top = snapped.top();
    proposed->right = snapped.left() + snapped.width();
    proposed->bottom = snapped.top() + snapped.height();
    return true;
}
#endif
