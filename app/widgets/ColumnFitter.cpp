// Column widths that follow the font in use and the width of the view.

#include "app/widgets/ColumnFitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>

namespace kelvora {

TColumnFitter::TColumnFitter(QTreeView *view, std::vector<int> minimumWidths, QStringList typicalTexts)
    : QObject(view)
    , FView(view)
    , FHeader(view->header())
    , FViewport(view->viewport())
    , FMinimum(std::move(minimumWidths))
    , FTypical(std::move(typicalTexts))
    , FNeeded(FMinimum)
{
    QHeaderView *header = view->header();
    // The last column is stretched here, never below what it needs.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (!FApplying && column + 1 < static_cast<int>(FNeeded.size()))
            Apply(); // the user moved a border: the last column takes up the rest
    });
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // Only the cells reported: a list that changes every tick reports
        // the few that did.
        if (!from.parent().isValid())
            Widen(from.row(), to.row(), from.column(), to.column());
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid())
            Widen(first, last, 0, -1);
    });
    connect(model, &QAbstractItemModel::modelReset, this, &TColumnFitter::WidenAll);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnFitter::WidenAll);
    Refit();
}

int TColumnFitter::CaptionWidth(int column) const
{
    // With room for the sort arrow, which any column may come to carry.
    const QHeaderView *header = FView->header();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = FView->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    option.textAlignment = Qt::AlignCenter;
    option.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

int TColumnFitter::LeastWidth(int column) const
{
    return std::max(FMinimum[static_cast<size_t>(column)], CaptionWidth(column));
}

int TColumnFitter::ChromeWidth() const
{
    return 2 * FView->frameWidth() + FView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
}

int TColumnFitter::TypicalWidth() const
{
    // A cell keeps the item delegate's margins on both sides of its text.
    const int margin = FView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FView) + 1;
    int width = ChromeWidth();
    for (int c = 0; c < static_cast<int>(FMinimum.size()); ++c) {
        int column = LeastWidth(c);
        if (c < FTypical.size())
            column = std::max(column, FView->fontMetrics().horizontalAdvance(FTypical[c]) + 2 * margin + 1);
        width += column;
    }
    return width;
}

void TColumnFitter::Refit()
{
    FExact = true;
    FitAllRows(FMinimum);
    FExact = false;
}

void TColumnFitter::WidenAll()
{
    FitAllRows(FNeeded);
}

void TColumnFitter::FitAllRows(const std::vector<int> &from)
{
    if (!ViewWhole())
        return;
    const int columns = static_cast<int>(FMinimum.size());
    // The view never gets narrower than its captions and the written widths
    // need, so that no caption hides behind a scroll bar however small the
    // window is made; rows only widen their columns.
    int captions = ChromeWidth();
    for (int c = 0; c < columns; ++c) {
        const int caption = LeastWidth(c);
        captions += caption;
        FNeeded[static_cast<size_t>(c)] = std::max(from[static_cast<size_t>(c)], caption);
    }
    FView->setMinimumWidth(captions);
    const int rows = FView->model()->rowCount();
    if (rows > 0)
        Widen(0, rows - 1, 0, -1);
    else
        Apply();
}

void TColumnFitter::Widen(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    if (!ViewWhole())
        return;
    // What the item delegate asks for a cell: its text laid out as it will
    // be painted, rounded up, and the margins it keeps on both sides.
    const QAbstractItemModel *model = FView->model();
    const int columns = std::min(static_cast<int>(FNeeded.size()), model->columnCount());
    const int left = std::max(firstColumn, 0);
    const int right = lastColumn < 0 ? columns - 1 : std::min(lastColumn, columns - 1);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int c = left; c <= right; ++c) {
            int &needed = FNeeded[static_cast<size_t>(c)];
            needed = std::max(needed, FView->sizeHintForIndex(model->index(row, c)).width());
        }
    Apply();
}

void TColumnFitter::Apply()
{
    if (!ViewWhole())
        return;
    QHeaderView *header = FView->header();
    const int last = static_cast<int>(FNeeded.size()) - 1;
    if (last < 0 || header->count() <= last)
        return;
    FApplying = true;
    int others = 0;
    for (int c = 0; c < last; ++c) {
        // A column the user has made wider stays so, until a refit.
        const int size = header->sectionSize(c);
        if (size < FNeeded[static_cast<size_t>(c)] || (FExact && size != FNeeded[static_cast<size_t>(c)]))
            header->resizeSection(c, FNeeded[static_cast<size_t>(c)]);
        others += header->sectionSize(c);
    }
    header->resizeSection(last, std::max(FNeeded[static_cast<size_t>(last)], FView->viewport()->width() - others));
    FApplying = false;
}

bool TColumnFitter::eventFilter(QObject *watched, QEvent *event)
{
    // Also while the view is taken apart: nothing of it is asked here then.
    if (event->type() == QEvent::Resize && watched == FViewport)
        Apply();
    // Captions and texts in a new font need other widths.
    else if (watched == FView && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        Refit();
    return QObject::eventFilter(watched, event);
}

} // namespace kelvora
