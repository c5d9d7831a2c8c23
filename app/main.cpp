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
#include "SingleInstance.h"
#include "MainWindow.h"
#include "SystemKeychain.h"
#include "UnexpectedErrorHandler.h"
#include "UserPrompts.h"

namespace {

const char ApplicationTitle[] = "Quillet";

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
