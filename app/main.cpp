#include <cstdio>
#include <cstring>

#include <QApplication>

#include "AboutBox.h"
#include "AccountPasswords.h"
#include "AccountStore.h"
#include "AccountDialog.h"
#include "DialogPrompts.h"
#include "HeapTuning.h"
#include "QuilletApplication.h"
#include "RegistryDataError.h"
#include "RegistryKey.h"
#include "RegistryLastUpdateDay.h"
#include "NewsgroupDialog.h"
#include "QuilletVersion.h"
#include "SingleInstance.h"
#include "MainWindow.h"
#include "SystemKeychain.h"
#include "UnexpectedErrorHandler.h"
#include "UserPrompts.h"

namespace {

const char ApplicationTitle[] = "Quillet";

const char UsageText[] = "Usage: quillet [--help | --version]\n"
                         "Posts binary files to Usenet newsgroups from a window: files, subject,\n"
                         "newsgroups and the news account are all set in the window.\n"
                         "\n"
                         "  -h, --help     show this text and exit\n"
                         "  -v, --version  show the version and exit\n"
                         "\n"
                         "To post from a terminal or a script, use quillet-post. See quillet(1).\n";

const char NoDisplayText[] =
    "quillet: there is no display to open the window on (neither DISPLAY nor\n"
    "WAYLAND_DISPLAY is set). To post from a terminal, use quillet-post.\n";

enum class CommandLineAnswer { RunWindow, Usage, Version };

// The options answered in the terminal, before the application object
// exists: without a display Qt ends the program in its constructor, so
// "quillet --help" must not get that far. Everything else is Qt's.
CommandLineAnswer ReadCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return CommandLineAnswer::Usage;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0)
            return CommandLineAnswer::Version;
    }
    return CommandLineAnswer::RunWindow;
}

// A window needs a display; where Qt would pick one by itself and none is
// set, the user is told so rather than meeting Qt's abort.
bool DisplayMissing()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

// The running copy's window handle; 0 when it is not written yet or unreadable.
quint32 RunningWinId()
{
    try {
        RegistryKey key;
        if (key.OpenKeyReadOnly(ProgramKeyPath()) && key.ValueExists(QStringLiteral("WinID")))
            return quint32(key.ReadInteger(QStringLiteral("WinID")));
    } catch (const RegistryDataError &) {
        // A value of the wrong type is no handle: nothing is restored.
    }
    return 0;
}

// The windows live until the message loop ends. Exceptions inside the loop
// reach the main window's handler; this runs outside it.
void RunWindows(QuilletApplication &application, SingleInstance &instance, DialogPrompts &prompts)
{
    // Created in this order, once, and hidden until used: the account
    // dialog's fields are the current account from here on.
    MainWindow form(prompts);
    prompts.SetOwner(&form);
    // The keychain may ask the user to unlock it: a window is there to show.
    SystemKeychain keychain(KeychainServiceName(), true);
    AccountPasswords passwords(keychain, [&form](const QString &text) { form.LogError(text); });
    AccountDialog accounts(form, prompts, RegistryFileStore(), &passwords, &form);
    form.SetAccountDialog(&accounts);
    RegistryLastUpdateDay lastUpdate{RegistryFileStore()};
    NewsgroupDialog groups(form, form, lastUpdate, prompts, &form);
    form.SetNewsgroupDialog(&groups);
    // A dialog of the main window: it stays over it and never keeps the
    // program running once the main window is closed.
    AboutBox about(&form, &form);
    form.SetAboutBox(&about);
    QObject::connect(&instance, &SingleInstance::RestoreRequested, &form, [&form](quint32 winId) {
        if (winId == form.WinIdValue())
            form.BringToFront();
    });
    application.SetUnexpectedErrorHandler(
        [&form](const std::exception_ptr &error) { form.HandleUnexpectedError(error); });
    // The account is known now: a batch the last window left unfinished is
    // offered as it was.
    form.OfferUnfinishedBatch();
    form.show();
    QuilletApplication::exec();
    application.SetUnexpectedErrorHandler({});
}

} // namespace

int main(int argc, char *argv[])
{
    switch (ReadCommandLine(argc, argv)) {
    case CommandLineAnswer::Usage:
        std::fputs(UsageText, stdout);
        return 0;
    case CommandLineAnswer::Version:
        std::fputs("quillet " QUILLET_VERSION "\n", stdout);
        return 0;
    case CommandLineAnswer::RunWindow:
        break;
    }
    if (DisplayMissing()) {
        std::fputs(NoDisplayText, stderr);
        return 1;
    }
    KeepPartBuffersInTheHeap();
    QuilletApplication application(argc, argv);
    QApplication::setApplicationName(QLatin1String(ApplicationTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillet"));

    SingleInstance instance;
    if (!instance.Acquire()) {
        // Another copy runs: bring its window back, show nothing, and end.
        if (const quint32 winId = RunningWinId(); winId != 0)
            instance.RequestRestore(winId);
        return 0;
    }

    DialogPrompts prompts;
    try {
        RunWindows(application, instance, prompts);
    } catch (...) {
        // Creating the windows failed: the standard error box, then the end.
        prompts.SetOwner(nullptr);
        PromptRequest request;
        request.Title = QLatin1String(ApplicationTitle);
        request.Text = UnexpectedErrorHandler::MessageOf(std::current_exception());
        request.Icon = PromptIcon::Error;
        request.Buttons = PromptButtons::Ok;
        prompts.Ask(request);
    }
    return 0;
}
