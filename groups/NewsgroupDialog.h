#pragma once

#include "ChosenGroupsModel.h"
#include "GroupListModel.h"
#include "GroupStatusLines.h"
#include "ListDialogue.h"
#include "UpdateDialogue.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class GroupDialogueHost;
class NewsgroupDialogHost;
class UserPrompts;

// Where a dialog of size dialog opens over the main window: centred on it,
// then moved into the work area (its right and bottom edges win when the
// dialog is larger than the work area).
QPoint PlaceOverMainWindow(const QRect &mainWindow, const QSize &dialog, const QRect &workArea);

// "Select Newsgroups": the cached groups of the current account on the left,
// narrowed by a typed text and a category, the chosen groups on the right. OK
// writes the chosen names into the main window's newsgroups field. The list
// download and the daily update run on their own connections while the dialog
// is open and report in its two status lines. The dialog shows and forwards;
// the lists, the filter, the cache and the dialogues keep their own rules.
class NewsgroupDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsgroupDialog)

public:
    NewsgroupDialog(NewsgroupDialogHost &mainWindow, GroupDialogueHost &dialogueHost,
                    LastUpdateDayRecord &lastUpdate, UserPrompts &prompts,
                    QWidget *parent = nullptr);
    ~NewsgroupDialog() override;

    // Closing by OK, Cancel, Escape and the close button ends here.
    void done(int result) override;

    // Shows the current account's cache file again: the chosen list and the
    // filter text are emptied, the left-hand list shows every cached name.
    // A request that arrives while the dialog is closed is ignored.
    void LoadCachedList();

    // The controls, named as the form names them; tests drive them.
    QLabel *Label1;
    QLineEdit *suiEdit1;
    QTreeView *ListView1;
    QLabel *Label5;
    QComboBox *ComboBox1;
    QPushButton *suiButton1;
    QPushButton *suiButton2;
    QPushButton *suiButton5;
    QLabel *Label2;
    QTreeView *ListView2;
    QFrame *Bevel1;
    QLabel *Label3;
    QLabel *Label4;
    QPushButton *suiButton3;
    QPushButton *suiButton4;

    const GroupListModel &Groups() const { return GroupList; }
    const ChosenGroupsModel &ChosenGroups() const { return Chosen; }
    ListDialogue &ListDownload() { return List; }
    UpdateDialogue &GroupUpdate() { return Update; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void FormClose();
    void OfferDownloadIfEmpty();
    void ChooseFieldNames();
    // The design's pixels in this screen's: above 96 dots per inch without the
    // toolkit's own scaling, the fonts grow and the places with them.
    int Scaled(int value) const;
    QRect Scaled(const QRect &design) const;
    void StartListDownload();
    void ApplyFilter();
    void ShowGroupColumnWidth();
    void FitChosenColumn();

    void suiButton1Click(); // Add
    void suiButton2Click(); // Remove
    void suiButton3Click(); // OK
    void suiButton4Click(); // Cancel
    void suiButton5Click(); // (Re)Load List
    void suiEdit1Change();
    void ComboBox1Change();

    NewsgroupDialogHost &MainWindow;
    GroupDialogueHost &DialogueHost;
    LastUpdateDayRecord &LastUpdate;
    UserPrompts &Prompts;

    GroupListModel GroupList;
    ChosenGroupsModel Chosen;
    GroupStatusLines StatusLines;
    ListDialogue List;
    UpdateDialogue Update;
    // Between FormShow and FormClose; the lists exist only then.
    bool Open = false;
    qreal Scale = 1.0;
};
