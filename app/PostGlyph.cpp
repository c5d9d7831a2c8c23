/*
 * Makes the Post button's icons by painting them on request, not from stored images: Icon hands a
 * new engine to a QIcon, pixmap paints onto a transparent pixmap of the asked size through paint,
 * and clone copies only the kind.
 */
#include "PostGlyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon PostGlyph::Icon(Kind kind)
{
    return QIcon(new PostGlyph(kind));
}

void PostGlyph::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    // The glyph is a square with the shorter side, centred in rect: a 40x24 rect gives side 24 and
    // a box that starts 8 pixels in from the left.
    const qreal side = qMin(rect.width(), rect.height());
    const QRectF box(rect.x() + (rect.width() - side) / 2.0,
                     rect.y() + (rect.height() - side) / 2.0, side, side);
    const bool post = GlyphKind == Kind::Post;
    QColor light = post ? QColor(120, 220, 90) : QColor(255, 120, 110);
    QColor dark = post ? QColor(20, 130, 30) : QColor(190, 20, 20);
    // Disabled mode swaps both colours for greys, so a disabled button shows a grey disc with the
    // same mark.
    if (mode == QIcon::Disabled) {
        light = QColor(200, 200, 200);
        dark = QColor(140, 140, 140);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The outline is side/16 and at least 1: 16 pixels give 1, 32 give 2. The disc is inset by
    // half of it so the stroke stays inside box.
    const qreal outline = qMax<qreal>(1.0, side / 16.0);
    const QRectF disc = box.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
    QRadialGradient fill(disc.center() - QPointF(side * 0.15, side * 0.15), side * 0.7);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    painter->setBrush(fill);
    painter->setPen(QPen(dark.darker(130), outline));
    painter->drawEllipse(disc);

    QPen mark(Qt::white, qMax<qreal>(1.5, side * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(mark);
    painter->setBrush(Qt::NoBrush);
    // at turns fractions of the box into points, so the mark scales with side.
    auto at = [&](qreal x, qreal y) { return QPointF(box.x() + x * side, box.y() + y * side); };
    if (post) {
        QPainterPath check;
        check.moveTo(at(0.27, 0.52));
        check.lineTo(at(0.44, 0.69));
        check.lineTo(at(0.74, 0.33));
        painter->drawPath(check);
    } else {
        painter->drawLine(at(0.33, 0.33), at(0.67, 0.67));
        painter->drawLine(at(0.67, 0.33), at(0.33, 0.67));
    }
    painter->restore();
}

QPixmap PostGlyph::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine *PostGlyph::clone() const
{
    return new PostGlyph(GlyphKind);
}

QString PostGlyph::key() const
{
    return QStringLiteral("PostGlyph");
}
