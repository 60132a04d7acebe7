#pragma once
// The use column of the caps page: the cell's first line is a bar of the use
// against the limit, its figures over it and a dark mark where the use
// expected by now stands; the second line, under the bar, says what is
// counted. The mark is drawn in thin strips above and below the figures
// only, so that it never crosses a digit.

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

namespace kelvora {

class TQuotaBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // What the bar takes from the cell's width around its figures: the
    // bar's inset and frame, and the room of the mark.
    static constexpr int BarTextPadding = 2 * (2 + 1 + 6);
    // The height of each strip of the mark, above and below the figures.
    static constexpr int MarkStrip = 4;
    // The bar's fill at a level (0 below the warnings, 1 warned, 2 at the
    // limit), under black figures.
    static QColor BarColor(int level);

    // Where a cell of that rect, in a font of that line height, draws: the
    // bar, the figures over it, and the mark's x for a fraction expected.
    struct TGeometry {
        QRect Bar;
        QRect Figures;
        QRect Below; // the second line
        int MarkX = 0;
    };
    static TGeometry Geometry(const QRect &cell, int lineHeight, double expected);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace kelvora
