#pragma once

#include <QIcon>
#include <QIconEngine>

// The Post button's two glyphs, drawn for the exact pixel size asked for so
// they stay sharp at every scale: a green disc with a check mark (idle) and a
// red disc with a cross (posting, the button stops the batch).
class PostGlyph final : public QIconEngine
{
public:
    enum class Kind { Post, Stop };

    explicit PostGlyph(Kind kind) : GlyphKind(kind) {}

    static QIcon Icon(Kind kind);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

private:
    Kind GlyphKind;
};
