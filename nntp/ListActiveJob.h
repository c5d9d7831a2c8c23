#pragma once

#include "ListReplyJob.h"

// LIST (LIST ACTIVE of RFC 3977): the server's whole list of groups, one line
// each, "name high low status", answered with "215".
class ListActiveJob final : public ListReplyJob
{
public:
    ListActiveJob();
};
