#include "SortHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

namespace {

// Design sizes in pixels at 96 dots per inch.
constexpr int FrameWidth = 2;
constexpr int GlyphSize = 12;
constexpr int GlyphLeft = 2;
constexpr int CaptionIndent = 16;

} // namespace

SortHeader::SortHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    QFont caption(QStringLiteral("Tahoma"));
    caption.setPointSizeF(font().pointSizeF());
    setFont(caption);
}

void SortHeader::SetGlyph(int section, int glyph)
{
    if (section < 0 || section > 1)
        return;
    Glyphs[section] = glyph;
    viewport()->update();
}

int SortHeader::Glyph(int section) const
{
    return section >= 0 && section <= 1 ? Glyphs[section] : NoGlyph;
}

void SortHeader::SetScale(qreal scale)
{
    Scale = scale;
    updateGeometries();
    viewport()->update();
}

QSize SortHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const int frame = qRound(FrameWidth * Scale);
    size.setHeight(qMax(fontMetrics().height(), qRound(GlyphSize * Scale)) + 2 * frame + 2);
    return size;
}

void SortHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    const QPalette &colours = palette();
    const int frame = qMax(1, qRound(FrameWidth * Scale));
    const bool pressed = logicalIndex == PressedSection;
    painter->fillRect(rect, colours.button());
    const QColor topLeft = pressed ? colours.dark().color() : colours.light().color();
    const QColor bottomRight = pressed ? colours.light().color() : colours.dark().color();
    for (int i = 0; i < frame; ++i) {
        const QRect r = rect.adjusted(i, i, -i - 1, -i - 1);
        painter->setPen(topLeft);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.topLeft(), r.bottomLeft());
        painter->setPen(bottomRight);
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
    }
    const QRect inner = rect.adjusted(frame, frame, -frame, -frame);

    const int glyph = Glyph(logicalIndex);
    if (glyph != NoGlyph) {
        const qreal side = GlyphSize * Scale;
        const QRectF box(inner.left() + GlyphLeft * Scale, inner.top(), side, side);
        const qreal m = side * 0.2;
        QPolygonF triangle;
        if (glyph == UpGlyph)
            triangle << QPointF(box.center().x(), box.top() + m)
                     << QPointF(box.right() - m, box.bottom() - m)
                     << QPointF(box.left() + m, box.bottom() - m);
        else
            triangle << QPointF(box.left() + m, box.top() + m)
                     << QPointF(box.right() - m, box.top() + m)
                     << QPointF(box.center().x(), box.bottom() - m);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colours.dark().color().darker(150), qMax<qreal>(1.0, Scale)));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(triangle);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    const QRect textArea = inner.adjusted(qRound(CaptionIndent * Scale), 0, 0, 0);
    painter->setClipRect(rect);
    painter->setPen(colours.buttonText().color());
    painter->setFont(font());
    const QString caption =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    painter->restore();
}

void SortHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && sectionsClickable() && isEnabled())
        PressedSection = logicalIndexAt(event->position().toPoint());
    viewport()->update();
    QHeaderView::mousePressEvent(event);
}

void SortHeader::mouseReleaseEvent(QMouseEvent *event)
{
    PressedSection = -1;
    viewport()->update();
    QHeaderView::mouseReleaseEvent(event);
}
