#pragma once

// What the account dialog needs from the main window. The main window
// implements it; tests use a small fake.
class AccountDialogHost
{
public:
    virtual ~AccountDialogHost() = default;

    // ServerTimeoutSeconds, which the posting session and the newsgroup
    // dialogues read. The dialog sets it whenever its time-out slider moves,
    // before the dialog is closed.
    virtual void SetServerTimeoutSeconds(int seconds) = 0;
    // The user confirmed the dialog with OK: the next post starts a new
    // batch instead of continuing an interrupted one (DescriptionPosted
    // false, the file list's text black again).
    virtual void StartNewBatch() = 0;
    // The screen has more than 96 dots per inch: the labels move left so that
    // their wider text still ends before the fields.
    virtual bool LargeFonts() const = 0;
    // Chooses the source of "Get Default": Windows Mail's account files when
    // true, the Internet Account Manager tree otherwise.
    virtual bool IsVistaOrLater() const = 0;
};
