// Saves both pages of the account dialog as PNG files, to check by eye that
// no caption is clipped and no label runs into its field:
//   QT_QPA_PLATFORM=offscreen QT_FONT_DPI=120 account-dialog-screenshots <folder>
// scripts/account-dialog-screenshots.sh takes both sizes at once. The dialog
// works on a settings file in a temporary folder, never the user's own.
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include "AccountDialogHost.h"
#include "AccountDialog.h"
#include "ScriptedPrompts.h"

namespace {

class ScreenshotHost final : public AccountDialogHost
{
public:
    explicit ScreenshotHost(bool largeFonts) : Large(largeFonts) {}
    void SetServerTimeoutSeconds(int) override {}
    void StartNewBatch() override {}
    bool LargeFonts() const override { return Large; }
    bool IsVistaOrLater() const override { return true; }

private:
    bool Large;
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QDir folder(arguments.size() > 1 ? arguments.at(1) : QDir::currentPath());

    // As the main window decides it: more than 96 dots per inch is large.
    const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    ScreenshotHost host(dpi > 96);
    ScriptedPrompts prompts;
    AccountDialog dialog(host, prompts, RegistryFileStore());
    // Long texts in every field show where they end.
    const auto fill = [&dialog](const char *name, const QString &text) {
        dialog.findChild<QLineEdit *>(QLatin1StringView(name))->setText(text);
    };
    fill("suiEdit1", QStringLiteral("Jo Poster"));
    fill("suiEdit2", QStringLiteral("jo.poster@example.com"));
    fill("suiEdit4", QStringLiteral("news.example.com"));
    dialog.findChild<QCheckBox *>(QStringLiteral("suiCheckBox1"))->setChecked(true);
    fill("suiEdit3", QStringLiteral("jposter"));
    fill("suiEdit5", QStringLiteral("secret"));
    fill("suiEdit6", QStringLiteral("Example Organization"));
    fill("suiEdit7", QStringLiteral("replies@example.com"));
    dialog.findChild<QCheckBox *>(QStringLiteral("suiCheckBox3"))->click();

    dialog.show();
    auto *pages = dialog.findChild<QTabWidget *>(QStringLiteral("suiPageControl1"));
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        const QString path = folder.filePath(
            QStringLiteral("account-dialog-page%1-%2dpi.png").arg(page + 1).arg(dpi));
        if (!dialog.grab().save(path))
            return 1;
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
