#pragma once

#include "LogCategories.h"

#include <QByteArray>

// The NNTP conversation, line by line, for tracing a user's failure. Off by
// default; QT_LOGGING_RULES="quillet.nntp.wire.debug=true" turns it on. The
// password never appears (AUTHINFO PASS is logged as "AUTHINFO PASS ****"),
// nor do article bodies: only their size. (LogNntpWire)

// who names the conversation ("post", "list", "newgroups").
void TraceCommand(const char *who, const QByteArray &line);
void TraceArticle(const char *who, qint64 bytes);
// The first line of a reply; the rest of a multi-line reply is data.
void TraceReply(const char *who, const QByteArray &reply);
