/*
 * Lays a label over an item view's viewport and shows it while the model has no top-level rows.
 * The model's signals lead to Follow, which sets the label's place and visibility, while the event
 * filter only keeps its size in step with the viewport. The view needs its model before the hint
 * is made, as that is the model connected to.
 */
#include "app/widgets/EmptyListHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>

namespace kelvora {

TEmptyListHint::TEmptyListHint(QAbstractItemView *view, const QString &text)
    : QLabel(text, view->viewport())
    , FView(view)
{
    setObjectName(view->objectName() + QStringLiteral("EmptyHint"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::PlaceholderText);
    // Clicks and the wheel still reach the list under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    view->viewport()->installEventFilter(this);
    QAbstractItemModel *model = view->model();
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &TEmptyListHint::Follow);
    connect(model, &QAbstractItemModel::modelReset, this, &TEmptyListHint::Follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TEmptyListHint::Follow);
    Follow();
}

bool TEmptyListHint::eventFilter(QObject *watched, QEvent *event)
{
    // No layout sizes the label, so it follows each resize from here, 8 pixels in: a 200 by 100
    // viewport gives 184 by 84.
    if (watched == FView->viewport() && event->type() == QEvent::Resize)
        setGeometry(FView->viewport()->rect().adjusted(8, 8, -8, -8));
    return QLabel::eventFilter(watched, event);
}

void TEmptyListHint::Follow()
{
    setGeometry(FView->viewport()->rect().adjusted(8, 8, -8, -8));
    setVisible(FView->model()->rowCount() == 0);
}

} // namespace kelvora
