#pragma once

#include <QHeaderView>

// The file list's column headers, drawn by the window itself: a raised cell
// (sunken while pressed), the column's sort mark at the left and the caption
// after it. The marks are set by the window; a click only reports itself.
class SortHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SortHeader)

public:
    // SortGlyph values: no mark, upward triangle, downward triangle.
    enum Glyph { NoGlyph = 0, UpGlyph = 1, DownGlyph = 2 };

    explicit SortHeader(QWidget *parent = nullptr);

    void SetGlyph(int section, int glyph);
    int Glyph(int section) const;
    // Scale of the design's pixel sizes (frame, mark, caption indent).
    void SetScale(qreal scale);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int Glyphs[2] = {NoGlyph, NoGlyph};
    int PressedSection = -1;
    qreal Scale = 1.0;
};
