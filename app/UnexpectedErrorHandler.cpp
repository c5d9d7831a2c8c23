#include "UnexpectedErrorHandler.h"

#include <stdexcept>

#include "RegistryDataError.h"
#include "UserPrompts.h"

UnexpectedErrorHandler::UnexpectedErrorHandler(UserPrompts &prompts, LogError logError,
                                               AbortSession abortSession)
    : Prompts(prompts), Log(std::move(logError)), Abort(std::move(abortSession))
{}

bool UnexpectedErrorHandler::NamesSocket(const QString &message)
{
    // Two case-sensitive searches, not one without case: "SOCKET" is not meant.
    return message.contains(QLatin1String("socket")) || message.contains(QLatin1String("Socket"));
}

void UnexpectedErrorHandler::Handle(const QString &message)
{
    if (NamesSocket(message)) {
        Log(message);
        Abort();
        return;
    }
    PromptRequest request;
    request.Title = QStringLiteral("Quillet");
    request.Text = message;
    request.Icon = PromptIcon::Error;
    request.Buttons = PromptButtons::Ok;
    Prompts.Ask(request);
}

QString UnexpectedErrorHandler::MessageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RegistryDataError &registryError) {
        return registryError.Text();
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("Unexpected error.");
    }
}
