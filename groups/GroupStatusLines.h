#pragma once

#include <QObject>
#include <QString>

// The newsgroup dialog's two status lines: the upper one (Label3) for
// progress and failures, the lower one (Label4) for the received count or
// what to check after a failure. A failure shown stays until a dialogue
// starts again or the dialog is shown (StatusHoldsError), whatever else would
// clear it.
class GroupStatusLines final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupStatusLines)

public:
    explicit GroupStatusLines(QObject *parent = nullptr);

    QString UpperText() const { return Upper; }
    bool UpperShown() const { return Shown; }
    QString LowerText() const { return Lower; }
    bool StatusHoldsError() const { return HoldsError; }

    // Empties and hides the upper line and forgets a failure shown there.
    void Reset();
    // Shows text in the upper line.
    void Show(const QString &text);
    // Shows a failure in the upper line and what the user can check in the
    // lower one; both then stay.
    void ShowFailure(const QString &text, const QString &advice = {});
    // Empties and hides the upper line and empties the lower one, unless
    // they show a failure.
    void ClearUnlessFailure();
    void ShowCount(const QString &text);

Q_SIGNALS:
    void UpperChanged(const QString &text, bool shown);
    void LowerChanged(const QString &text);

private:
    void SetUpper(const QString &text, bool shown);
    void SetLower(const QString &text);

    QString Upper;
    bool Shown = false;
    QString Lower;
    bool HoldsError = false;
};
