#pragma once

#include <QString>

// "Quillet_Help.html": installed under share/quillet/ beside bin/, and next to
// the program in the build tree. Returns the first of the two places that
// holds it, or the installed place when neither does.
QString HelpFilePath();
QString HelpFilePath(const QString &programFolder);

// Menu "H&elp!": the system's viewer opens the help document. A missing
// document gives no message of the program's own.
void OpenHelp();
