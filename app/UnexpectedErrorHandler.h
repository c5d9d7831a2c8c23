#pragma once

#include <functional>
#include <exception>

#include <QString>

class UserPrompts;

// The last resort for an error that reached the message loop. A message
// naming a socket ("socket" or "Socket") is a connection failure of the
// posting engine: it is logged and the posting session ends, without a
// dialog, whether or not a batch runs. Any other message is shown in the
// standard error box and the program carries on.
class UnexpectedErrorHandler final
{
public:
    using LogError = std::function<void(const QString &)>;
    using AbortSession = std::function<void()>;

    UnexpectedErrorHandler(UserPrompts &prompts, LogError logError, AbortSession abortSession);

    void Handle(const QString &message);
    // The message of whatever was thrown.
    static QString MessageOf(const std::exception_ptr &error);
    static bool NamesSocket(const QString &message);

private:
    UserPrompts &Prompts;
    LogError Log;
    AbortSession Abort;
};
