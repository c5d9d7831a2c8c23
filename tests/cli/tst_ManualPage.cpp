#include "PostOptions.h"

#include <QtTest>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

// The manual page of quillet-post is written by hand; this keeps its option
// list and --help from drifting apart in either direction.
class TestManualPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheOptionsOfHelp();
};

namespace {

// Options as --help lists them: lines indented by two spaces, such as
// "  --groups LIST ..." and "  -q, --quiet ..."; wrapped text is indented further.
QSet<QString> HelpOptions(const QString &help)
{
    QSet<QString> options;
    static const QRegularExpression line(QStringLiteral("^  (?:-\\w, )?(--[a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : line.globalMatch(help))
        options.insert(match.captured(1));
    return options;
}

// Options as the page's .TP entries name them, e.g. ".BI \-\-groups " LIST"".
QSet<QString> PageOptions(const QString &page)
{
    QSet<QString> options;
    const QStringList lines = page.split(QLatin1Char('\n'));
    static const QRegularExpression option(QStringLiteral("\\\\-\\\\-([a-z][a-z\\\\-]*)"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].trimmed() != QLatin1String(".TP"))
            continue;
        for (const QRegularExpressionMatch &match : option.globalMatch(lines[i + 1]))
            options.insert(QStringLiteral("--") + match.captured(1).remove(QLatin1Char('\\')));
    }
    return options;
}

QString Listed(QSet<QString> options)
{
    QStringList list(options.begin(), options.end());
    list.sort();
    return list.join(QLatin1Char(' '));
}

} // namespace

void TestManualPage::listsTheOptionsOfHelp()
{
    QFile file(qEnvironmentVariable("QUILLET_SOURCE_DIR") +
               QStringLiteral("/packaging/man/quillet-post.1.in"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QSet<QString> page = PageOptions(QString::fromUtf8(file.readAll()));
    const QSet<QString> help = HelpOptions(UsageText());
    QVERIFY(help.contains(QStringLiteral("--groups")));
    QVERIFY(help.contains(QStringLiteral("--quiet")));
    QVERIFY2(help == page,
             qPrintable(QStringLiteral("only in --help: ") + Listed(help - page) +
                        QStringLiteral("; only in the page: ") + Listed(page - help)));
}

QTEST_MAIN(TestManualPage)
#include "tst_ManualPage.moc"
