#include "QuilletApplication.h"

#include "LogCategories.h"

QuilletApplication::QuilletApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QuilletApplication::~QuilletApplication() = default;

void QuilletApplication::SetUnexpectedErrorHandler(Handler handler)
{
    OnError = std::move(handler);
}

bool QuilletApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!OnError) {
            qCWarning(LogLastResort) << "An exception reached the event loop with no handler.";
            return false;
        }
        // The handler may show a dialog, which runs a nested event loop; an
        // exception thrown in there is guarded by the same notify().
        try {
            OnError(error);
        } catch (...) {
            qCWarning(LogLastResort) << "The unexpected-error handler itself failed.";
        }
        return false;
    }
}
