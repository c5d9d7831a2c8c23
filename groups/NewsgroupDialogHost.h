#pragma once

#include <QRect>
#include <QString>

// What the newsgroup dialog needs from the main window: where it stands, how
// large its fonts are, its newsgroups field and its "Newsgroups:" button.
class NewsgroupDialogHost
{
public:
    virtual ~NewsgroupDialogHost() = default;
    // The main window's outer rectangle, frame included, on the desktop.
    virtual QRect MainWindowGeometry() const = 0;
    // The screen is set above 96 dots per inch.
    virtual bool LargeFonts() const = 0;
    // The newsgroups field as it stands: the dialog opens with its names chosen.
    virtual QString NewsgroupsText() const = 0;
    virtual void SetNewsgroupsText(const QString &text) = 0;
    // The button disables itself before it opens the dialog.
    virtual void EnableNewsgroupsButton() = 0;
};
