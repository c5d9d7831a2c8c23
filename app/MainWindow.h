#pragma once

#include "BatchJournal.h"

#include "Account.h"
#include "AccountDialogHost.h"
#include "FileListModel.h"
#include "GroupDialogueHost.h"
#include "PostingEvents.h"
#include "PostingHost.h"
#include "NewsgroupDialogHost.h"
#include "SmallIconList.h"
#include "ErrorLogView.h"
#include "UnexpectedErrorHandler.h"

#include <exception>
#include <memory>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSet>

class BatchNzb;
class FileListView;
class Gauge;
class PostingEngine;
class ProgressDisplay;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class AccountDialog;
class NewsgroupDialog;
class AboutBox;
class UserPrompts;

// The main window: the batch (file list, newsgroups, subject, description),
// the menus and the Post button. It is the posting engine's host and owns no
// posting logic: Post, Stop and the engine's end of a run only change what the
// window shows and which controls take input. It is also the host of the
// account dialog and of the newsgroup dialog and its dialogues.
class MainWindow final : public QMainWindow,
                         public PostingHost,
                         public AccountDialogHost,
                         public NewsgroupDialogHost,
                         public GroupDialogueHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr int ClientWidth = 433;
    static constexpr int ClientHeight = 567;

    // Loads the window settings; a value stored with the wrong type reaches
    // the unexpected-error handler once the event loop runs.
    explicit MainWindow(UserPrompts &prompts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The About box, created once at start; "A&bout" shows it.
    void SetAboutBox(AboutBox *box) { About = box; }
    // The last resort for whatever reached the event loop (QuilletApplication).
    void HandleUnexpectedError(const std::exception_ptr &error);
    void HandleUnexpectedError(const QString &message);

    // The account dialog, created once at start: its fields are the current
    // account. Without it the account is a new one's (tests of other parts).
    void SetAccountDialog(AccountDialog *dialog) { Accounts = dialog; }
    // The newsgroup dialog, created once at start; "Newsgroups:" shows it.
    void SetNewsgroupDialog(NewsgroupDialog *dialog) { Newsgroups = dialog; }

    PostingEngine &Engine() { return *PostEngine; }
    // The NZB list of the batch posted last, and its check.
    BatchNzb &Nzb() { return *BatchList; }
    bool Checking() const;
    const ProgressDisplay &Progress() const { return *ProgressView; }
    bool PostingActive() const;
    bool SortLocked() const { return SortIsLocked; }
    int SortColumn() const { return SortColumnIndex; }
    bool NameAscending() const { return NameAscendingFlag; }
    bool SizeAscending() const { return SizeAscendingFlag; }
    bool ListRed() const { return ListIsRed; }
    // What the line under the list says between runs: why the last run
    // failed (red), what it posted, or what to do first. It stays until the
    // next Post or "Clear All".
    enum class AfterRunKind { Failure, Success, FirstSteps };
    QString AfterRunLine() const { return AfterRunText; }
    AfterRunKind AfterRunLineKind() const { return AfterRunShown; }
    // The failure that ended the last run; empty when none is shown.
    QString FailureText() const
    {
        return AfterRunShown == AfterRunKind::Failure ? AfterRunText : QString();
    }
    // A failure as the window shows it: the program's text, then in plain
    // words what it means and what the user can check.
    QString FailureForUser(const QString &logged) const;
    // The account has what a post needs (name, e-mail address, server).
    bool AccountConfigured() const;
    // "Error Log...": the log shown read-only, created on first use. Tests
    // give it a folder opener of their own before the first use.
    void OpenErrorLog();
    ErrorLogView *ErrorLogWindow() const { return ErrorLogDialog; }
    void SetFolderOpener(ErrorLogView::FolderOpener opener) { FolderOpener = std::move(opener); }

    // The handle a second start finds under WinID (never 0).
    quint32 WinIdValue() const;
    // A second start asked for the window: back from minimised, raised, active.
    void BringToFront();

    // Commands of the window, as the buttons and menu items run them.
    void StartPosting();
    void AddFilesByDialog();
    void AddDroppedFiles(const QStringList &paths);
    void RemoveSelectedFiles();
    void SortByColumn(int column);
    // "Save NZB...": asks for a file name and writes the batch's list there.
    void SaveNzb();
    // "Check posted articles": asks the server for every article of the batch.
    void CheckPostedArticles();
    // Offers the batch a window left unfinished (closed, killed, a power
    // cut): its files from the first one not posted whole in the list, red,
    // with its groups, subject and description; Post continues it. False
    // when there is none, or it cannot be continued (logged).
    bool OfferUnfinishedBatch();

    // PostingHost and GroupDialogueHost: the account dialog's fields at the
    // moment of the call.
    Account CurrentAccount() const override;
    int CurrentAccountNumber() const override;
    QString DataFolder() const override { return ProgramDataFolder; }
    QString NewsgroupsText() const override;
    QString SubjectText() const override;
    QString DescriptionText() const override;
    FileListModel &FileList() override { return Files; }
    int ServerTimeoutSeconds() const override { return TimeoutSeconds; }
    void LogError(const QString &message) override;

    // AccountDialogHost
    void SetServerTimeoutSeconds(int seconds) override { TimeoutSeconds = seconds; }
    void StartNewBatch() override;
    bool LargeFonts() const override { return LargeFontsFlag; }
    bool IsVistaOrLater() const override { return VistaOrLater; }

    // NewsgroupDialogHost
    QRect MainWindowGeometry() const override { return frameGeometry(); }
    void SetNewsgroupsText(const QString &text) override;
    void EnableNewsgroupsButton() override;

    // The open-file dialog's filter, exactly as the window offers it.
    static const QString FileFilter;

    // Controls, named as the window's design names them.
    QPushButton *suiButton1 = nullptr; // "Add Files"
    QPushButton *suiButton2 = nullptr; // "Remove Files"
    QPushButton *suiButton3 = nullptr; // "Post" / "Stop Posting"
    QPushButton *suiButton4 = nullptr; // "Newsgroups:"
    QPushButton *suiButton5 = nullptr; // "Clear All"
    QLineEdit *suiEdit1 = nullptr;     // newsgroups
    QLineEdit *suiEdit2 = nullptr;     // subject
    QPlainTextEdit *suiMemo1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr; // current item
    QLabel *Label2 = nullptr; // "Subject:"
    QLabel *Label3 = nullptr; // elapsed / total time
    QLabel *Label4 = nullptr; // "Detailed description (optional):"
    Gauge *CGauge1 = nullptr; // the current article
    Gauge *CGauge2 = nullptr; // the whole batch
    FileListView *ListView1 = nullptr;
    QFrame *Bevel1 = nullptr;
    QFrame *Bevel2 = nullptr;
    QFrame *Bevel3 = nullptr;

    QAction *AddFilesItem = nullptr;
    QAction *PostAllItem = nullptr;
    QAction *StopPostingItem = nullptr;
    QAction *SaveNzbItem = nullptr;
    QAction *CheckItem = nullptr;
    QAction *ExitItem = nullptr;
    QAction *AccountsItem = nullptr;
    QAction *StayOnTopItem = nullptr;
    QAction *LogErrorsItem = nullptr;
    QAction *WriteNzbItem = nullptr;
    QAction *ErrorLogItem = nullptr;
    QAction *HelpItem = nullptr;
    QAction *AboutItem = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void ApplyLayout();
    void LoadWindowSettings();
    void SaveWindowSettings();
    QRect Scaled(int left, int top, int width, int height) const;
    int Scaled(int value) const;
    // The engine's state of a run, as the window shows it.
    void EnterPostingState();
    void LeavePostingState();
    void FinishPosting();
    void SetListRed(bool red);
    void SetAcceptDrops(bool accept);
    void ClearSortGlyphs();

    void suiButton3Click();
    void suiButton4Click();
    void suiButton5Click();
    void StayOnTopClick();
    void WriteNzbClick();
    void RunFinished(RunOutcome outcome);
    // The status line (Label1) as the failure line or as the progress's own.
    bool AfterRunLineShown() const;
    void ShowAfterRunLine();
    void ClearAfterRunLine();
    void ShowAfterRun(AfterRunKind kind, const QString &text);
    // No account yet: the line says so, with a link that opens the dialog.
    void ShowFirstSteps();
    // "Posted 3 files (12 articles) to 2 groups in 00:01:05", and the NZB.
    QString PostedSummary(const QString &nzbPath) const;
    void CountAccepted(const ArticleRecord &article);
    void CheckFinished();
    void SetCheckingState(bool checking);
    void UpdateNzbItems();
    // Logs the failure and tells the user; later when a run is still ending.
    void ReportNzbFailure(const QString &path, const QString &error, bool later);
    // Places for the windows other parts of the program provide.
    void OpenAccountDialog();
    void OpenNewsgroupDialog();
    void OpenHelp();
    void ShowAboutBox();
    void StopProgress();
    void WindowBatchBegun();
    void ForgetJournal();
    QString JournalPath() const;

    UserPrompts &Prompts;
    FileListModel Files;
    SmallIconList Icons;
    std::unique_ptr<PostingEngine> PostEngine;
    std::unique_ptr<ProgressDisplay> ProgressView;
    std::unique_ptr<BatchNzb> BatchList;
    UnexpectedErrorHandler ErrorHandler;
    AccountDialog *Accounts = nullptr;
    NewsgroupDialog *Newsgroups = nullptr;
    AboutBox *About = nullptr;
    QString ProgramDataFolder;
    int TimeoutSeconds = 60;
    bool VistaOrLater = true;
    bool LargeFontsFlag = false;
    qreal Scale = 1.0;
    int SortColumnIndex = 0;
    bool NameAscendingFlag = true;
    bool SizeAscendingFlag = true;
    bool SortIsLocked = false;
    bool ListIsRed = false;
    // No saved position: centred on the desktop when first shown.
    bool CentreOnFirstShow = false;
    // The last failure text of the running batch, and the one shown after it.
    QString LastRunError;
    QString AfterRunText;
    AfterRunKind AfterRunShown = AfterRunKind::Failure;
    // What the current run posted, for the line after it.
    QSet<QString> FilesPosted;
    qint64 ArticlesPosted = 0;
    QElapsedTimer RunClock;
    ErrorLogView *ErrorLogDialog = nullptr;
    ErrorLogView::FolderOpener FolderOpener;
    // The journal of the window's batch; one at a time.
    BatchJournal Journal;
    bool JournalContinues = false; // the next batch begun is the one offered
    // A batch that could not be continued: its journal waits for the user.
    bool JournalKept = false;
};
