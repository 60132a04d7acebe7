#pragma once
// A frame in the highlight colour around a list or tree while it has the
// keyboard focus, so that a user of the keyboard sees where the keys go.
// Not every style draws one, and none draws it around a whole list.

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <QString>

namespace kelvora {

// A widget with a style sheet keeps the font it had when the sheet was
// applied, while the rest of the window follows a new desktop font: the
// view takes its parent's font whenever that changes.
class TFollowParentFont : public QObject {
public:
    explicit TFollowParentFont(QWidget *view)
        : QObject(view)
        , FView(view)
    {
        view->installEventFilter(this);
        Watch();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FView && event->type() == QEvent::ParentChange)
            Watch();
        else if (watched == FParent && event->type() == QEvent::FontChange && FView->font() != FParent->font())
            Follow(FParent->font());
        return false;
    }

private:
    // The view's parts (a list's header) are under the same sheet: they
    // take the font first, so that the view's own change finds them ready.
    void Follow(const QFont &font)
    {
        for (QWidget *part : FView->findChildren<QWidget *>())
            if (part->window() == FView->window())
                part->setFont(font);
        FView->setFont(font);
    }

    void Watch()
    {
        if (FParent)
            FParent->removeEventFilter(this);
        FParent = FView->parentWidget();
        if (FParent)
            FParent->installEventFilter(this);
    }

    QWidget *FView;
    QPointer<QWidget> FParent;
};

// The view needs its object name; rules it has already are kept. A view
// with a font of its own (a fixed-width one) keeps it. Focused or
// not, the frame is 2 pixels wide, so the content never moves.
inline void ShowFocusFrame(QAbstractScrollArea *view)
{
    const QString name = view->objectName();
    if (!view->testAttribute(Qt::WA_SetFont))
        new TFollowParentFont(view);
    view->setStyleSheet(view->styleSheet()
                        + QStringLiteral(" #%1 { border: 1px solid palette(mid); padding: 1px; }"
                                         " #%1:focus { border: 2px solid palette(highlight); padding: 0px; }")
                              .arg(name));
}

} // namespace kelvora
