#pragma once

#include <QRect>

// The magnetic screen edge of all four windows: a window dragged towards an
// edge of the work area jumps to it once it comes within 25 pixels; dragged
// away it follows the pointer freely.
//
// Where it applies: on Windows every move step of a window arrives as
// WM_MOVING with the proposed rectangle, which SnapMovingMessage rewrites from
// the window's nativeEvent. Other systems do not let a program see or change a
// move while the user drags (X11 and Wayland window managers move the frame
// themselves), and their window managers bring their own edge snapping, which
// serves instead.

// Each window that snaps keeps one: its previous rectangle during a drag.
struct SnapState
{
    QRect Previous;
    bool Started = false;
};

inline constexpr int SnapDistance = 25;

// current: the window's rectangle before this move step; proposed: where the
// move would put it; workArea: the screen without the task bar. Returns the
// rectangle to use, which becomes the previous one. All values are signed
// screen pixels; right = left + width, bottom = top + height.
QRect SnapToWorkArea(SnapState &state, const QRect &current, const QRect &proposed,
                     const QRect &workArea);

#ifdef Q_OS_WIN
// For a window's nativeEvent: true when message was WM_MOVING and its
// rectangle has been snapped.
bool SnapMovingMessage(SnapState &state, void *message);
#endif
