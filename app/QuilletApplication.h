#pragma once

#include <exception>
#include <functional>

#include <QApplication>

// The application object. Exceptions must not cross Qt's event loop, so every
// event's delivery is guarded here and whatever escapes goes to the handler
// the main window installs (an UnexpectedErrorHandler); the loop then goes
// on. Without a handler the exception is dropped after a warning.
class QuilletApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuilletApplication)

public:
    using Handler = std::function<void(const std::exception_ptr &)>;

    QuilletApplication(int &argc, char **argv);
    ~QuilletApplication() override;

    void SetUnexpectedErrorHandler(Handler handler);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    Handler OnError;
};
