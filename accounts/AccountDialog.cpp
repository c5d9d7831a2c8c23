#include "AccountDialog.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include "AccountDialogHost.h"
#include "AccountStore.h"
#include "DefaultAccountImport.h"
#include "NumberSpinBox.h"
#include "RegistryDataError.h"
#include "TlsSettings.h"
#include "UserPrompts.h"

namespace {

// The dialog's geometry in pixels, as drawn for the classic 8-point system
// font: 313 by 291 pixels, the fields in one column 104 pixels from the
// page's left edge. A wider or taller font widens the column, the fields and
// the rows just enough that no text is clipped; the dialog is not scaled
// otherwise.
constexpr int MinClientWidth = 313;
constexpr int MinClientHeight = 291;
constexpr int Margin = 4;      // around the page control and the buttons
constexpr int PageMargin = 12; // inside a page
constexpr int MinColumnLeft = 104;
constexpr int LabelGap = 8; // between a label's end and its field
constexpr int MinFieldWidth = 205;
constexpr int FieldCharacters = 30; // a full field shows about this many
constexpr int MinFieldHeight = 22;
constexpr int RowGap = 8;
constexpr int MinSmallBoxWidth = 60; // account number, port, split size
constexpr int MinButtonWidth = 97;
constexpr int MinButtonHeight = 25;
constexpr int ButtonGap = 6;
constexpr int AccountRows = 7;  // account number ... password
constexpr int AdvancedRows = 7; // organisation ... split size, and two rows to spare

constexpr int LongTextLength = 64;  // name, addresses, server, organisation
constexpr int ShortTextLength = 32; // user name, password
constexpr int NumberLength = 5;     // port, split size

constexpr int FirstAccountNumber = 1;
constexpr int SliderPageStep = 2;

// Where a label starts with the normal and with the large system font, in
// the order of AccountDialog::FieldLabels.
struct LabelPosition
{
    int NormalLeft;
    int LargeFontsLeft;
};

constexpr LabelPosition LabelPositions[] = {
    {42, 34}, // "Account #:"
    {64, 56}, // "Name:"
    {64, 56}, // "E-Mail:"
    {32, 18}, // "Server / Port:"
    {38, 26}, // "User Name:"
    {46, 36}, // "Password:"
    {32, 24}, // "Organization:"
    {48, 42}, // "Reply-To:"
    {24, 12}, // "Server timeout:"
};

} // namespace

AccountDialog::AccountDialog(AccountDialogHost &host, UserPrompts &prompts, RegistryFileStore store,
                             QWidget *parent)
    : AccountDialog(host, prompts, std::move(store), nullptr, parent)
{}

AccountDialog::AccountDialog(AccountDialogHost &host, UserPrompts &prompts, RegistryFileStore store,
                             AccountPasswords *passwords, QWidget *parent)
    : QDialog(parent), Host(host), Prompts(prompts), Store(std::move(store)), Passwords(passwords)
{
    CreateControls();
    ArrangeControls();
    PlaceLabels(false);

    connect(SuiSpinEdit2, &QSpinBox::valueChanged, this, &AccountDialog::SuiSpinEdit2Change);
    connect(suiCheckBox1, &QCheckBox::toggled, this, &AccountDialog::suiCheckBox1Click);
    // Only the user's click moves the port; loading an account keeps its own.
    connect(suiCheckBox3, &QCheckBox::clicked, this, &AccountDialog::suiCheckBox3Click);
    connect(suiTrackBar1, &QSlider::valueChanged, this, &AccountDialog::suiTrackBar1Change);
    connect(suiButton1, &QPushButton::clicked, this, &AccountDialog::suiButton1Click);
    connect(suiButton2, &QPushButton::clicked, this, &AccountDialog::suiButton2Click);
    connect(suiButton3, &QPushButton::clicked, this, &AccountDialog::suiButton3Click);
    // A password the user typed is known, whatever the keychain said.
    connect(suiEdit5, &QLineEdit::textEdited, this,
            [this] { ShownPassword = PasswordState::Known; });

    // A DefAcc that is missing or not one of "01".."10" still names an
    // account (1 for a text that is not a number); its key is what gets
    // loaded, so the next close never saves the initial values over an
    // account that exists.
    const QString defaultName = ReadDefaultAccountName(Store);
    ShownAccountNumber =
        defaultName.isEmpty() ? FirstAccountNumber : DefaultAccountNumber(defaultName);
    LoadFields(ShownAccountNumber);
    ShowTimeout();
    // For any account but the first this changes the box and runs the
    // switch, which saves the fields and loads the same account again.
    SuiSpinEdit2->setValue(ShownAccountNumber);
}

AccountDialog::~AccountDialog() = default;

void AccountDialog::CreateControls()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Account Settings and Selection"));
    // A fixed dialog frame: system menu and close button, no minimise or
    // maximise, no help button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    suiPageControl1 = new QTabWidget(this);
    suiPageControl1->setObjectName(QStringLiteral("suiPageControl1"));
    suiTabSheet1 = new QWidget;
    suiTabSheet1->setObjectName(QStringLiteral("suiTabSheet1"));
    suiTabSheet2 = new QWidget;
    suiTabSheet2->setObjectName(QStringLiteral("suiTabSheet2"));
    suiPageControl1->addTab(suiTabSheet1, QStringLiteral("Account Selection"));
    suiPageControl1->addTab(suiTabSheet2, QStringLiteral("Advanced"));

    const auto label = [](QWidget *page, const char *name, const QString &text) {
        auto *created = new QLabel(text, page);
        created->setObjectName(QLatin1StringView(name));
        return created;
    };
    const auto edit = [](QWidget *page, const char *name, int maxLength) {
        auto *created = new QLineEdit(page);
        created->setObjectName(QLatin1StringView(name));
        created->setMaxLength(maxLength);
        return created;
    };
    const auto spinBox = [](QWidget *page, const char *name, int minimum, int maximum, int value) {
        auto *created = new NumberSpinBox(minimum, maximum, page);
        created->setObjectName(QLatin1StringView(name));
        created->setValue(value);
        return created;
    };
    const auto checkBox = [](QWidget *page, const char *name, const QString &text, bool checked) {
        auto *created = new QCheckBox(text, page);
        created->setObjectName(QLatin1StringView(name));
        created->setChecked(checked);
        return created;
    };
    const Account initial;

    // "Account Selection"
    Label1 = label(suiTabSheet1, "Label1", QStringLiteral("Account #:"));
    SuiSpinEdit2 =
        spinBox(suiTabSheet1, "SuiSpinEdit2", FirstAccountNumber, AccountCount, FirstAccountNumber);
    SuiSpinEdit2->DiscardTyping();
    Label2 = label(suiTabSheet1, "Label2", QStringLiteral("Name:"));
    suiEdit1 = edit(suiTabSheet1, "suiEdit1", LongTextLength);
    Label3 = label(suiTabSheet1, "Label3", QStringLiteral("E-Mail:"));
    suiEdit2 = edit(suiTabSheet1, "suiEdit2", LongTextLength);
    Label4 = label(suiTabSheet1, "Label4", QStringLiteral("Server / Port:"));
    suiEdit4 = edit(suiTabSheet1, "suiEdit4", LongTextLength);
    SuiSpinEdit1 = spinBox(suiTabSheet1, "SuiSpinEdit1", MinPort, MaxPort, initial.Port);
    SuiSpinEdit1->SetMaxLength(NumberLength);
    suiCheckBox1 = checkBox(suiTabSheet1, "suiCheckBox1", QStringLiteral("Server requires log on"),
                            initial.Logon);
    Label5 = label(suiTabSheet1, "Label5", QStringLiteral("User Name:"));
    suiEdit3 = edit(suiTabSheet1, "suiEdit3", ShortTextLength);
    Label6 = label(suiTabSheet1, "Label6", QStringLiteral("Password:"));
    suiEdit5 = edit(suiTabSheet1, "suiEdit5", ShortTextLength);
    suiEdit5->setEchoMode(QLineEdit::Password);
    // One "*" per character, as the dialog has always shown it; the style's
    // own mask character differs from style to style.
    suiEdit5->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    for (QWidget *logOnField : {static_cast<QWidget *>(Label5), static_cast<QWidget *>(suiEdit3),
                                static_cast<QWidget *>(Label6), static_cast<QWidget *>(suiEdit5)})
        logOnField->setEnabled(initial.Logon);

    // "Advanced"
    Label7 = label(suiTabSheet2, "Label7", QStringLiteral("Organization:"));
    suiEdit6 = edit(suiTabSheet2, "suiEdit6", LongTextLength);
    Label8 = label(suiTabSheet2, "Label8", QStringLiteral("Reply-To:"));
    suiEdit7 = edit(suiTabSheet2, "suiEdit7", LongTextLength);
    Label9 = label(suiTabSheet2, "Label9", QStringLiteral("Server timeout:"));
    suiTrackBar1 = new QSlider(Qt::Horizontal, suiTabSheet2);
    suiTrackBar1->setObjectName(QStringLiteral("suiTrackBar1"));
    suiTrackBar1->setRange(MinTimeoutCode, MaxTimeoutCode);
    suiTrackBar1->setSingleStep(1);
    suiTrackBar1->setPageStep(SliderPageStep);
    suiTrackBar1->setTickInterval(1);
    suiTrackBar1->setTickPosition(QSlider::TicksBelow);
    suiTrackBar1->setValue(initial.Timeout);
    Label11 = label(suiTabSheet2, "Label11", TimeoutText(initial.Timeout));
    suiCheckBox2 = checkBox(suiTabSheet2, "suiCheckBox2",
                            QStringLiteral("Split messages larger than:"), initial.Split);
    SuiSpinEdit3 = spinBox(suiTabSheet2, "SuiSpinEdit3", MinSSize, MaxSSize, initial.SSize);
    SuiSpinEdit3->SetMaxLength(NumberLength);
    Label10 = label(suiTabSheet2, "Label10", QStringLiteral("KB"));
    suiCheckBox3 = checkBox(suiTabSheet2, "suiCheckBox3", QStringLiteral("Secure connection (TLS)"),
                            initial.TLS);
    Label12 = label(suiTabSheet2, "Label12", QStringLiteral("Connections:"));
    SuiSpinEdit4 =
        spinBox(suiTabSheet2, "SuiSpinEdit4", MinConnections, MaxConnections, initial.Connections);
    SuiSpinEdit4->SetMaxLength(2);

    // Screen readers name each field after its label ("Server / Port:"
    // names the server field; the port box has a name of its own).
    const std::pair<QLabel *, QWidget *> labelled[] = {
        {Label1, SuiSpinEdit2}, {Label2, suiEdit1},     {Label3, suiEdit2}, {Label4, suiEdit4},
        {Label5, suiEdit3},     {Label6, suiEdit5},     {Label7, suiEdit6}, {Label8, suiEdit7},
        {Label9, suiTrackBar1}, {Label12, SuiSpinEdit4}};
    for (const auto &[fieldLabel, field] : labelled) {
        fieldLabel->setBuddy(field);
        QString name = fieldLabel->text();
        name.remove(QLatin1Char(':'));
        field->setAccessibleName(name.section(QLatin1String(" / "), 0, 0).trimmed());
    }
    SuiSpinEdit1->setAccessibleName(QStringLiteral("Port"));
    SuiSpinEdit3->setAccessibleName(QStringLiteral("Split size in KB"));

    // Left to right; OK answers Enter.
    const auto button = [this](const char *name, const QString &text) {
        auto *created = new QPushButton(text, this);
        created->setObjectName(QLatin1StringView(name));
        return created;
    };
    suiButton1 = button("suiButton1", QStringLiteral("Clear Account"));
    suiButton3 = button("suiButton3", QStringLiteral("Get Default"));
    suiButton2 = button("suiButton2", QStringLiteral("OK"));
    suiButton2->setDefault(true);
}

// Rows of fields in one column, the labels to their left (PlaceLabels). The
// "Advanced" page keeps two rows free below the split size.
void AccountDialog::ArrangeControls()
{
    int widestLabel = 0;
    for (const auto &[label, field] : FieldLabels())
        widestLabel = std::max(widestLabel, label->sizeHint().width());
    ColumnLeft = std::max(MinColumnLeft, PageMargin + widestLabel + LabelGap);
    FieldHeight = std::max(
        {MinFieldHeight, suiEdit1->sizeHint().height(), SuiSpinEdit1->sizeHint().height()});
    const int rowPitch = FieldHeight + RowGap;
    const auto rowTop = [rowPitch](int row) { return PageMargin + row * rowPitch; };
    const auto centred = [this](QWidget *widget, int left, int top, int width) {
        const int height = widget->sizeHint().height();
        widget->setGeometry(left, top + (FieldHeight - height) / 2, width, height);
    };
    const int smallBoxWidth = std::max(
        {MinSmallBoxWidth, SuiSpinEdit1->sizeHint().width(), SuiSpinEdit3->sizeHint().width()});
    const int fieldWidth =
        std::max({MinFieldWidth, FieldCharacters * suiEdit1->fontMetrics().averageCharWidth(),
                  suiCheckBox1->sizeHint().width(), 2 * smallBoxWidth});

    // "Account Selection"
    SuiSpinEdit2->setGeometry(ColumnLeft, rowTop(0), smallBoxWidth, FieldHeight);
    suiEdit1->setGeometry(ColumnLeft, rowTop(1), fieldWidth, FieldHeight);
    suiEdit2->setGeometry(ColumnLeft, rowTop(2), fieldWidth, FieldHeight);
    suiEdit4->setGeometry(ColumnLeft, rowTop(3), fieldWidth - smallBoxWidth - LabelGap / 2,
                          FieldHeight);
    SuiSpinEdit1->setGeometry(ColumnLeft + fieldWidth - smallBoxWidth, rowTop(3), smallBoxWidth,
                              FieldHeight);
    centred(suiCheckBox1, ColumnLeft, rowTop(4), fieldWidth);
    suiEdit3->setGeometry(ColumnLeft, rowTop(5), fieldWidth, FieldHeight);
    suiEdit5->setGeometry(ColumnLeft, rowTop(6), fieldWidth, FieldHeight);

    // "Advanced": the slider and its text take two rows.
    suiEdit6->setGeometry(ColumnLeft, rowTop(0), fieldWidth, FieldHeight);
    suiEdit7->setGeometry(ColumnLeft, rowTop(1), fieldWidth, FieldHeight);
    const int sliderHeight = suiTrackBar1->sizeHint().height();
    suiTrackBar1->setGeometry(ColumnLeft, rowTop(2), fieldWidth, sliderHeight);
    Label11->setGeometry(ColumnLeft, rowTop(2) + sliderHeight, fieldWidth,
                         Label11->sizeHint().height());
    const int splitTop = std::max(rowTop(4), Label11->geometry().bottom() + 1 + RowGap);
    const int checkBoxWidth = suiCheckBox2->sizeHint().width();
    centred(suiCheckBox2, PageMargin, splitTop, checkBoxWidth);
    const int sizeLeft = std::max(ColumnLeft, PageMargin + checkBoxWidth + LabelGap / 2);
    SuiSpinEdit3->setGeometry(sizeLeft, splitTop, smallBoxWidth, FieldHeight);
    const int unitLeft = sizeLeft + smallBoxWidth + LabelGap / 2;
    centred(Label10, unitLeft, splitTop, Label10->sizeHint().width());
    centred(suiCheckBox3, PageMargin, splitTop + rowPitch, suiCheckBox3->sizeHint().width());
    const int connectionsTop = splitTop + 2 * rowPitch;
    centred(Label12, PageMargin, connectionsTop, Label12->sizeHint().width());
    SuiSpinEdit4->setGeometry(std::max(sizeLeft, PageMargin + Label12->width() + LabelGap / 2),
                              connectionsTop, smallBoxWidth, FieldHeight);

    const int pageWidth = std::max({ColumnLeft + fieldWidth, unitLeft + Label10->width(),
                                    PageMargin + suiCheckBox3->width()}) +
                          PageMargin;
    const int rows = std::max(AccountRows, AdvancedRows);
    const int pageHeight =
        std::max(rowTop(rows) - RowGap, splitTop + 2 * rowPitch + FieldHeight) + PageMargin;
    suiTabSheet1->setMinimumSize(pageWidth, pageHeight);
    suiTabSheet2->setMinimumSize(pageWidth, pageHeight);
    const QSize pages = suiPageControl1->minimumSizeHint();

    int buttonWidth = MinButtonWidth;
    int buttonHeight = MinButtonHeight;
    for (const QPushButton *button : {suiButton1, suiButton3, suiButton2}) {
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
    }
    const int buttonsWidth = 3 * buttonWidth + 2 * ButtonGap;
    const int clientWidth =
        std::max({MinClientWidth, pages.width() + 2 * Margin, buttonsWidth + 2 * Margin});
    const int clientHeight = std::max(MinClientHeight, pages.height() + buttonHeight + 4 * Margin);
    suiPageControl1->setGeometry(Margin, Margin, clientWidth - 2 * Margin,
                                 clientHeight - buttonHeight - 4 * Margin);
    const int buttonTop = clientHeight - buttonHeight - Margin - Margin / 2;
    int buttonLeft = clientWidth - buttonsWidth - Margin;
    for (QPushButton *button : {suiButton1, suiButton3, suiButton2}) {
        button->setGeometry(buttonLeft, buttonTop, buttonWidth, buttonHeight);
        buttonLeft += buttonWidth + ButtonGap;
    }
    setFixedSize(clientWidth, clientHeight);
}

// A label starts where the table puts it for the font size; when its text is
// wider than that font's, it moves left just enough to end before the field.
void AccountDialog::PlaceLabels(bool largeFonts)
{
    const auto labels = FieldLabels();
    static_assert(std::size(LabelPositions) == std::tuple_size_v<decltype(labels)>);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto [label, field] = labels[i];
        const QSize size = label->sizeHint();
        const int tableLeft =
            largeFonts ? LabelPositions[i].LargeFontsLeft : LabelPositions[i].NormalLeft;
        const int left = std::min(tableLeft, ColumnLeft - LabelGap - size.width());
        label->setGeometry(left, field->y() + (FieldHeight - size.height()) / 2, size.width(),
                           size.height());
    }
}

std::array<std::pair<QLabel *, const QWidget *>, 9> AccountDialog::FieldLabels() const
{
    return {{{Label1, SuiSpinEdit2},
             {Label2, suiEdit1},
             {Label3, suiEdit2},
             {Label4, suiEdit4},
             {Label5, suiEdit3},
             {Label6, suiEdit5},
             {Label7, suiEdit6},
             {Label8, suiEdit7},
             {Label9, suiTrackBar1}}};
}

Account AccountDialog::CurrentAccount() const
{
    return FieldsToAccount();
}

int AccountDialog::CurrentAccountNumber() const
{
    return SuiSpinEdit2->value();
}

Account AccountDialog::FieldsToAccount() const
{
    Account account;
    account.Name = suiEdit1->text();
    account.Email = suiEdit2->text();
    account.Server = suiEdit4->text();
    account.Port = SuiSpinEdit1->Value();
    account.Logon = suiCheckBox1->isChecked();
    account.Username = suiEdit3->text();
    account.Password = suiEdit5->text();
    account.Organization = suiEdit6->text();
    account.Reply = suiEdit7->text();
    account.Timeout = suiTrackBar1->value();
    account.Split = suiCheckBox2->isChecked();
    account.SSize = SuiSpinEdit3->Value();
    account.TLS = suiCheckBox3->isChecked();
    account.TLSFingerprint = TlsFingerprint;
    account.Connections = SuiSpinEdit4->Value();
    return account;
}

// Goes through the controls as a user would: the log-on box enables its
// fields and the slider runs ShowTimeout.
void AccountDialog::AccountToFields(const Account &account)
{
    SuiSpinEdit1->setValue(account.Port);
    suiEdit1->setText(account.Name);
    suiEdit2->setText(account.Email);
    suiEdit4->setText(account.Server);
    suiCheckBox1->setChecked(account.Logon);
    suiEdit3->setText(account.Username);
    suiEdit5->setText(account.Password);
    suiEdit6->setText(account.Organization);
    suiEdit7->setText(account.Reply);
    suiTrackBar1->setValue(account.Timeout);
    suiCheckBox2->setChecked(account.Split);
    SuiSpinEdit3->setValue(account.SSize);
    // Not clicked: a stored port stays as stored.
    suiCheckBox3->setChecked(account.TLS);
    TlsFingerprint = account.TLSFingerprint;
    SuiSpinEdit4->setValue(account.Connections);
}

// Members without a value were not reached by an import that stopped at a
// bad registry value; their fields keep what they hold.
void AccountDialog::ImportToFields(const ImportedAccount &values)
{
    const auto text = [](QLineEdit *field, const std::optional<QString> &value) {
        if (value)
            field->setText(*value);
    };
    text(suiEdit4, values.Server);
    text(suiEdit1, values.Name);
    text(suiEdit2, values.Email);
    if (values.Port)
        SuiSpinEdit1->setValue(*values.Port);
    if (values.Split)
        suiCheckBox2->setChecked(*values.Split);
    if (values.SSize)
        SuiSpinEdit3->setValue(*values.SSize);
    text(suiEdit6, values.Organization);
    text(suiEdit7, values.Reply);
    text(suiEdit3, values.Username);
    if (values.Logon)
        suiCheckBox1->setChecked(*values.Logon);
    text(suiEdit5, values.Password);
    if (values.Password)
        ShownPassword = PasswordState::Known;
    if (values.TimeoutCode) {
        suiTrackBar1->setValue(*values.TimeoutCode);
        ShowTimeout();
    }
}

void AccountDialog::ClearFields()
{
    const Account defaults;
    suiEdit1->setText(defaults.Name);
    suiEdit2->setText(defaults.Email);
    suiEdit3->setText(defaults.Username);
    suiEdit4->setText(defaults.Server);
    suiEdit5->setText(defaults.Password);
    suiEdit6->setText(defaults.Organization);
    suiEdit7->setText(defaults.Reply);
    SuiSpinEdit1->setValue(defaults.Port);
    SuiSpinEdit3->setValue(defaults.SSize);
    suiCheckBox1->setChecked(defaults.Logon);
    suiCheckBox2->setChecked(defaults.Split);
    suiCheckBox3->setChecked(defaults.TLS);
    TlsFingerprint = defaults.TLSFingerprint;
    SuiSpinEdit4->setValue(defaults.Connections);
    suiTrackBar1->setValue(defaults.Timeout);
    Label11->setText(TimeoutText(defaults.Timeout));
}

void AccountDialog::ShowTimeout()
{
    const int code = suiTrackBar1->value();
    Label11->setText(TimeoutText(code));
    Host.SetServerTimeoutSeconds(TimeoutSeconds(code));
}

// Texts the key does not hold keep what the fields hold.
void AccountDialog::LoadFields(int accountNumber)
{
    Account account = FieldsToAccount();
    if (Passwords)
        ShownPassword = Passwords->Load(Store, AccountKeyName(accountNumber), account);
    else
        LoadAccount(Store, AccountKeyName(accountNumber), account);
    AccountToFields(account);
}

void AccountDialog::SaveFields(int accountNumber) const
{
    if (Passwords)
        Passwords->Save(Store, AccountKeyName(accountNumber), FieldsToAccount(), ShownPassword);
    else
        SaveAccount(Store, AccountKeyName(accountNumber), FieldsToAccount());
}

void AccountDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void AccountDialog::done(int result)
{
    if (isVisible())
        FormClose();
    QDialog::done(result);
}

void AccountDialog::FormShow()
{
    if (const QWidget *mainWindow = parentWidget()) {
        const QRect main = mainWindow->window()->frameGeometry();
        const QRect own = frameGeometry();
        move(main.left() + (main.width() - own.width()) / 2,
             main.top() + (main.height() - own.height()) / 2);
    }
    suiPageControl1->setCurrentWidget(suiTabSheet1);
    RestoreOnClose = true;
    OpeningSnapshot = {CurrentAccountNumber(), FieldsToAccount(), ShownPassword};
    PlaceLabels(Host.LargeFonts());
}

// Without OK the account shown at the opening comes back with its opening
// values and stays current; edits of other accounts, saved when the user
// switched away from them, stay saved.
void AccountDialog::FormClose()
{
    if (RestoreOnClose) {
        SuiSpinEdit2->setValue(OpeningSnapshot.AccountNumber);
        AccountToFields(OpeningSnapshot.Values);
        ShownPassword = OpeningSnapshot.Password;
    } else {
        Host.StartNewBatch();
    }
    SaveFields(CurrentAccountNumber());
    WriteDefaultAccountName(Store, AccountKeyName(CurrentAccountNumber()));
}

void AccountDialog::SuiSpinEdit2Change()
{
    SaveFields(ShownAccountNumber);
    ClearFields();
    ShownAccountNumber = SuiSpinEdit2->value();
    LoadFields(ShownAccountNumber);
    ShowTimeout();
}

// The user name and password (with their labels) are used only when the
// server wants a log on.
void AccountDialog::suiCheckBox3Click(bool checked)
{
    SuiSpinEdit1->setValue(PortForTlsChoice(SuiSpinEdit1->Value(), checked));
}

void AccountDialog::suiCheckBox1Click(bool checked)
{
    for (QWidget *field : {static_cast<QWidget *>(Label5), static_cast<QWidget *>(suiEdit3),
                           static_cast<QWidget *>(Label6), static_cast<QWidget *>(suiEdit5)})
        field->setEnabled(checked);
}

void AccountDialog::suiTrackBar1Change()
{
    ShowTimeout();
}

void AccountDialog::suiButton1Click()
{
    const PromptAnswer answer =
        Prompts.Ask({QStringLiteral("Confirm clear."), QStringLiteral("Clear this account?"),
                     PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::No});
    if (answer != PromptAnswer::Yes)
        return;
    ClearFields();
    // The keychain's entry goes now; the settings file follows at the next
    // save, like every other cleared value.
    ShownPassword = PasswordState::Known;
    if (Passwords)
        Passwords->Forget(Store, AccountKeyName(ShownAccountNumber));
}

void AccountDialog::suiButton2Click()
{
    RestoreOnClose = false;
    accept();
}

void AccountDialog::suiButton3Click()
{
    const PromptAnswer answer =
        Prompts.Ask({QStringLiteral("Confirm get default."),
                     QStringLiteral("Read values from your default NNTP account?"),
                     PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::No});
    if (answer != PromptAnswer::Yes)
        return;
    ImportedAccount values;
    bool found = false;
    try {
        found = ReadDefaultAccount(Store, Host.IsVistaOrLater(), Finder, values);
    } catch (const RegistryDataError &) {
        // The fields read before the bad value are taken; the error goes on
        // to the application's handler, which shows it.
        ImportToFields(values);
        throw;
    }
    if (found)
        ImportToFields(values);
}
