#include "ListActiveJob.h"

ListActiveJob::ListActiveJob() : ListReplyJob(QByteArrayLiteral("LIST"), QByteArrayLiteral("215"))
{}
