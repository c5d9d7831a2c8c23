#pragma once

#include <QLoggingCategory>

// Every logging category of the program, in one place, so that their names
// stay one family and what each one shows by default is seen at a glance.
// Debug lines are off unless asked for, for example
//   QT_LOGGING_RULES="quillet.nntp.wire.debug=true"
//
//   LogNntpWire    quillet.nntp.wire         the NNTP conversation, line by line (debug)
//   LogNntpTls     quillet.nntp.tls          TLS set-up and refusals (warnings only
//                                            unless asked: the error log has them)
//   LogFileCrc     quillet.posting.filecrc   a file that failed while its checksum was taken
//   LogPartBody    quillet.posting.partbody  a part that could not be read whole
//   LogInstance    quillet.instance          the channel a second start talks to
//   LogRegistry    quillet.registry          the settings file
//   LogWindow      quillet.window            the main window
//   LogLastResort  quillet.lastresort        exceptions that reached the event loop
Q_DECLARE_LOGGING_CATEGORY(LogNntpWire)
Q_DECLARE_LOGGING_CATEGORY(LogNntpTls)
Q_DECLARE_LOGGING_CATEGORY(LogFileCrc)
Q_DECLARE_LOGGING_CATEGORY(LogPartBody)
Q_DECLARE_LOGGING_CATEGORY(LogInstance)
Q_DECLARE_LOGGING_CATEGORY(LogRegistry)
Q_DECLARE_LOGGING_CATEGORY(LogWindow)
Q_DECLARE_LOGGING_CATEGORY(LogLastResort)
