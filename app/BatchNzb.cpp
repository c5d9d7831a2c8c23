#include "BatchNzb.h"

#include "ArticleCheck.h"
#include "PostingEngine.h"
#include "PostingHost.h"

#include <QFileInfo>

namespace {

// Longest name, in bytes of UTF-8, before ".nzb" is added; file systems
// commonly allow 255.
constexpr qsizetype LongestName = 200;

bool ReservedDeviceName(const QString &name)
{
    // Windows gives these names to devices, whatever the extension.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

// The check's view of the window: the account the batch went out with, not
// the one the account dialog holds by now (it may have been changed since);
// the window's time-out and error log.
class PostedWithHost final : public ServerHost
{
public:
    PostedWithHost(ServerHost &window, const Account &account) : Window(window), Batch(account) {}

    Account CurrentAccount() const override { return Batch; }
    int ServerTimeoutSeconds() const override { return Window.ServerTimeoutSeconds(); }
    void LogError(const QString &message) override { Window.LogError(message); }

private:
    ServerHost &Window;
    const Account &Batch;
};

} // namespace

BatchNzb::BatchNzb(PostingEngine &engine, ServerHost &window, QObject *parent)
    : QObject(parent), Recorder(engine),
      CheckHost(std::make_unique<PostedWithHost>(window, PostedWith)),
      Checker(std::make_unique<ArticleCheck>(*CheckHost, Recorder))
{
    // After the recorder's own connection: the list has the article when
    // Accepted looks at it.
    connect(&engine, &PostingEngine::ArticleAccepted, this, &BatchNzb::Accepted);
    connect(&engine, &PostingEngine::BatchBegun, this, [this] { NewBatchPending = true; });
}

// The check goes first: it holds the recorder and the host.
BatchNzb::~BatchNzb()
{
    Checker.reset();
}

void BatchNzb::BeginRun(const QString &subject, const QString &firstFilePath,
                        const Account &account)
{
    NextSubject = subject;
    NextFirstFile = firstFilePath;
    NextAccount = account;
    AcceptedThisRun = 0;
}

void BatchNzb::Accepted()
{
    // The first article accepted of a new batch, whichever it is, opens its
    // list in the recorder.
    if (NewBatchPending) {
        NewBatchPending = false;
        Subject = NextSubject;
        FirstFile = NextFirstFile;
        PostedWith = NextAccount;
    }
    ++AcceptedThisRun;
}

QString BatchNzb::FileName() const
{
    QString name = SafeFileName(Subject);
    if (name.isEmpty())
        name = SafeFileName(QFileInfo(FirstFile).completeBaseName());
    if (name.isEmpty())
        name = QStringLiteral("batch");
    return name + QStringLiteral(".nzb");
}

QString BatchNzb::Folder() const
{
    if (FirstFile.isEmpty())
        return {};
    QString folder = QFileInfo(FirstFile).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool BatchNzb::SaveTo(const QString &path, QString *error) const
{
    return Recorder.SaveTo(path, error);
}

QString BatchNzb::SafeFileName(const QString &text)
{
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString name;
    name.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        name += (u < 0x20 || u == 0x7f || refused.contains(c)) ? QLatin1Char('_') : c;
    }
    name = name.trimmed();
    // Cut at a whole character, never inside a surrogate pair.
    while (name.toUtf8().size() > LongestName) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    // Windows drops trailing dots and spaces; a leading dot hides the file.
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    if (ReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    return name;
}
