#include "TestData.h"

#include <QByteArrayList>
#include <QRandomGenerator>

QByteArray RandomBytes(qint64 size, quint32 salt)
{
    QRandomGenerator generator(salt);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QByteArray HeaderValue(const QByteArray &article, const QByteArray &name)
{
    const QByteArray prefix = name + QByteArrayLiteral(": ");
    for (const QByteArray &line : article.split('\n')) {
        if (line == "\r")
            break; // end of the headers
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).chopped(1); // without CR
    }
    return {};
}

QByteArray ArticleBody(const QByteArray &article)
{
    return article.mid(article.indexOf("\r\n\r\n") + 4);
}
