#pragma once
// A frame in the highlight colour around a list or tree while it has the
// keyboard focus, so that a user of the keyboard sees where the keys go.
// Not every style draws one, and none draws it around a whole list.

#include <QAbstractScrollArea>
#include <QString>

namespace kelvora {

// The view needs its object name; rules it has already are kept. Focused or
// not, the frame is 2 pixels wide, so the content never moves.
inline void ShowFocusFrame(QAbstractScrollArea *view)
{
    const QString name = view->objectName();
    view->setStyleSheet(view->styleSheet()
                        + QStringLiteral(" #%1 { border: 1px solid palette(mid); padding: 1px; }"
                                         " #%1:focus { border: 2px solid palette(highlight); padding: 0px; }")
                              .arg(name));
}

} // namespace kelvora
