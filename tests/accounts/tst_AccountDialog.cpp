#include "AccountDialog.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "AccountDialogHost.h"
#include "AccountStore.h"
#include "FakePasswordVault.h"
#include "UserFolders.h"
#include "RegistryKey.h"
#include "ScriptedPrompts.h"

namespace {

class FakeHost final : public AccountDialogHost
{
public:
    void SetServerTimeoutSeconds(int seconds) override { ServerTimeoutSeconds = seconds; }
    void StartNewBatch() override { ++NewBatches; }
    bool LargeFonts() const override { return Large; }
    bool IsVistaOrLater() const override { return Vista; }

    int ServerTimeoutSeconds = 60; // the main window's own start value
    int NewBatches = 0;
    bool Large = false;
    bool Vista = false;
};

template <class Control> Control *Find(const AccountDialog &dialog, const char *name)
{
    auto *control = dialog.findChild<Control *>(QLatin1StringView(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}

Account Sample(const QString &name, int timeout)
{
    Account account;
    account.Name = name;
    account.Email = name + QStringLiteral("@example.com");
    account.Server = QStringLiteral("news.") + name + QStringLiteral(".example");
    account.Port = 563;
    account.Logon = true;
    account.Username = name;
    account.Password = QStringLiteral("pä ss ") + name;
    account.Organization = QStringLiteral("Org ") + name;
    account.Reply = QStringLiteral("reply@") + name;
    account.Timeout = timeout;
    account.Split = false;
    account.SSize = 1000;
    return account;
}

Account Stored(int number)
{
    Account account;
    LoadAccount(RegistryFileStore(), AccountKeyName(number), account);
    return account;
}

bool KeyExists(int number)
{
    RegistryKey key;
    return key.OpenKeyReadOnly(AccountKeyPath(number));
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Utf16Le(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
}

// The keys a user presses to empty a field and type text into it.
void Retype(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

class TestAccountDialog final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Home;
    FakeHost Host;
    ScriptedPrompts Prompts;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void initialState();
    void creationLoadsDefaultAccount_data();
    void creationLoadsDefaultAccount();
    void showingTakesFirstPageAndCentres();
    void switchingKeepsEdits();
    void closingWithoutOkRestoresOpening();
    void okMakesShownAccountCurrent();
    void tlsBoxMovesWellKnownPort_data();
    void tlsBoxMovesWellKnownPort();
    void tlsSavedAndLoaded();
    void logOnFieldsFollowBox_data();
    void logOnFieldsFollowBox();
    void numberBoxes_data();
    void numberBoxes();
    void accountNumberIgnoresTyping();
    void clearAccount_data();
    void clearAccount();
    void clearAccountDeletesKeychainEntry();
    void unreadPasswordKeptThroughDialog();
    void sliderSetsTimeoutAtOnce_data();
    void sliderSetsTimeoutAtOnce();
    void getDefault_data();
    void getDefault();
    void getDefaultAnsweredNo();
    void labelsEndBeforeFields_data();
    void labelsEndBeforeFields();
    void fieldsNamedForScreenReaders();
};

void TestAccountDialog::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("HKEY_CURRENT_USER is the user's real registry on Windows");
#endif
    QStandardPaths::setTestModeEnabled(true);
}

void TestAccountDialog::init()
{
    Home = std::make_unique<QTemporaryDir>();
    QVERIFY(Home->isValid());
    qputenv("HOME", QFile::encodeName(Home->path()));
    Host = FakeHost();
    Prompts = ScriptedPrompts();
}

void TestAccountDialog::cleanup()
{
    Home.reset();
}

void TestAccountDialog::initialState()
{
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Account Settings and Selection"));
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                      Qt::WindowContextHelpButtonHint)));
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    const auto *pages = Find<QTabWidget>(dialog, "suiPageControl1");
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(0), QStringLiteral("Account Selection"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Advanced"));

    QCOMPARE(dialog.CurrentAccountNumber(), 1);
    QCOMPARE(dialog.CurrentAccount(), Account());
    QCOMPARE(Host.ServerTimeoutSeconds, 60);
    QCOMPARE(Find<QLabel>(dialog, "Label11")->text(), QStringLiteral("1 minute"));

    const struct
    {
        const char *Name;
        int MaxLength;
    } edits[] = {{"suiEdit1", 64}, {"suiEdit2", 64}, {"suiEdit4", 64}, {"suiEdit3", 32},
                 {"suiEdit5", 32}, {"suiEdit6", 64}, {"suiEdit7", 64}};
    for (const auto &edit : edits)
        QCOMPARE(Find<QLineEdit>(dialog, edit.Name)->maxLength(), edit.MaxLength);
    auto *password = Find<QLineEdit>(dialog, "suiEdit5");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("pä ss"));
    QCOMPARE(password->displayText(), QStringLiteral("*****"));
    password->clear();

    const struct
    {
        const char *Name;
        int Minimum;
        int Maximum;
    } boxes[] = {{"SuiSpinEdit2", 1, 10}, {"SuiSpinEdit1", 0, 65535}, {"SuiSpinEdit3", 1, 65536}};
    for (const auto &box : boxes) {
        QCOMPARE(Find<QSpinBox>(dialog, box.Name)->minimum(), box.Minimum);
        QCOMPARE(Find<QSpinBox>(dialog, box.Name)->maximum(), box.Maximum);
    }
    const auto *slider = Find<QSlider>(dialog, "suiTrackBar1");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 10);
    QCOMPARE(slider->pageStep(), 2);

    QCOMPARE(Find<QCheckBox>(dialog, "suiCheckBox1")->text(),
             QStringLiteral("Server requires log on"));
    QCOMPARE(Find<QCheckBox>(dialog, "suiCheckBox2")->text(),
             QStringLiteral("Split messages larger than:"));
    for (const char *name : {"suiEdit3", "suiEdit5", "Label5", "Label6"})
        QVERIFY(!Find<QWidget>(dialog, name)->isEnabled());

    const char *const buttons[] = {"suiButton1", "suiButton3", "suiButton2"};
    const QString captions[] = {QStringLiteral("Clear Account"), QStringLiteral("Get Default"),
                                QStringLiteral("OK")};
    int previousLeft = -1;
    for (int i = 0; i < 3; ++i) {
        const auto *button = Find<QPushButton>(dialog, buttons[i]);
        QCOMPARE(button->text(), captions[i]);
        QVERIFY(button->x() > previousLeft);
        previousLeft = button->x();
    }
    QVERIFY(Find<QPushButton>(dialog, "suiButton2")->isDefault());

    // Nothing was shown, so nothing was written.
    QVERIFY(!KeyExists(1));
}

void TestAccountDialog::creationLoadsDefaultAccount_data()
{
    QTest::addColumn<QString>("defAcc"); // null: no DefAcc value
    QTest::addColumn<int>("number");
    QTest::newRow("05") << QStringLiteral("05") << 5;
    QTest::newRow("10") << QStringLiteral("10") << 10;
    QTest::newRow("not a number") << QStringLiteral("x") << 1;
    // Reading the key keeps the next close from saving the initial values
    // over an account that exists.
    QTest::newRow("missing, with key 01") << QString() << 1;
}

void TestAccountDialog::creationLoadsDefaultAccount()
{
    QFETCH(QString, defAcc);
    QFETCH(int, number);
    SaveAccount(RegistryFileStore(), AccountKeyName(number), Sample(QStringLiteral("stored"), 7));
    if (!defAcc.isNull())
        WriteDefaultAccountName(RegistryFileStore(), defAcc);

    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    QCOMPARE(dialog.CurrentAccountNumber(), number);
    QCOMPARE(dialog.CurrentAccount(), Sample(QStringLiteral("stored"), 7));
    QCOMPARE(Host.ServerTimeoutSeconds, 210);
    QCOMPARE(Find<QLabel>(dialog, "Label11")->text(), QStringLiteral("3 minutes 30 seconds"));
    QVERIFY(Find<QLineEdit>(dialog, "suiEdit3")->isEnabled());
}

void TestAccountDialog::showingTakesFirstPageAndCentres()
{
    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 800, 600);
    mainWindow.show();
    AccountDialog dialog(Host, Prompts, RegistryFileStore(), &mainWindow);
    auto *pages = Find<QTabWidget>(dialog, "suiPageControl1");
    pages->setCurrentIndex(1);

    dialog.show();
    QCOMPARE(pages->currentIndex(), 0);
    const QRect main = mainWindow.frameGeometry();
    // The window frame is not known before the first showing, so its width
    // may shift the dialog by a few pixels.
    const QPoint offset = dialog.frameGeometry().center() - main.center();
    QVERIFY2(qAbs(offset.x()) <= 3 && qAbs(offset.y()) <= 3,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    dialog.close();
}

void TestAccountDialog::switchingKeepsEdits()
{
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    auto *number = Find<QSpinBox>(dialog, "SuiSpinEdit2");
    auto *name = Find<QLineEdit>(dialog, "suiEdit1");
    name->setText(QStringLiteral("one"));
    Find<QSlider>(dialog, "suiTrackBar1")->setValue(5);

    number->setValue(2);
    QCOMPARE(dialog.CurrentAccount(), Account()); // 2 was never saved
    QCOMPARE(Host.ServerTimeoutSeconds, 60);
    name->setText(QStringLiteral("two"));

    number->setValue(1);
    QCOMPARE(name->text(), QStringLiteral("one"));
    QCOMPARE(dialog.CurrentAccount().Timeout, 5);
    QCOMPARE(Host.ServerTimeoutSeconds, 150);
    QCOMPARE(Stored(2).Name, QStringLiteral("two"));
}

void TestAccountDialog::clearAccountDeletesKeychainEntry()
{
    FakePasswordVault vault;
    AccountPasswords passwords(vault, {});
    const Account stored = Sample(QStringLiteral("one"), 8);
    passwords.Save(RegistryFileStore(), AccountKeyName(1), stored);
    WriteDefaultAccountName(RegistryFileStore(), QStringLiteral("01"));
    QCOMPARE(vault.Entries.size(), 1);

    AccountDialog dialog(Host, Prompts, RegistryFileStore(), &passwords);
    QCOMPARE(dialog.CurrentAccount(), stored);
    dialog.show();
    Prompts.Answers = {PromptAnswer::Yes};
    Find<QPushButton>(dialog, "suiButton1")->click();
    QVERIFY(vault.Entries.isEmpty());
    Find<QPushButton>(dialog, "suiButton2")->click(); // OK
    QCOMPARE(Stored(1), Account());
    QCOMPARE(ReadKeychainKey(RegistryFileStore(), AccountKeyName(1)), QString());
}

// The keychain cannot be read in this run: the dialog shows no password, and
// switching away and back, then closing, keeps the one in the keychain.
void TestAccountDialog::unreadPasswordKeptThroughDialog()
{
    FakePasswordVault vault;
    const Account stored = Sample(QStringLiteral("one"), 8);
    AccountPasswords(vault, {}).Save(RegistryFileStore(), AccountKeyName(1), stored);
    WriteDefaultAccountName(RegistryFileStore(), QStringLiteral("01"));

    vault.ReadFails = VaultStatus::Unavailable;
    QStringList notices;
    AccountPasswords passwords(vault, [&notices](const QString &text) { notices << text; });
    {
        AccountDialog dialog(Host, Prompts, RegistryFileStore(), &passwords);
        QCOMPARE(Find<QLineEdit>(dialog, "suiEdit5")->text(), QString());
        dialog.show();
        Find<QLineEdit>(dialog, "suiEdit1")->setText(QStringLiteral("renamed"));
        Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(2);
        Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(1);
        Find<QPushButton>(dialog, "suiButton2")->click();
    }
    QCOMPARE(notices.size(), 1);

    vault.ReadFails.reset();
    Account expected = stored;
    expected.Name = QStringLiteral("renamed");
    Account reloaded;
    AccountPasswords(vault, {}).Load(RegistryFileStore(), AccountKeyName(1), reloaded);
    QCOMPARE(reloaded, expected);
}

// The title bar's close button, Alt+F4 and Esc all close without OK.
void TestAccountDialog::closingWithoutOkRestoresOpening()
{
    const Account three = Sample(QStringLiteral("three"), 3);
    const Account four = Sample(QStringLiteral("four"), 4);
    SaveAccount(RegistryFileStore(), AccountKeyName(3), three);
    SaveAccount(RegistryFileStore(), AccountKeyName(4), four);
    WriteDefaultAccountName(RegistryFileStore(), QStringLiteral("03"));
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();

    Find<QLineEdit>(dialog, "suiEdit1")->setText(QStringLiteral("three, edited"));
    Find<QCheckBox>(dialog, "suiCheckBox1")->setChecked(false);
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(4);
    Find<QLineEdit>(dialog, "suiEdit4")->setText(QStringLiteral("news.four.edited"));
    Find<QSlider>(dialog, "suiTrackBar1")->setValue(9);
    Account fourShown = four;
    fourShown.Server = QStringLiteral("news.four.edited");
    fourShown.Timeout = 9;
    QCOMPARE(dialog.CurrentAccount(), fourShown);

    QVERIFY(dialog.close());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.CurrentAccountNumber(), 3);
    QCOMPARE(dialog.CurrentAccount(), three);
    QVERIFY(Find<QLineEdit>(dialog, "suiEdit3")->isEnabled());
    QCOMPARE(Host.ServerTimeoutSeconds, 90);
    QCOMPARE(Stored(3), three);
    QCOMPARE(Stored(4), fourShown);
    QCOMPARE(ReadDefaultAccountName(RegistryFileStore()), QStringLiteral("03"));
    QCOMPARE(Host.NewBatches, 0);
}

void TestAccountDialog::okMakesShownAccountCurrent()
{
    SaveAccount(RegistryFileStore(), AccountKeyName(4), Sample(QStringLiteral("four"), 4));
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(4);
    Find<QLineEdit>(dialog, "suiEdit6")->setText(QStringLiteral("new org"));

    Find<QPushButton>(dialog, "suiButton2")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadDefaultAccountName(RegistryFileStore()), QStringLiteral("04"));
    QCOMPARE(dialog.CurrentAccountNumber(), 4);
    QCOMPARE(Stored(4).Organization, QStringLiteral("new org"));
    QCOMPARE(Host.NewBatches, 1);

    // The next opening takes a new snapshot: closing without OK now keeps 4.
    dialog.show();
    QVERIFY(dialog.close());
    QCOMPARE(dialog.CurrentAccountNumber(), 4);
    QCOMPARE(dialog.CurrentAccount().Organization, QStringLiteral("new org"));
    QCOMPARE(Host.NewBatches, 1);
}

void TestAccountDialog::tlsBoxMovesWellKnownPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("expected");
    QTest::newRow("119 on") << 119 << true << 563;
    QTest::newRow("563 off") << 563 << false << 119;
    QTest::newRow("8119 on") << 8119 << true << 8119;
    QTest::newRow("8119 off") << 8119 << false << 8119;
    QTest::newRow("563 on stays") << 563 << true << 563;
}

void TestAccountDialog::tlsBoxMovesWellKnownPort()
{
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(int, expected);
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    auto *box = Find<QCheckBox>(dialog, "suiCheckBox3");
    QCOMPARE(box->text(), QStringLiteral("Secure connection (TLS)"));
    QCOMPARE(box->parentWidget(), Find<QWidget>(dialog, "suiTabSheet2"));
    box->setChecked(!tls);
    Find<QSpinBox>(dialog, "SuiSpinEdit1")->setValue(port);
    box->click();
    QCOMPARE(box->isChecked(), tls);
    QCOMPARE(dialog.CurrentAccount().Port, expected);
    QCOMPARE(dialog.CurrentAccount().TLS, tls);
}

// Loading an account sets the box without moving its port, and a save keeps
// the trusted fingerprint, which has no control of its own.
void TestAccountDialog::tlsSavedAndLoaded()
{
    Account stored = Sample(QStringLiteral("one"), 3);
    stored.Port = 119;
    stored.TLS = true;
    stored.TLSFingerprint = QStringLiteral("AB:CD:EF");
    stored.Connections = 8;
    SaveAccount(RegistryFileStore(), AccountKeyName(1), stored);
    SaveAccount(RegistryFileStore(), AccountKeyName(2), Sample(QStringLiteral("two"), 3));
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    QCOMPARE(dialog.CurrentAccount(), stored);
    auto *box = Find<QCheckBox>(dialog, "suiCheckBox3");
    QVERIFY(box->isChecked());
    QCOMPARE(Find<QSpinBox>(dialog, "SuiSpinEdit4")->value(), 8);

    dialog.show();
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(2);
    QVERIFY(!box->isChecked());
    QCOMPARE(dialog.CurrentAccount().TLSFingerprint, QString());
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(1);
    QCOMPARE(dialog.CurrentAccount(), stored);
    box->click();
    Find<QPushButton>(dialog, "suiButton2")->click();
    Account expected = stored;
    expected.TLS = false;
    QCOMPARE(Stored(1), expected);
}

void TestAccountDialog::logOnFieldsFollowBox_data()
{
    QTest::addColumn<bool>("storedLogon");
    QTest::newRow("account logs on") << true;
    QTest::newRow("account does not") << false;
}

void TestAccountDialog::logOnFieldsFollowBox()
{
    QFETCH(bool, storedLogon);
    Account stored = Sample(QStringLiteral("two"), 2);
    stored.Logon = storedLogon;
    SaveAccount(RegistryFileStore(), AccountKeyName(2), stored);
    Account other = Sample(QStringLiteral("three"), 2);
    other.Logon = !storedLogon;
    SaveAccount(RegistryFileStore(), AccountKeyName(3), other);
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    auto *box = Find<QCheckBox>(dialog, "suiCheckBox1");
    const auto fieldsEnabled = [&dialog](bool enabled) {
        for (const char *name : {"suiEdit3", "suiEdit5", "Label5", "Label6"})
            if (Find<QWidget>(dialog, name)->isEnabled() != enabled)
                return false;
        return true;
    };

    // Through 3, so the box really changes on the way to 2.
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(3);
    QVERIFY(fieldsEnabled(!storedLogon));
    Find<QSpinBox>(dialog, "SuiSpinEdit2")->setValue(2);
    QCOMPARE(box->isChecked(), storedLogon);
    QVERIFY(fieldsEnabled(storedLogon));
    box->click();
    QVERIFY(fieldsEnabled(!storedLogon));
    box->click();
    QVERIFY(fieldsEnabled(storedLogon));
    // The split box has no such link.
    Find<QCheckBox>(dialog, "suiCheckBox2")->setChecked(false);
    QVERIFY(Find<QSpinBox>(dialog, "SuiSpinEdit3")->isEnabled());
}

void TestAccountDialog::numberBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port"); // CurrentAccount while the box has the focus
    QTest::addColumn<int>("sSize");
    QTest::addColumn<QString>("left"); // the box's text after it lost the focus
    QTest::newRow("empty port") << "SuiSpinEdit1"
                                << "" << 0 << 500 << "0";
    QTest::newRow("empty split size") << "SuiSpinEdit3"
                                      << "" << 119 << 1 << "1";
    QTest::newRow("only minus") << "SuiSpinEdit1"
                                << "-" << 0 << 500 << "0";
    QTest::newRow("letters dropped") << "SuiSpinEdit1"
                                     << "5a6b3" << 563 << 500 << "563";
    QTest::newRow("port above range") << "SuiSpinEdit1"
                                      << "99999" << 65535 << 500 << "65535";
    QTest::newRow("port 5 characters") << "SuiSpinEdit1"
                                       << "1234567" << 12345 << 500 << "12345";
    QTest::newRow("split size below") << "SuiSpinEdit3"
                                      << "0" << 119 << 1 << "1";
    QTest::newRow("split size above") << "SuiSpinEdit3"
                                      << "70000" << 119 << 65536 << "65536";
    QTest::newRow("negative") << "SuiSpinEdit3"
                              << "-5" << 119 << 1 << "1";
}

void TestAccountDialog::numberBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, port);
    QFETCH(int, sSize);
    QFETCH(QString, left);
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *pages = Find<QTabWidget>(dialog, "suiPageControl1");
    auto *spinBox = Find<QSpinBox>(dialog, box.toLatin1().constData());
    pages->setCurrentWidget(spinBox->parentWidget());

    Retype(spinBox, typed);
    QCOMPARE(dialog.CurrentAccount().Port, port);
    QCOMPARE(dialog.CurrentAccount().SSize, sSize);

    QWidget *next = box == u"SuiSpinEdit1" ? Find<QWidget>(dialog, "suiEdit4")
                                           : Find<QWidget>(dialog, "suiEdit7");
    next->setFocus();
    QTRY_VERIFY(!spinBox->hasFocus());
    QCOMPARE(spinBox->text(), left);
    QCOMPARE(dialog.CurrentAccount().Port, port);
    QCOMPARE(dialog.CurrentAccount().SSize, sSize);
}

void TestAccountDialog::accountNumberIgnoresTyping()
{
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Find<QLineEdit>(dialog, "suiEdit1")->setText(QStringLiteral("one"));
    auto *number = Find<QSpinBox>(dialog, "SuiSpinEdit2");

    Retype(number, QStringLiteral("5"));
    QTest::keyClick(number, Qt::Key_Delete);
    QTest::keyClicks(number, QStringLiteral("7-x"));
    QCOMPARE(number->text(), QStringLiteral("1"));
    QCOMPARE(dialog.CurrentAccountNumber(), 1);
    QCOMPARE(dialog.CurrentAccount().Name, QStringLiteral("one"));
    QVERIFY(!KeyExists(1)); // no switch ran

    // The arrow keys still choose the account.
    QTest::keyClick(number, Qt::Key_Up);
    QCOMPARE(dialog.CurrentAccountNumber(), 2);
    QCOMPARE(Stored(1).Name, QStringLiteral("one"));
}

void TestAccountDialog::clearAccount_data()
{
    QTest::addColumn<PromptAnswer>("answer");
    QTest::newRow("No") << PromptAnswer::No;
    QTest::newRow("Yes") << PromptAnswer::Yes;
}

void TestAccountDialog::clearAccount()
{
    QFETCH(PromptAnswer, answer);
    const Account stored = Sample(QStringLiteral("one"), 8);
    SaveAccount(RegistryFileStore(), AccountKeyName(1), stored);
    WriteDefaultAccountName(RegistryFileStore(), QStringLiteral("01"));
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    Prompts.Answers = {answer};

    Find<QPushButton>(dialog, "suiButton1")->click();
    QCOMPARE(Prompts.Asked.size(), 1);
    const PromptRequest &asked = Prompts.Asked.constFirst();
    QCOMPARE(asked.Title, QStringLiteral("Confirm clear."));
    QCOMPARE(asked.Text, QStringLiteral("Clear this account?"));
    QCOMPARE(asked.Icon, PromptIcon::Warning);
    QCOMPARE(asked.Buttons, PromptButtons::YesNo);
    QCOMPARE(asked.DefaultAnswer, PromptAnswer::No);

    const bool cleared = answer == PromptAnswer::Yes;
    QCOMPARE(dialog.CurrentAccount(), cleared ? Account() : stored);
    QCOMPARE(Find<QLabel>(dialog, "Label11")->text(),
             cleared ? QStringLiteral("1 minute") : QStringLiteral("4 minutes"));
    QCOMPARE(Host.ServerTimeoutSeconds, cleared ? 60 : 240);
    QCOMPARE(Find<QWidget>(dialog, "suiEdit3")->isEnabled(), !cleared);
    QCOMPARE(Stored(1), stored); // until the next save
}

void TestAccountDialog::sliderSetsTimeoutAtOnce_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("1") << 1 << "30 seconds" << 30;
    QTest::newRow("3") << 3 << "1 minute 30 seconds" << 90;
    QTest::newRow("10") << 10 << "5 minutes" << 300;
}

void TestAccountDialog::sliderSetsTimeoutAtOnce()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, seconds);
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    Find<QSlider>(dialog, "suiTrackBar1")->setValue(position);
    QCOMPARE(Find<QLabel>(dialog, "Label11")->text(), text);
    QCOMPARE(Host.ServerTimeoutSeconds, seconds);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.CurrentAccount().Timeout, position);
}

void TestAccountDialog::getDefault_data()
{
    QTest::addColumn<bool>("vista");
    QTest::addColumn<QString>("userName"); // null: none
    QTest::addColumn<bool>("logon");
    QTest::newRow("Internet Account Manager") << false << QStringLiteral("jo") << true;
    // An existing but empty user name still asks for a log on there...
    QTest::newRow("IAM, empty user name") << false << QStringLiteral("") << true;
    QTest::newRow("IAM, no user name") << false << QString() << false;
    QTest::newRow("Windows Mail") << true << QStringLiteral("jo") << true;
    // ... but not in a Windows Mail file.
    QTest::newRow("Windows Mail, no user name") << true << QString() << false;
}

void TestAccountDialog::getDefault()
{
    QFETCH(bool, vista);
    QFETCH(QString, userName);
    QFETCH(bool, logon);

    // Both sources exist; only the one of the Windows version counts.
    const QString iam = QStringLiteral("SOFTWARE\\Microsoft\\Internet Account Manager");
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(iam, true));
        QVERIFY(key.WriteString(QStringLiteral("Default News Account"), QStringLiteral("2")));
        QVERIFY(key.OpenKey(iam + QStringLiteral("\\Accounts\\2"), true));
        const QList<QPair<QString, QString>> texts{
            {QStringLiteral("NNTP Server"), QStringLiteral("iam.example.com")},
            {QStringLiteral("NNTP Display Name"), QStringLiteral("Jo Iam")},
            {QStringLiteral("NNTP Email Address"), QStringLiteral("jo@iam.example")},
            {QStringLiteral("NNTP Organization Name"), QStringLiteral("Iam Org")},
            {QStringLiteral("NNTP Reply To Email Address"), QStringLiteral("r@iam.example")}};
        for (const auto &[name, value] : texts)
            QVERIFY(key.WriteString(name, value));
        QVERIFY(key.WriteInteger(QStringLiteral("NNTP Port"), 8119));
        QVERIFY(key.WriteInteger(QStringLiteral("NNTP Timeout"), 90));
        if (!userName.isNull())
            QVERIFY(key.WriteString(QStringLiteral("NNTP User Name"), userName));
    }
    QString mailUser;
    if (!userName.isNull())
        mailUser = QStringLiteral("<NNTP_User_Name type=\"SZ\">") + userName +
                   QStringLiteral("</NNTP_User_Name>\r\n");
    WriteFile(
        UserFolders().MailFolder() + QStringLiteral("{1234}/account{5}.oeaccount"),
        Utf16Le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                               "<MessageAccount>\r\n"
                               "<NNTP_Server type=\"SZ\">News.Mail.Example</NNTP_Server>\r\n"
                               "<NNTP_Port type=\"DWORD\">0000022b</NNTP_Port>\r\n"
                               "<NNTP_Display_Name type=\"SZ\">Jö Mail</NNTP_Display_Name>\r\n"
                               "<NNTP_Email_Address type=\"SZ\">jo@mail.example"
                               "</NNTP_Email_Address>\r\n") +
                mailUser +
                QStringLiteral("<NNTP_Timeout type=\"DWORD\">0000012c</NNTP_Timeout>\r\n"
                               "</MessageAccount>\r\n")));

    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    Host.Vista = vista;
    dialog.show();
    // Values that every import replaces.
    Find<QLineEdit>(dialog, "suiEdit5")->setText(QStringLiteral("old password"));
    Find<QLineEdit>(dialog, "suiEdit6")->setText(QStringLiteral("old org"));
    Find<QCheckBox>(dialog, "suiCheckBox1")->setChecked(!logon);
    Find<QCheckBox>(dialog, "suiCheckBox2")->setChecked(false);
    Find<QSpinBox>(dialog, "SuiSpinEdit3")->setValue(900);

    Find<QPushButton>(dialog, "suiButton3")->click();
    QCOMPARE(Prompts.Asked.size(), 1);
    const PromptRequest &asked = Prompts.Asked.constFirst();
    QCOMPARE(asked.Title, QStringLiteral("Confirm get default."));
    QCOMPARE(asked.Text, QStringLiteral("Read values from your default NNTP account?"));
    QCOMPARE(asked.Icon, PromptIcon::Question);
    QCOMPARE(asked.Buttons, PromptButtons::YesNo);
    QCOMPARE(asked.DefaultAnswer, PromptAnswer::No);

    Account expected;
    if (vista) {
        expected.Server = QStringLiteral("news.mail.example");
        expected.Port = 555;
        expected.Name = QStringLiteral("Jö Mail");
        expected.Email = QStringLiteral("jo@mail.example");
        expected.Timeout = 10;
    } else {
        expected.Server = QStringLiteral("iam.example.com");
        expected.Port = 8119;
        expected.Name = QStringLiteral("Jo Iam");
        expected.Email = QStringLiteral("jo@iam.example");
        expected.Organization = QStringLiteral("Iam Org");
        expected.Reply = QStringLiteral("r@iam.example");
        expected.Timeout = 3;
    }
    expected.Username = userName;
    expected.Logon = logon;
    QCOMPARE(dialog.CurrentAccount(), expected);
    QCOMPARE(Find<QWidget>(dialog, "suiEdit5")->isEnabled(), logon);
    QCOMPARE(Host.ServerTimeoutSeconds, vista ? 300 : 90);
    QCOMPARE(Find<QLabel>(dialog, "Label11")->text(), TimeoutText(expected.Timeout));
    QVERIFY(!KeyExists(1)); // written at the next save only
}

void TestAccountDialog::getDefaultAnsweredNo()
{
    RegistryKey key;
    const QString iam = QStringLiteral("SOFTWARE\\Microsoft\\Internet Account Manager");
    QVERIFY(key.OpenKey(iam, true));
    QVERIFY(key.WriteString(QStringLiteral("Default News Account"), QStringLiteral("2")));
    QVERIFY(key.OpenKey(iam + QStringLiteral("\\Accounts\\2"), true));
    QVERIFY(key.WriteString(QStringLiteral("NNTP Server"), QStringLiteral("iam.example.com")));
    key.CloseKey();
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    Find<QLineEdit>(dialog, "suiEdit5")->setText(QStringLiteral("kept"));
    const Account before = dialog.CurrentAccount();

    Prompts.Answers = {PromptAnswer::No};
    Find<QPushButton>(dialog, "suiButton3")->click();
    QCOMPARE(Prompts.Asked.size(), 1);
    QCOMPARE(dialog.CurrentAccount(), before);

    // Nothing found changes nothing either.
    Host.Vista = true;
    Find<QPushButton>(dialog, "suiButton3")->click();
    QCOMPARE(dialog.CurrentAccount(), before);
}

void TestAccountDialog::labelsEndBeforeFields_data()
{
    QTest::addColumn<bool>("largeFonts");
    QTest::newRow("normal") << false;
    QTest::newRow("large fonts") << true;
}

void TestAccountDialog::labelsEndBeforeFields()
{
    QFETCH(bool, largeFonts);
    const struct
    {
        const char *Label;
        const char *Field;
    } pairs[] = {{"Label1", "SuiSpinEdit2"}, {"Label2", "suiEdit1"}, {"Label3", "suiEdit2"},
                 {"Label4", "suiEdit4"},     {"Label5", "suiEdit3"}, {"Label6", "suiEdit5"},
                 {"Label7", "suiEdit6"},     {"Label8", "suiEdit7"}, {"Label9", "suiTrackBar1"}};
    Host.Large = largeFonts;
    FakeHost normalHost;
    AccountDialog normal(normalHost, Prompts,
                         RegistryFileStore()); // never shown: the normal positions
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    dialog.show();
    for (const auto &pair : pairs) {
        const auto *label = Find<QLabel>(dialog, pair.Label);
        const QRect field = Find<QWidget>(dialog, pair.Field)->geometry();
        QVERIFY2(label->x() >= 0 && label->x() + label->sizeHint().width() < field.left() &&
                     label->geometry().intersects(QRect(0, field.top(), 1000, field.height())),
                 qPrintable(label->text()));
        if (largeFonts)
            QVERIFY(label->x() <= Find<QLabel>(normal, pair.Label)->x());
        else
            QCOMPARE(label->x(), Find<QLabel>(normal, pair.Label)->x());
    }
}

// A screen reader names every field as its label does.
void TestAccountDialog::fieldsNamedForScreenReaders()
{
    AccountDialog dialog(Host, Prompts, RegistryFileStore());
    const QList<QPair<const char *, QString>> expected = {
        {"SuiSpinEdit2", QStringLiteral("Account #")},
        {"suiEdit1", QStringLiteral("Name")},
        {"suiEdit2", QStringLiteral("E-Mail")},
        {"suiEdit4", QStringLiteral("Server")},
        {"SuiSpinEdit1", QStringLiteral("Port")},
        {"suiEdit3", QStringLiteral("User Name")},
        {"suiEdit5", QStringLiteral("Password")},
        {"suiEdit6", QStringLiteral("Organization")},
        {"suiEdit7", QStringLiteral("Reply-To")},
        {"suiTrackBar1", QStringLiteral("Server timeout")},
        {"SuiSpinEdit3", QStringLiteral("Split size in KB")},
        {"SuiSpinEdit4", QStringLiteral("Connections")}};
    for (const auto &[name, accessible] : expected)
        QCOMPARE(Find<QWidget>(dialog, name)->accessibleName(), accessible);
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>()) {
        // The spin boxes' own line edits are named through their box.
        if (qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
            continue;
        QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
    }
}

QTEST_MAIN(TestAccountDialog)
#include "tst_AccountDialog.moc"
