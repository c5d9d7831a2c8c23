#include "GroupStatusLines.h"

GroupStatusLines::GroupStatusLines(QObject *parent) : QObject(parent) {}

void GroupStatusLines::Reset()
{
    HoldsError = false;
    SetUpper(QString(), false);
}

void GroupStatusLines::Show(const QString &text)
{
    SetUpper(text, true);
}

void GroupStatusLines::ShowFailure(const QString &text)
{
    HoldsError = true;
    SetUpper(text, true);
    SetLower(QString());
}

void GroupStatusLines::ClearUnlessFailure()
{
    if (!HoldsError)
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
