#pragma once

#include <QString>

// Who a batch's articles are from, as their headers name it: the From
// header's display name and address, and the optional Reply-To and
// Organization values. Taken from the account when a batch is planned.
struct ArticlePoster
{
    QString Name;
    QString Email;
    QString ReplyTo;      // empty: no Reply-To header
    QString Organization; // empty: no Organization header

    friend bool operator==(const ArticlePoster &, const ArticlePoster &) = default;
};
