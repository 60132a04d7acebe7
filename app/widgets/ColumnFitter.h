#pragma once
// Column widths of a list view that follow the font in use: each column is
// as wide as its caption (with room for the sort arrow) and its widest text
// need, never narrower than the width written for it; the last column also
// takes whatever width the view has left. The written widths were measured
// for Tahoma 8 pt, and the desktop's face is often wider. The view itself
// keeps the width its captions need.

#include <QHeaderView>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

class QTreeView;

namespace kelvora {

class TColumnFitter : public QObject {
    Q_OBJECT
public:
    // minimumWidths: one per column, in column order; typicalTexts, where
    // given, one per column too: what the rows will typically hold.
    TColumnFitter(QTreeView *view, std::vector<int> minimumWidths, QStringList typicalTexts = {});

    // The view's width for its captions and typical texts in the font in
    // use: what a window opening wide enough for its rows gives it.
    int TypicalWidth() const;

    // Fits every column to the rows there are now, narrower too: for a list
    // that has just been filled afresh.
    void Refit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Widens the columns for the cells given (lastColumn -1: to the last
    // column); columns never get narrower here, so that a list changing
    // every tick does not jitter.
    void Widen(int firstRow, int lastRow, int firstColumn, int lastColumn);
    void WidenAll();
    // Every row measured again, each column starting from the given widths
    // (or its caption's, if wider).
    void FitAllRows(const std::vector<int> &from);
    void Apply();
    int CaptionWidth(int column) const;
    // The written width or the caption's, the wider.
    int LeastWidth(int column) const;
    // The frame and the vertical scroll bar around the columns.
    int ChromeWidth() const;
    // The view is not being taken apart: its model may report its clearing
    // after the header has gone.
    bool ViewWhole() const { return FHeader && FViewport; }

    QTreeView *FView;
    QPointer<QHeaderView> FHeader;
    QPointer<QWidget> FViewport;
    std::vector<int> FMinimum;
    QStringList FTypical;
    std::vector<int> FNeeded;
    bool FApplying = false;
    bool FExact = false; // a refit: columns may get narrower
};

} // namespace kelvora
