// One keystroke in the newsgroup dialog's filter over a cache of 1,000,000
// groups: the substring and category test over every cached name, the new
// rows, the column width of the widest shown name, and one repaint of the
// list. The goal is an answer within 100 ms per keystroke.

#include "GroupDialogueHost.h"
#include "NewsgroupCache.h"
#include "NewsgroupDialog.h"
#include "NewsgroupDialogHost.h"
#include "UserPrompts.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace {

class BenchMainWindow final : public NewsgroupDialogHost
{
public:
    QRect MainWindowGeometry() const override { return {0, 0, 700, 500}; }
    bool LargeFonts() const override { return false; }
    QString NewsgroupsText() const override { return {}; }
    void SetNewsgroupsText(const QString &) override {}
    void EnableNewsgroupsButton() override {}
};

class BenchHost final : public GroupDialogueHost
{
public:
    Account CurrentAccount() const override { return {}; }
    int CurrentAccountNumber() const override { return 1; }
    int ServerTimeoutSeconds() const override { return 60; }
    QString DataFolder() const override { return Folder; }
    void LogError(const QString &text) override { qWarning("%s", qPrintable(text)); }

    QString Folder;
};

class NoUpdate final : public LastUpdateDayRecord
{
public:
    qint64 Exchange(int, qint64 day) override { return day; }
};

class NoPrompts final : public UserPrompts
{
public:
    PromptAnswer Ask(const PromptRequest &) override { return PromptAnswer::No; }
    QStringList ChooseFiles(const FileChoiceRequest &) override { return {}; }
};

// Names like those of a big server: hierarchies of various depth and length.
void WriteBigCache(const QString &path, qint64 count)
{
    static const char *const hierarchies[] = {"alt.binaries.",
                                              "comp.lang.",
                                              "de.rec.",
                                              "news.test.",
                                              "alt.binaries.multimedia.",
                                              "microsoft.public.windows."};
    QByteArray text;
    text.reserve(count * 40);
    for (qint64 n = 0; n < count; ++n) {
        text += hierarchies[n % 6];
        text += "group" + QByteArray::number(n * 7919 % count).rightJustified(7, '0');
        text += n % 13 == 0 ? ".test\r\n" : "\r\n";
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct OpenDialog
{
    explicit OpenDialog(qint64 groups)
    {
        Host.Folder = Folder.path() + QLatin1Char('/');
        WriteBigCache(CacheFilePath(Host.Folder, 1), groups);
        Dialog.show();
    }

    QTemporaryDir Folder;
    BenchHost Host;
    BenchMainWindow MainWindow;
    NoUpdate LastUpdate;
    NoPrompts Prompts;
    NewsgroupDialog Dialog{MainWindow, Host, LastUpdate, Prompts};
};

// Shared by the runs: loading the cache is not what is measured.
std::unique_ptr<OpenDialog> Open;

// Typing "alt.bin" and deleting it again, one character per iteration; with
// the category chosen by the argument.
void BM_FilterKeystroke(benchmark::State &state)
{
    OpenDialog &open = *Open;
    open.Dialog.ComboBox1->setCurrentIndex(int(state.range(0)));
    const QString word = QStringLiteral("alt.bin");
    qint64 step = 0;
    for (auto _ : state) {
        const qint64 at = step++ % (2 * word.size());
        const qint64 length = at < word.size() ? at + 1 : 2 * word.size() - at - 1;
        open.Dialog.suiEdit1->setText(word.left(length));
        open.Dialog.ListView1->viewport()->repaint();
    }
    state.counters["rows"] = double(open.Dialog.Groups().rowCount());
}

} // namespace

BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Open = std::make_unique<OpenDialog>(1000000);
    benchmark::RunSpecifiedBenchmarks();
    Open.reset();
    benchmark::Shutdown();
    return 0;
}
