#pragma once

#include "FakeNntpServer.h"

#include <QByteArrayList>
#include <QRegularExpression>
#include <QTest>

// A scripted server's part of a dialogue written as text, one step an entry
// (every test scripts FakeNntpServer this way):
//   "S:text"   the server sends text and CR LF
//   "R:bytes"  the server sends bytes as they are (a reply cut in pieces)
//   "C:line"   the client must send line
//   "M:regex"  the client must send a line matching regex
//   "A"        the client sends an article
//   "W:ms"     the server waits ms milliseconds before the next step
//   "X"        the server closes the connection
//   "N"        the next connection begins
//   "Q"        the server says nothing more
inline void Script(FakeNntpServer &server, const QByteArrayList &steps)
{
    for (const QByteArray &step : steps) {
        if (step.startsWith("S:"))
            server.Send(step.mid(2) + "\r\n");
        else if (step.startsWith("R:"))
            server.Send(step.mid(2));
        else if (step.startsWith("W:"))
            server.Wait(step.mid(2).toInt());
        else if (step.startsWith("C:"))
            server.Expect(step.mid(2));
        else if (step.startsWith("M:"))
            server.ExpectMatch(QRegularExpression(QString::fromLatin1(step.mid(2))));
        else if (step == "A")
            server.ExpectArticle();
        else if (step == "X")
            server.Close();
        else if (step == "N")
            server.NextConnection();
        else if (step == "Q")
            server.Silence();
        else
            QFAIL(qPrintable(QStringLiteral("unknown script step ") + QString::fromLatin1(step)));
    }
}

// A server that takes posts without a logon, and one article it accepts.
inline const QByteArrayList Opening = {"S:200 ready", "C:GROUP varnox.rulez",
                                       "S:411 no such group"};
inline const QByteArrayList PostOne = {"C:POST", "S:340 go", "A", "S:240 ok"};

// A batch of articles on one connection without logon, then QUIT and the
// server's close, worded as a real server words them.
inline QByteArrayList BatchDialogue(int articles)
{
    QByteArrayList steps = {"S:200 news.example.test ready", "C:GROUP varnox.rulez",
                            "S:411 No such group"};
    for (int i = 0; i < articles; ++i)
        steps += {"C:POST", "S:340 send it", "A", "S:240 ok"};
    steps += {"C:QUIT", "S:205 bye", "X"};
    return steps;
}
