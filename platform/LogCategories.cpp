#include "LogCategories.h"

Q_LOGGING_CATEGORY(LogNntpWire, "quillet.nntp.wire", QtInfoMsg)
Q_LOGGING_CATEGORY(LogNntpTls, "quillet.nntp.tls", QtWarningMsg)
Q_LOGGING_CATEGORY(LogFileCrc, "quillet.posting.filecrc", QtInfoMsg)
Q_LOGGING_CATEGORY(LogPartBody, "quillet.posting.partbody", QtInfoMsg)
Q_LOGGING_CATEGORY(LogInstance, "quillet.instance", QtInfoMsg)
Q_LOGGING_CATEGORY(LogRegistry, "quillet.registry", QtInfoMsg)
Q_LOGGING_CATEGORY(LogWindow, "quillet.window", QtInfoMsg)
Q_LOGGING_CATEGORY(LogLastResort, "quillet.lastresort", QtInfoMsg)
