#include "StatJob.h"

#include "DialogueTexts.h"
#include "ServerText.h"

#include <utility>

namespace {

const char OtherArticleText[] = "The server answered STAT %1 for another article. Server replied: ";
const char StatReplyText[] = "Unexpected server response to STAT %1. Server replied: ";

// What goes between the angle brackets of a Message-ID on a command line:
// nothing that could end the line or split the command.
bool SafeOnCommandLine(const QByteArray &messageId)
{
    if (messageId.size() < 3 || !messageId.startsWith('<') || !messageId.endsWith('>'))
        return false;
    for (const char c : messageId) {
        if (uchar(c) <= 0x20 || uchar(c) == 0x7f)
            return false;
    }
    return true;
}

} // namespace

StatJob::StatJob(QList<QByteArray> messageIds, Answer answer)
    : Ids(std::move(messageIds)), OnAnswer(std::move(answer))
{}

void StatJob::Start(NntpConnection &connection)
{
    NextToAsk = 0;
    Answered = 0;
    SendMore(connection);
}

bool StatJob::SendMore(NntpConnection &connection)
{
    while (NextToAsk < Ids.size() && NextToAsk - Answered < Window) {
        const QByteArray &id = Ids.at(NextToAsk);
        if (!SafeOnCommandLine(id)) {
            connection.Fail(
                QStringLiteral("The Message-ID %1 cannot be asked for.").arg(VisibleServerText(id)),
                FailureKind::LocalError);
            return false;
        }
        connection.Send("STAT " + id);
        ++NextToAsk;
    }
    return true;
}

NntpJob::Progress StatJob::Handle(NntpConnection &connection, const QByteArray &reply)
{
    if (Answered >= NextToAsk) {
        connection.Fail(WithReply(UnaskedReplyText, reply), FailureKind::ProtocolDesync);
        return Progress::More;
    }
    const QByteArray &id = Ids.at(Answered);
    const QByteArray code = reply.left(3);
    // A reply may be shorter than a code ("\r\n"), with no fourth byte to look at.
    const bool codeEnds = reply.size() <= 3 || !QChar::isDigit(uchar(reply.at(3)));
    bool held = false;
    if (code == "223" && codeEnds) {
        if (!NamesArticle(reply, id)) {
            connection.Fail(QString::fromLatin1(OtherArticleText).arg(QString::fromLatin1(id)) +
                                VisibleServerText(reply),
                            FailureKind::ProtocolDesync);
            return Progress::More;
        }
        held = true;
    } else if (code != "430" || !codeEnds) {
        connection.Fail(QString::fromLatin1(StatReplyText).arg(QString::fromLatin1(id)) +
                            VisibleServerText(reply),
                        FailureKind::BadReply);
        return Progress::More;
    }
    if (!OnAnswer(Answered++, held))
        return Progress::More;
    if (Answered == Ids.size())
        return Progress::Done;
    SendMore(connection);
    return Progress::More;
}

bool NamesArticle(const QByteArray &reply, const QByteArray &messageId)
{
    const QList<QByteArray> words = reply.simplified().split(' ');
    return words.size() >= 3 && words.at(0) == "223" && words.at(2) == messageId;
}
