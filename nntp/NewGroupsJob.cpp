#include "NewGroupsJob.h"

NewGroupsJob::NewGroupsJob(const QByteArray &since)
    : ListReplyJob("NEWGROUPS " + since, QByteArrayLiteral("231"))
{}
