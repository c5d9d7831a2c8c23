#include "BatchNzb.h"

#include "PostingEngine.h"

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

} // namespace

BatchNzb::BatchNzb(PostingEngine &engine, QObject *parent) : QObject(parent), Recorder(engine)
{
    // After the recorder's own connection: the list has the article when
    // Accepted looks at it.
    connect(&engine, &PostingEngine::ArticleAccepted, this, &BatchNzb::Accepted);
}

void BatchNzb::BeginRun(const QString &subject, const QString &firstFilePath)
{
    NextSubject = subject;
    NextFirstFile = firstFilePath;
    AcceptedThisRun = 0;
}

void BatchNzb::Accepted(const PostedArticle &article)
{
    // The description opens a batch, and the recorder a new list with it.
    if (article.Kind == ArticleKind::Description) {
        Subject = NextSubject;
        FirstFile = NextFirstFile;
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
