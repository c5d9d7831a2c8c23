#include <QApplication>

#include "AccountStore.h"
#include "DialogPrompts.h"
#include "RegistryDataError.h"
#include "RegistryKey.h"
#include "SingleInstance.h"
#include "Sorting.h"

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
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
    TForm1 form(prompts);
    prompts.SetOwner(&form);
    QObject::connect(&instance, &SingleInstance::RestoreRequested, &form, [&form](quint32 winId) {
        if (winId == form.WinIdValue())
            form.BringToFront();
    });
    form.show();
    application.exec();
    return 0;
}
