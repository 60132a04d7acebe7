#pragma once
// One line in an empty list saying why it is empty, so that a blank list is
// not taken for a broken one. It is a label over the list's viewport, shown
// while the list's model has no rows, and read by a screen reader as any
// label.

#include <QLabel>

class QAbstractItemView;

namespace kelvora {

class TEmptyListHint : public QLabel {
    Q_OBJECT
public:
    // The hint belongs to the view's viewport and follows its model's rows.
    TEmptyListHint(QAbstractItemView *view, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Follow();

    QAbstractItemView *FView;
};

} // namespace kelvora
