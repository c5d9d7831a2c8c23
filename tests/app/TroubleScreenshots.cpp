// Shows the real main window where a new user meets trouble and saves what
// the screen shows: the first start without an account, the group list with
// a wrong password, a server that is down, a logon the server never asks
// for, a batch whose file is gone by the next start, then a batch posted
// whole and the error log. scripts/screenshots.sh runs it under Xvfb with
// openbox at several resolutions.
//
//     quillet_trouble_screenshots OUTPUT_FOLDER SUFFIX

#include "AccountDialog.h"
#include "AccountStore.h"
#include "EngineFixture.h"
#include "ErrorLogView.h"
#include "FakeNntpServer.h"
#include "MainWindow.h"
#include "NewsgroupDialog.h"
#include "NumberSpinBox.h"
#include "RegistryFileStore.h"
#include "ScriptedPrompts.h"
#include "ServerScript.h"
#include "TestData.h"

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The window manager draws the title bar: the frame is grabbed whole, with
// a dialog over the window when one is shown.
bool Shoot(QWidget &window, const QString &path, const QRect &also = {})
{
    QPixmap shot;
    // The window manager may still be placing the frame: a grab that came
    // back empty is taken again.
    for (int attempt = 0; attempt < 5 && shot.width() < 10; ++attempt) {
        QTest::qWait(500);
        const QRect frame = window.frameGeometry().united(also);
        shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    // Some grabs of the root window stay empty under Xvfb: the window's own
    // rendering (without the frame) still shows what is clipped or not.
    if (shot.width() < 10)
        shot = window.grab();
    const bool saved = shot.save(path);
    std::fprintf(stderr, "%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(path),
                 int(shot.width()), int(shot.height()));
    return saved;
}

class NoUpdateDue final : public LastUpdateDayRecord
{
public:
    qint64 Exchange(int, qint64 day) override { return day; }
};

quint16 ClosedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The main window with its dialogs, as the program makes them.
struct Windows
{
    explicit Windows(ScriptedPrompts &prompts)
        : Form(prompts), Accounts(Form, prompts, RegistryFileStore(), &Form),
          Groups(Form, Form, LastUpdate, prompts, &Form)
    {
        Form.SetAccountDialog(&Accounts);
        Form.SetNewsgroupDialog(&Groups);
        Form.SetServerTimeoutSeconds(5);
        Form.move(40, 40);
    }

    template <class Control> Control *Field(const char *name)
    {
        return Accounts.findChild<Control *>(QLatin1StringView(name));
    }

    void Point(quint16 port, bool logon)
    {
        Field<QLineEdit>("suiEdit1")->setText(QStringLiteral("Jo Bloggs"));
        Field<QLineEdit>("suiEdit2")->setText(QStringLiteral("jo@example.org"));
        Field<QLineEdit>("suiEdit4")->setText(QStringLiteral("127.0.0.1"));
        Field<NumberSpinBox>("SuiSpinEdit1")->setValue(port);
        Field<QCheckBox>("suiCheckBox1")->setChecked(logon);
        Field<QLineEdit>("suiEdit3")->setText(QStringLiteral("jo"));
        Field<QLineEdit>("suiEdit5")->setText(QStringLiteral("secret"));
    }

    bool PostAndWait()
    {
        QTest::mouseClick(Form.suiButton3, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !Form.PostingActive(); }, 15000);
    }

    NoUpdateDue LastUpdate;
    MainWindow Form;
    AccountDialog Accounts;
    NewsgroupDialog Groups;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: quillet_trouble_screenshots OUTPUT_FOLDER SUFFIX\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    const QString &suffix = arguments.at(2);
    const auto shotPath = [&](const char *name) {
        return output.filePath(QLatin1String(name) + QLatin1Char('-') + suffix +
                               QStringLiteral(".png"));
    };

    // A server of its own for each scene: a script starts on a fresh one.
    std::unique_ptr<FakeNntpServer> server;
    const auto freshServer = [&](const QByteArrayList &script) {
        server = std::make_unique<FakeNntpServer>();
        if (!server->Listen())
            return quint16(0);
        Script(*server, script);
        return server->Port();
    };
    QTemporaryDir dir;
    const auto write = [&](const char *name, qint64 size) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(RandomBytes(size, 11));
        return path;
    };
    // The first start: no account at all.
    Account empty;
    empty.SSize = 8;
    SaveAccount(RegistryFileStore(), AccountKeyName(1), empty);

    ScriptedPrompts prompts;
    bool ok = true;
    {
        Windows w(prompts);
        w.Form.show();
        ok = QTest::qWaitForWindowExposed(&w.Form) && ok;
        ok = Shoot(w.Form, shotPath("first-start")) && ok;

        // 1. The group list with a wrong password.
        w.Point(freshServer({"S:200 ready", "C:GROUP varnox.rulez", "S:480 Authentication required",
                             "C:AUTHINFO USER jo", "S:381 Enter password", "C:AUTHINFO PASS secret",
                             "S:481 Authentication failed"}),
                true);
        prompts.Answers = {PromptAnswer::Yes};
        QTimer::singleShot(0, &w.Groups, [&] {
            ok = QTest::qWaitFor([&] { return w.Groups.Label4->text().size() > 0; }, 10000) && ok;
            ok = Shoot(w.Form, shotPath("groups-wrong-password"), w.Groups.frameGeometry()) && ok;
            w.Groups.reject();
        });
        QTest::mouseClick(w.Form.suiButton4, Qt::LeftButton);

        // 2. The server is down.
        w.Form.suiEdit1->setText(QStringLiteral("alt.binaries.test"));
        w.Form.suiEdit2->setText(QStringLiteral("Holiday photos 2024"));
        prompts.FileChoices.append({write("Holiday photos 2024.rar", 30000)});
        QTest::mouseClick(w.Form.suiButton1, Qt::LeftButton);
        w.Point(ClosedPort(), false);
        ok = w.PostAndWait() && ok;
        ok = Shoot(w.Form, shotPath("failed-server-down")) && ok;

        // 3. A logon ticked for a server that does not ask for one.
        w.Point(freshServer({"S:200 ready", "C:GROUP varnox.rulez", "S:411 No such group"}), true);
        ok = w.PostAndWait() && ok;
        ok = Shoot(w.Form, shotPath("failed-logon-not-asked")) && ok;

        // 4. A batch cut short, its file gone before the next start.
        QByteArrayList steps = Opening;
        steps += PostOne;
        steps += PostOne;
        steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
        w.Point(freshServer(steps), false);
        ok = w.PostAndWait() && ok;
        QTest::mouseClick(w.Form.suiButton5, Qt::LeftButton);
        w.Form.FileList().Clear();
    }
    {
        // The batch of the window before, whose file was deleted meanwhile.
        const QString gone = dir.filePath(QStringLiteral("Holiday photos 2024.rar"));
        QFile::remove(gone);
        Windows w(prompts);
        w.Form.OfferUnfinishedBatch();
        w.Form.show();
        ok = QTest::qWaitForWindowExposed(&w.Form) && ok;
        ok = Shoot(w.Form, shotPath("file-gone-next-start")) && ok;
        QTest::mouseClick(w.Form.suiButton5, Qt::LeftButton);

        // 5. Posted whole, with an NZB beside the files.
        w.Form.suiEdit1->setText(QStringLiteral("alt.binaries.pictures,alt.binaries.test"));
        w.Form.suiEdit2->setText(QStringLiteral("Holiday photos 2024"));
        // One part each at any split size: three articles with the description.
        prompts.FileChoices.append({write("cover.jpg", 6000), write("notes.txt", 3000)});
        QTest::mouseClick(w.Form.suiButton1, Qt::LeftButton);
        if (!w.Form.WriteNzbItem->isChecked())
            w.Form.WriteNzbItem->trigger();
        QByteArrayList posted = Opening;
        for (int i = 0; i < 3; ++i)
            posted += PostOne;
        posted += {"C:QUIT", "S:205 bye"};
        w.Point(freshServer(posted), false);
        ok = w.PostAndWait() && ok;
        ok = Shoot(w.Form, shotPath("posted")) && ok;

        // 6. The error log.
        w.Form.ErrorLogItem->trigger();
        ErrorLogView *view = w.Form.ErrorLogWindow();
        ok = view && QTest::qWaitForWindowExposed(view) && ok;
        if (view) {
            ok = Shoot(*view, shotPath("error-log")) && ok;
            view->close();
        }
        w.Form.WriteNzbItem->trigger();
    }
    return ok ? 0 : 1;
}
