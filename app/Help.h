#pragma once

#include <QString>

// "Quillet_Help.html", expected next to the program file.
QString HelpFilePath();

// What came of asking the desktop to show the help document.
enum class HelpResult {
    Opened,
    Missing,  // no document at the path: no message of the program's own
    NoViewer, // the desktop has no program for it: the window names the path
};

// Menu "H&elp!": the system's viewer opens the help document at path.
HelpResult OpenHelp(const QString &path);
