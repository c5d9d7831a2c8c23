#include "GroupStatusLines.h"

GroupStatusLines::GroupStatusLines(QObject *parent) : QObject(parent) {}

void GroupStatusLines::Reset()
{
    // What to check after a failure goes with it; a count stays.
    if (HoldsError)
        SetLower(QString());
    HoldsError = false;
    SetUpper(QString(), false);
}

void GroupStatusLines::Show(const QString &text)
{
    SetUpper(text, true);
}

void GroupStatusLines::ShowFailure(const QString &text, const QString &advice)
{
    HoldsError = true;
    SetUpper(text, true);
    SetLower(advice);
}

void GroupStatusLines::ClearUnlessFailure()
{
    if (HoldsError)
        return;
    SetUpper(QString(), false);
    SetLower(QString());
}

void GroupStatusLines::ShowCount(const QString &text)
{
    SetLower(text);
}

void GroupStatusLines::SetUpper(const QString &text, bool shown)
{
    Upper = text;
    Shown = shown;
    Q_EMIT UpperChanged(text, shown);
}

void GroupStatusLines::SetLower(const QString &text)
{
    Lower = text;
    Q_EMIT LowerChanged(text);
}
