/*
 * Tests the handler that decides what an unexpected error message leads to. A message the rows
 * treat as a socket failure is logged and ends the session through the abort callback; any other
 * message becomes one error prompt. MessageOf turns a stored exception into that message. The last
 * test routes exceptions thrown during event delivery on a QuilletApplication into the handler.
 * Logging, aborting and prompting are recorded so each outcome can be counted.
 */
#include "UnexpectedErrorHandler.h"

#include <stdexcept>

#include <QtTest>

#include "QuilletApplication.h"
#include "RegistryDataError.h"
#include "UserPrompts.h"

namespace {

// Keeps every prompt request in Asked and always answers Ok, so a test can count prompts and read
// their text, icon and buttons; file choice returns an empty list.
class RecordingPrompts final : public UserPrompts
{
public:
    PromptAnswer Ask(const PromptRequest &request) override
    {
        Asked.append(request);
        return PromptAnswer::Ok;
    }
    QStringList ChooseFiles(const FileChoiceRequest &) override { return {}; }

    QList<PromptRequest> Asked;
};

// Throws from an event handler, as a slot or a socket handler could.
class Thrower final : public QObject
{
public:
    explicit Thrower(std::exception_ptr error) : Error(std::move(error)) {}
    // Only QEvent::User rethrows the stored exception; every other event goes to QObject as usual.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            std::rethrow_exception(Error);
        return QObject::event(event);
    }

private:
    std::exception_ptr Error;
};

} // namespace

class TestUnexpectedErrorHandler final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paths_data();
    void paths();
    void messageOfAnything();
    void eventLoopGoesOn();
};

void TestUnexpectedErrorHandler::paths_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("endsSession");
    QTest::newRow("lower case") << QStringLiteral("Error on socket: connection reset") << true;
    QTest::newRow("capital") << QStringLiteral("Socket Error # 10053") << true;
    QTest::newRow("inside a word") << QStringLiteral("WSocket not connected") << true;
    // Lower-case "socket" and "Socket" anywhere, even inside a word, end the session, but this
    // all-capitals form and the registry message lead to a prompt instead.
    QTest::newRow("all capitals is not meant") << QStringLiteral("SOCKET gone") << false;
    QTest::newRow("registry") << QStringLiteral("Invalid data type for 'Port'") << false;
}

void TestUnexpectedErrorHandler::paths()
{
    QFETCH(QString, message);
    QFETCH(bool, endsSession);
    RecordingPrompts prompts;
    QStringList logged;
    int aborts = 0;
    UnexpectedErrorHandler handler(
        prompts, [&](const QString &text) { logged.append(text); }, [&] { ++aborts; });
    handler.Handle(message);
    if (endsSession) {
        QCOMPARE(logged, QStringList{message});
        QCOMPARE(aborts, 1);
        QVERIFY(prompts.Asked.isEmpty());
    } else {
        QVERIFY(logged.isEmpty());
        QCOMPARE(aborts, 0);
        QCOMPARE(prompts.Asked.size(), 1);
        QCOMPARE(prompts.Asked.front().Text, message);
        QCOMPARE(prompts.Asked.front().Icon, PromptIcon::Error);
        QCOMPARE(prompts.Asked.front().Buttons, PromptButtons::Ok);
    }
}

void TestUnexpectedErrorHandler::messageOfAnything()
{
    const auto of = [](auto thrown) {
        return UnexpectedErrorHandler::MessageOf(std::make_exception_ptr(thrown));
    };
    QCOMPARE(of(RegistryDataError(QStringLiteral("Top"))),
             QStringLiteral("Invalid data type for 'Top'"));
    QCOMPARE(of(std::runtime_error("Socket closed")), QStringLiteral("Socket closed"));
    // A thrown value that is not an exception class still yields a fixed text.
    QCOMPARE(of(42), QStringLiteral("Unexpected error."));
}

// An exception thrown while an event is delivered reaches the handler, and
// the loop delivers the next event as usual.
void TestUnexpectedErrorHandler::eventLoopGoesOn()
{
    auto *app = qobject_cast<QuilletApplication *>(QCoreApplication::instance());
    QVERIFY(app);
    RecordingPrompts prompts;
    QStringList logged;
    int aborts = 0;
    UnexpectedErrorHandler handler(
        prompts, [&](const QString &text) { logged.append(text); }, [&] { ++aborts; });
    // The application passes each exception caught during event delivery to this callback, which
    // turns it into a message for the handler.
    app->SetUnexpectedErrorHandler([&](const std::exception_ptr &error) {
        handler.Handle(UnexpectedErrorHandler::MessageOf(error));
    });

    Thrower socketFailure(std::make_exception_ptr(std::runtime_error("Socket error #10054")));
    Thrower otherFailure(std::make_exception_ptr(RegistryDataError(QStringLiteral("SSize"))));
    QCoreApplication::postEvent(&socketFailure, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&otherFailure, new QEvent(QEvent::User));
    bool later = false;
    // The flag shows the loop still runs after the throwing events; the counts below show each
    // exception reached the handler once, on its own path.
    QTimer::singleShot(0, app, [&] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(aborts, 1);
    QCOMPARE(logged, QStringList{QStringLiteral("Socket error #10054")});
    QCOMPARE(prompts.Asked.size(), 1);
    QCOMPARE(prompts.Asked.front().Text, QStringLiteral("Invalid data type for 'SSize'"));
    // Clears the callback, which captures handler and the other locals by reference, before they
    // go out of scope.
    app->SetUnexpectedErrorHandler({});
}

int main(int argc, char **argv)
{
    // A real QuilletApplication is built here instead of using a QTest main macro because
    // eventLoopGoesOn casts the application instance to that type.
    QuilletApplication app(argc, argv);
    TestUnexpectedErrorHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UnexpectedErrorHandler.moc"
