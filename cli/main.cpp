#include "PostOptions.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char ProgramTitle[] = "Quillet V3.0";

void WriteTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int UsageFailure(const QString &message)
{
    WriteTo(stderr, QStringLiteral("quillet-post: ") + message +
                        QStringLiteral("\nRun 'quillet-post --help' for usage.\n"));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const ParsedCommand command = ParseCommandLine(QCoreApplication::arguments());
    switch (command.Action) {
    case CommandAction::ShowHelp:
        WriteTo(stdout, UsageText());
        return 0;
    case CommandAction::ShowVersion:
        WriteTo(stdout, QLatin1String(ProgramTitle) + QLatin1Char('\n'));
        return 0;
    case CommandAction::UsageError:
        return UsageFailure(command.Error);
    case CommandAction::Post:
        break;
    }
    return 1;
}
