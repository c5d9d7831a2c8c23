#pragma once

#include "ListReplyJob.h"

#include <QByteArray>

// NEWGROUPS: the groups created since a date and time, "yymmdd hhnnss" in the
// server's own zone (no GMT, no distributions), one line each as LIST gives
// them, answered with "231".
class NewGroupsJob final : public ListReplyJob
{
public:
    explicit NewGroupsJob(const QByteArray &since);
};
