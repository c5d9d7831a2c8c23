// Shows the real main window, drives it through a batch against a scripted
// server and saves what the screen shows: idle with files, posting, and after
// a failed post, with its File and Options menus open; then the newsgroup
// dialog over it. scripts/screenshots.sh runs it under Xvfb at
// several resolutions. With "capped", it posts one large file to a server
// that reads 300 KB a second and shows the window part-way through.
//
//     quillet_screenshots OUTPUT_FOLDER SUFFIX [capped]

#include "AboutBox.h"
#include "AccountStore.h"
#include "DiscardNntpServer.h"
#include "EngineFixture.h"
#include "FakeNntpServer.h"
#include "ServerScript.h"
#include "NewsgroupCache.h"
#include "AccountDialog.h"
#include "PostingEngine.h"
#include "ScriptedPrompts.h"
#include "NewsgroupDialog.h"
#include "MainWindow.h"
#include "TestData.h"

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// Xvfb runs no window manager, so no title bar is drawn: the window's caption
// is written in a strip above the picture instead.
bool Shoot(QWidget &window, const QString &path, const QRect &also = {})
{
    QTest::qWait(400);
    // A dialog over the window may reach past its edges: both are shown whole.
    const QRect frame = window.frameGeometry().united(also);
    QPixmap grabbed =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    // Composed in device pixels, as the screen shows them.
    const qreal ratio = grabbed.devicePixelRatio();
    grabbed.setDevicePixelRatio(1.0);
    const int strip = qRound((window.fontMetrics().height() + 8) * ratio);
    QPixmap shot(grabbed.width(), grabbed.height() + strip);
    shot.fill(QColor(10, 36, 106));
    QPainter painter(&shot);
    painter.drawPixmap(0, strip, grabbed);
    painter.setPen(Qt::white);
    QFont captionFont = window.font();
    captionFont.setPixelSize(qRound(QFontInfo(window.font()).pixelSize() * ratio));
    painter.setFont(captionFont);
    painter.drawText(QRect(6, 0, shot.width() - 12, strip), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.end();
    const bool saved = shot.save(path);
    std::fprintf(stderr, "%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(path),
                 shot.width(), shot.height());
    return saved;
}

// No update check: the newsgroup dialog shows only the cached list.
class NoUpdateDue final : public LastUpdateDayRecord
{
public:
    qint64 Exchange(int, qint64 day) override { return day; }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr, "usage: quillet_screenshots OUTPUT_FOLDER SUFFIX [capped]\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    const QString &suffix = arguments.at(2);
    const bool capped = arguments.size() == 4 && arguments.at(3) == QLatin1String("capped");
    DiscardNntpServer discard;
    discard.SetRateCap(0.3);
    if (capped && !discard.Start())
        return 1;

    FakeNntpServer server;
    if (!server.Listen())
        return 1;
    // Description and the first part accepted; the second part hangs for a
    // while and is then refused.
    Script(server, {"S:200 ready", "C:GROUP varnox.rulez", "S:411 no such group", "C:POST",
                    "S:340 go", "A", "S:240 ok", "C:POST", "S:340 go", "A", "S:240 ok", "C:POST",
                    "S:340 go", "A", "W:2500", "S:441 posting failed"});

    QTemporaryDir dir;
    QStringList paths;
    QList<QPair<const char *, qint64>> files = {{"Holiday photos 2024.rar", 700000},
                                                {"Holiday photos 2024.r00", 512000},
                                                {"holiday-notes.txt", 4821},
                                                {"cover.jpg", 86213}};
    if (capped)
        files = {{"Holiday photos 2024.rar", 4000000}, {"cover.jpg", 86213}};
    for (const auto &[name, size] : files) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(RandomBytes(size, 7)) != size)
            return 1;
        paths.append(path);
    }

    ScriptedPrompts prompts;
    prompts.FileChoices.append(paths);
    Account account = LoopbackAccount(capped ? discard.Port() : server.Port());
    account.SSize = capped ? 500 : 250;
    SaveAccount(RegistryFileStore(), AccountKeyName(1), account);
    MainWindow form(prompts);
    AccountDialog accounts(form, prompts, RegistryFileStore(), &form);
    form.SetAccountDialog(&accounts);
    NoUpdateDue lastUpdate;
    NewsgroupDialog groups(form, form, lastUpdate, prompts, &form);
    form.SetNewsgroupDialog(&groups);
    AboutBox about(&form, &form);
    form.SetAboutBox(&about);
    form.move(20, 20);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.suiEdit1->setText(QStringLiteral("alt.binaries.pictures,alt.binaries.test"));
    form.suiEdit2->setText(QStringLiteral("Holiday photos 2024"));
    form.suiMemo1->setPlainText(
        QStringLiteral("Pictures from the trip to the coast.\nTwo volumes, repair notes included.\n"
                       "Enjoy!"));
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    if (capped) {
        // Past the first whole article the system's buffers took at once,
        // with the next one on its way at the server's pace.
        QTest::mouseClick(form.suiButton3, Qt::LeftButton);
        QTest::qWait(4600);
        const bool shot = Shoot(form, output.filePath(QStringLiteral("posting-300k-") + suffix +
                                                      QStringLiteral(".png")));
        form.StopPostingItem->trigger();
        return QTest::qWaitFor([&] { return !form.PostingActive(); }, 10000) && shot ? 0 : 1;
    }

    bool ok =
        Shoot(form, output.filePath(QStringLiteral("idle-") + suffix + QStringLiteral(".png")));
    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    ok = QTest::qWaitFor([&] { return server.Articles().size() >= 3; }, 10000) && ok;
    // Past the first second the estimate is the measured speed's, not the
    // one byte per second a run starts from.
    QTest::qWait(1100);
    ok = Shoot(form,
               output.filePath(QStringLiteral("posting-") + suffix + QStringLiteral(".png"))) &&
         ok;
    ok = QTest::qWaitFor([&] { return !form.PostingActive(); }, 10000) && ok;
    ok =
        Shoot(form, output.filePath(QStringLiteral("failed-") + suffix + QStringLiteral(".png"))) &&
        ok;
    // The menus as the user opens them after the run: the batch's NZB items
    // are enabled now that part of it is on the server.
    for (const char *name : {"FileMenu", "OptionsMenu"}) {
        QMenu *menu = form.findChild<QMenu *>(QLatin1String(name));
        if (!menu)
            return 1;
        const QRect title = form.menuBar()->actionGeometry(menu->menuAction());
        menu->popup(form.menuBar()->mapToGlobal(title.bottomLeft()));
        ok = QTest::qWaitForWindowExposed(menu) && ok;
        ok = Shoot(form,
                   output.filePath(QString::fromLatin1(name).toLower() + QLatin1Char('-') + suffix +
                                   QStringLiteral(".png")),
                   menu->frameGeometry()) &&
             ok;
        menu->hide();
    }
    form.AboutItem->trigger();
    ok = QTest::qWaitForWindowExposed(&about) && ok;
    ok =
        Shoot(about, output.filePath(QStringLiteral("about-") + suffix + QStringLiteral(".png"))) &&
        ok;
    about.close();

    {
        QFile cache(CacheFilePath(form.DataFolder(), 1));
        QDir().mkpath(QFileInfo(cache).path());
        ok = cache.open(QIODevice::WriteOnly) &&
             cache.write("alt.binaries.pictures\r\nalt.binaries.pictures.misc\r\n"
                         "alt.binaries.test\r\nalt.binaries.multimedia\r\n"
                         "comp.lang.c++\r\nalt.test\r\n") > 0 &&
             ok;
    }
    QTimer::singleShot(0, &groups, [&] {
        ok = QTest::qWaitForWindowExposed(&groups) && ok;
        groups.ListView1->setCurrentIndex(groups.ListView1->model()->index(2, 0));
        groups.suiButton1->click();
        // The dialog over the main window, as the user sees both.
        ok = Shoot(form,
                   output.filePath(QStringLiteral("newsgroups-") + suffix + QStringLiteral(".png")),
                   groups.frameGeometry()) &&
             ok;
        groups.reject();
    });
    QTest::mouseClick(form.suiButton4, Qt::LeftButton);
    return ok ? 0 : 1;
}
