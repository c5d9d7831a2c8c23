#pragma once

#include <QString>

// "Quillet_Help.html": installed under share/quillet/ beside bin/, and next to
// the program in the build tree. Returns the first of the two places that
// holds it, or the installed place when neither does.
QString HelpFilePath();
QString HelpFilePath(const QString &programFolder);

// What came of asking the desktop to show the help document.
enum class HelpResult {
    Opened,
    Missing,  // no document at the path: no message of the program's own
    NoViewer, // the desktop has no program for it: the window names the path
};

// Menu "H&elp!": the system's viewer opens the help document at path.
HelpResult OpenHelp(const QString &path);
