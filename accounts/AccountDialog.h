#pragma once

#include <array>
#include <utility>

#include <QDialog>

#include "Account.h"
#include "AccountPasswords.h"
#include "RegistryFileStore.h"
#include "UserFolders.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class AccountDialogHost;
class NumberSpinBox;
class UserPrompts;
struct ImportedAccount;

// "Account Settings and Selection": the user picks one of the ten news
// accounts and edits it. Created once at start, it lives hidden until the
// program ends, and its fields are the current account for the whole run:
// every other part reads the account through CurrentAccount and
// CurrentAccountNumber, never from the store.
//
// The store is touched in four places only: DefAcc is read at creation and
// written at every close; an account is saved when the user switches away
// from it and at every close, and loaded when switched to.
class AccountDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountDialog)

public:
    // Reads DefAcc and loads that account into the fields. A stored value of
    // the wrong type throws RegistryDataError out of here.
    AccountDialog(AccountDialogHost &host, UserPrompts &prompts, RegistryFileStore store,
                  QWidget *parent = nullptr);
    // With passwords, account passwords live in the system keychain when it
    // takes them; without, in the settings file.
    AccountDialog(AccountDialogHost &host, UserPrompts &prompts, RegistryFileStore store,
                  AccountPasswords *passwords, QWidget *parent = nullptr);
    ~AccountDialog() override;

    // The account as the fields hold it now, edits not yet saved included.
    Account CurrentAccount() const;
    // The value of the account number box, 1..10.
    int CurrentAccountNumber() const;

    void setVisible(bool visible) override;
    // Every way of closing ends here: OK, the title bar's button, Alt+F4, Esc.
    void done(int result) override;

private:
    struct Snapshot
    {
        int AccountNumber = 1;
        Account Values;
        PasswordState Password = PasswordState::Known;
    };

    void CreateControls();
    void ArrangeControls();
    void PlaceLabels(bool largeFonts);
    // Each label that stands left of a field, with its field.
    std::array<std::pair<QLabel *, const QWidget *>, 9> FieldLabels() const;

    Account FieldsToAccount() const;
    void AccountToFields(const Account &account);
    void ImportToFields(const ImportedAccount &values);
    void ClearFields();
    void ShowTimeout();

    // The dialog's only use of the account store.
    void LoadFields(int accountNumber);
    void SaveFields(int accountNumber) const;

    void FormShow();
    void FormClose();
    void SuiSpinEdit2Change();
    void suiCheckBox1Click(bool checked);
    void suiCheckBox3Click(bool checked);
    void suiTrackBar1Change();
    void suiButton1Click();
    void suiButton2Click();
    void suiButton3Click();

    AccountDialogHost &Host;
    UserPrompts &Prompts;
    // Finds the Windows Mail account for "Get Default"; keeps what it found.
    RegistryFileStore Store;
    UserFolders Finder;
    AccountPasswords *Passwords = nullptr;
    // Unread while the password field is empty because the keychain that
    // holds the shown account's password could not be read.
    PasswordState ShownPassword = PasswordState::Known;

    int ShownAccountNumber = 1;
    bool RestoreOnClose = false;
    Snapshot OpeningSnapshot;

    // Geometry for the dialog's font (ArrangeControls).
    int ColumnLeft = 0;
    int FieldHeight = 0;

    QTabWidget *suiPageControl1 = nullptr;
    QWidget *suiTabSheet1 = nullptr; // "Account Selection"
    QWidget *suiTabSheet2 = nullptr; // "Advanced"

    QLabel *Label1 = nullptr; // "Account #:"
    NumberSpinBox *SuiSpinEdit2 = nullptr;
    QLabel *Label2 = nullptr; // "Name:"
    QLineEdit *suiEdit1 = nullptr;
    QLabel *Label3 = nullptr; // "E-Mail:"
    QLineEdit *suiEdit2 = nullptr;
    QLabel *Label4 = nullptr; // "Server / Port:"
    QLineEdit *suiEdit4 = nullptr;
    NumberSpinBox *SuiSpinEdit1 = nullptr;
    QCheckBox *suiCheckBox1 = nullptr;
    QLabel *Label5 = nullptr; // "User Name:"
    QLineEdit *suiEdit3 = nullptr;
    QLabel *Label6 = nullptr; // "Password:"
    QLineEdit *suiEdit5 = nullptr;

    QLabel *Label7 = nullptr; // "Organization:"
    QLineEdit *suiEdit6 = nullptr;
    QLabel *Label8 = nullptr; // "Reply-To:"
    QLineEdit *suiEdit7 = nullptr;
    QLabel *Label9 = nullptr; // "Server timeout:"
    QSlider *suiTrackBar1 = nullptr;
    QLabel *Label11 = nullptr; // the time-out as text
    QCheckBox *suiCheckBox2 = nullptr;
    NumberSpinBox *SuiSpinEdit3 = nullptr;
    QLabel *Label10 = nullptr;         // "KB"
    QCheckBox *suiCheckBox3 = nullptr; // "Secure connection (TLS)"
    QLabel *Label12 = nullptr;         // "Connections:"
    NumberSpinBox *SuiSpinEdit4 = nullptr;
    // The certificate trusted by fingerprint has no control; it travels with
    // the account so that a save never loses it.
    QString TlsFingerprint;

    QPushButton *suiButton1 = nullptr; // "Clear Account"
    QPushButton *suiButton3 = nullptr; // "Get Default"
    QPushButton *suiButton2 = nullptr; // "OK"
};
