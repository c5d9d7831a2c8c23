// quillet-par2: makes a PAR2 2.0 recovery set for files on disk with the
// encoder the poster uses, for users who want the set alone and for the
// benchmarks. The options are named as the poster's.
#include "Par2Create.h"

#include "QuilletVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace {

// Each function-local static is created on first use and kept for the program's life, so all
// output shares one stream per descriptor.
QTextStream &Out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

// Parses the options into CreateSettings, removes a ".par2" suffix from the output name, and runs
// CreateFromFiles with a progress callback. Exit status is 2 for a usage or value error, 1 when
// creation fails and 0 on success.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillet-par2"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates PAR2 2.0 recovery files (NAME.par2, NAME.volXX+YY.par2)."));
    parser.addHelpOption();
    parser.addVersionOption();
    // With a default value, value() returns "10" when the option is not given.
    const QCommandLineOption percentOption(
        QStringLiteral("par2"),
        QStringLiteral("Recovery data as a percentage of the input (default 10)."),
        QStringLiteral("PERCENT"), QStringLiteral("10"));
    // No default here: RecoveryCount is assigned only when the option is given, otherwise the
    // settings keep their own value.
    const QCommandLineOption countOption(
        QStringLiteral("par2-count"),
        QStringLiteral("Exactly this many recovery slices, instead of --par2."),
        QStringLiteral("COUNT"));
    const QCommandLineOption sliceOption(
        QStringLiteral("par2-slice"),
        QStringLiteral(
            "Slice size in bytes (default 716800), rounded up to a multiple of 4 and grown "
            "to a multiple of itself when the files would make more than 32768 slices."),
        QStringLiteral("BYTES"), QStringLiteral("716800"));
    const QCommandLineOption memoryOption(
        QStringLiteral("par2-memory"),
        QStringLiteral(
            "Memory for recovery data in MiB (default 1024); more recovery data is made in "
            "several passes over the input."),
        QStringLiteral("MIB"), QStringLiteral("1024"));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                           QStringLiteral("Threads for the GF work (default 2)."),
                                           QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption kernelOption(
        QStringLiteral("par2-kernel"),
        QStringLiteral("GF(2^16) kernel (scalar, ssse3-shuffle, avx2-shuffle, "
                       "avx2-gfni, avx512-gfni); default the fastest."),
        QStringLiteral("NAME"));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("Print nothing but errors."));
    parser.addOptions({percentOption, countOption, sliceOption, memoryOption, threadsOption,
                       kernelOption, quietOption});
    parser.addPositionalArgument(QStringLiteral("output"),
                                 QStringLiteral("The index file, NAME.par2 (or NAME)."));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("The files to protect."),
                                 QStringLiteral("FILES..."));
    // process() handles --help and --version itself, and ends the program on an option it does not
    // know.
    parser.process(application);

    const QStringList positional = parser.positionalArguments();
    // At least two positionals are needed: the output name and one file.
    if (positional.size() < 2) {
        Err() << "quillet-par2: give the output name and at least one file.\n";
        return 2;
    }
    Par2::CreateSettings settings;
    bool ok = true;
    // Each conversion resets `ok`, while `allOk` collects every check so that one message covers
    // any bad value.
    bool allOk = true;
    settings.RecoveryPercent = parser.value(percentOption).toDouble(&ok);
    // Zero percent is accepted; only negatives or text that is not a number fail.
    allOk = allOk && ok && settings.RecoveryPercent >= 0;
    if (parser.isSet(countOption)) {
        // A negative count parses but is rejected by the check below.
        settings.RecoveryCount = parser.value(countOption).toInt(&ok);
        allOk = allOk && ok && settings.RecoveryCount >= 0;
    }
    settings.SliceBytes = parser.value(sliceOption).toULongLong(&ok);
    allOk = allOk && ok && settings.SliceBytes > 0;
    const qulonglong memory = parser.value(memoryOption).toULongLong(&ok);
    allOk = allOk && ok && memory > 0;
    // MiB become bytes by a shift of 20: the default 1024 gives 1073741824 bytes.
    settings.MemoryLimitBytes = uint64_t(memory) << 20;
    settings.Threads = parser.value(threadsOption).toInt(&ok);
    // Threads must lie between 1 and 256.
    allOk = allOk && ok && settings.Threads > 0 && settings.Threads <= 256;
    if (!allOk) {
        Err() << "quillet-par2: an option's value is not a valid number.\n";
        return 2;
    }
    if (parser.isSet(kernelOption)) {
        // A null kernel, for any name KernelNamed does not accept, ends the run with status 2.
        settings.Kernel = Gf16::KernelNamed(parser.value(kernelOption).toLatin1().constData());
        if (!settings.Kernel) {
            Err() << "quillet-par2: this processor cannot run the kernel "
                  << parser.value(kernelOption) << ".\n";
            return 2;
        }
    }
    // The version is joined by literal concatenation, so QUILLET_VERSION must be a string literal.
    settings.Creator = "Quillet version " QUILLET_VERSION;
    const bool quiet = parser.isSet(quietOption);

    QString outputBase = positional.first();
    // The match ignores case, so "Set.PAR2" becomes "Set"; a name without the suffix is kept as
    // given.
    if (outputBase.endsWith(QStringLiteral(".par2"), Qt::CaseInsensitive))
        outputBase.chop(5);
    const QStringList files = positional.mid(1);

    QElapsedTimer timer;
    timer.start();
    const Par2::CreateResult result =
        Par2::CreateFromFiles(files, outputBase, settings, [quiet](const QString &message) {
            if (!quiet)
                Out() << message << '\n' << Qt::flush;
        });
    if (!result.Succeeded) {
        Err() << "quillet-par2: " << result.Error << '\n';
        return 1;
    }
    if (!quiet) {
        Out() << "Created " << result.Files.size() << " files: " << result.InputSlices
              << " input slices of " << result.SliceBytes << " bytes, " << result.RecoverySlices
              << " recovery slices, " << result.Passes
              << (result.Passes == 1 ? " pass, " : " passes, ") << result.BytesRead
              << " bytes read, " << timer.elapsed() << " ms.\n";
    }
    return 0;
}
