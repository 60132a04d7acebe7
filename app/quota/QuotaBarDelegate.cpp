/*
 * Paints the cells that carry a used fraction as two lines: a framed bar filled to that fraction
 * with the first line of text over it, and the second line of text below. Geometry is the one
 * source of positions: paint draws in its rects and sizeHint measures with them, so a change there
 * moves both together. Cells without the fraction go to the base delegate in both methods. Text,
 * fractions and level are read from the model at each call, and nothing is kept between calls.
 */
#include "app/quota/QuotaBarDelegate.h"

#include "app/lists/QuotaListModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kelvora {

QColor TQuotaBarDelegate::BarColor(int level)
{
    // Light enough for black figures at any level (a contrast of 7:1 and
    // more), apart enough to tell the levels.
    return level >= 2 ? QColor(0xF2, 0x9C, 0x9C) : level == 1 ? QColor(0xF7, 0xCF, 0x6E) : QColor(0x9C, 0xD8, 0x9C);
}

// For a cell at 0, 0 that is 106 wide, with a line height of 16, the bar is 102 wide and covers y
// 3 to 28, the figures y 8 to 23 and the line below y 30 to 45.
TQuotaBarDelegate::TGeometry TQuotaBarDelegate::Geometry(const QRect &cell, int lineHeight, double expected)
{
    TGeometry g;
    // The frame's two pixels, the strips and one line of figures.
    g.Bar = QRect(cell.left() + 2, cell.top() + 3, cell.width() - 4, lineHeight + 2 * MarkStrip + 2);
    g.Figures = g.Bar.adjusted(BarTextPadding / 2, MarkStrip + 1, -BarTextPadding / 2, -MarkStrip - 1);
    g.Below = QRect(g.Figures.left(), g.Bar.bottom() + 2, g.Figures.width(), lineHeight);
    // The frame's pixels are left out of the scale: in a bar 102 wide, 0.5 puts the mark 1 + 50
    // pixels from the bar's left.
    g.MarkX = g.Bar.left() + 1 + int((g.Bar.width() - 2) * std::clamp(expected, 0.0, 1.0));
    return g;
}

void TQuotaBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant used = index.data(TQuotaListModel::UsedFractionRole);
    if (!used.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's selection and focus as the style draws them, without text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With its text left in, the style would draw both lines itself, under the bar.
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QString text = index.data().toString();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString figures = lineEnd < 0 ? text : text.left(lineEnd);
    const QString below = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    const TGeometry g = Geometry(option.rect, option.fontMetrics.height(),
                                 index.data(TQuotaListModel::ExpectedFractionRole).toDouble());
    const int level = index.data(TQuotaListModel::LevelRole).toInt();
    painter->save();
    painter->fillRect(g.Bar, option.palette.base());
    painter->setPen(option.palette.mid().color());
    painter->drawRect(g.Bar.adjusted(0, 0, -1, -1));
    // The fraction is not clamped here: the fill stays inside the frame because the model holds it
    // to 0..1.
    painter->fillRect(
        QRect(g.Bar.left() + 1, g.Bar.top() + 1, int((g.Bar.width() - 2) * used.toDouble()), g.Bar.height() - 2),
        BarColor(level));
    painter->setPen(QPen(Qt::black, 2));
    // The pen's square ends reach a pixel past the end points, so the strips stop two pixels short
    // of the figures.
    painter->drawLine(g.MarkX, g.Bar.top() + 1, g.MarkX, g.Figures.top() - 2);
    painter->drawLine(g.MarkX, g.Figures.bottom() + 2, g.MarkX, g.Bar.bottom() - 1);
    // Dark text on the light bars and the base alike.
    painter->setPen(QColor(Qt::black));
    painter->setFont(option.font);
    painter->drawText(g.Figures, Qt::AlignVCenter | Qt::AlignLeft, figures);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(g.Below, Qt::AlignVCenter | Qt::AlignLeft, below);
    painter->restore();
}

QSize TQuotaBarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.data(TQuotaListModel::UsedFractionRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data().toString();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString figures = lineEnd < 0 ? text : text.left(lineEnd);
    const QString below = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    const QFontMetrics &metrics = option.fontMetrics;
    // An empty cell gives the figures a negative width, -4 for the inset and -18 for the padding,
    // so subtracting it adds 22 to the text's width.
    const TGeometry g = Geometry(QRect(0, 0, 0, 0), metrics.height(), 0);
    // The figures' width and what the bar takes around them.
    const int width =
        std::max(metrics.horizontalAdvance(figures), metrics.horizontalAdvance(below)) - g.Figures.width();
    return {width, g.Below.bottom() + 3};
}

} // namespace kelvora
