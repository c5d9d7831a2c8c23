#pragma once

#include <QByteArray>

// Reproducible file contents and article pieces shared by the tests.

// size bytes of pseudo-random data; the same salt gives the same bytes.
QByteArray RandomBytes(qint64 size, quint32 salt);

// The value of a header of an article as on the wire ("Subject" ->
// "Holiday [1/2] ..."), without its CR LF; empty when the header is missing.
QByteArray HeaderValue(const QByteArray &article, const QByteArray &name);

// Everything after the empty line that ends the headers.
QByteArray ArticleBody(const QByteArray &article);
