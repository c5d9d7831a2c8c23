#pragma once

#include <QString>

// "Quillet_Help.html", expected next to the program file.
QString HelpFilePath();

// Menu "H&elp!": the system's viewer opens the help document. A missing
// document gives no message of the program's own.
void OpenHelp();
