#pragma once
// Errors the user is told of go to the log as well: a box is gone once it
// is closed, and the log is what a report of the fault can show. Every log
// line of the main window's errors is written here.

#include "platform/interfaces/LogAreas.h"

#include <QMessageBox>
#include <QString>

namespace kelvora {

class IMessageBoxes;

// For an error no box can show: at the end of the run, during a logout, or
// one the user need not act on. A box's text goes to the window's area.
void LogError(const QString &text, const QLoggingCategory &area = lcApp());

// Logs text and shows it to the user with an OK button. detail (the
// system's reason, where the box leaves it out as nothing the user can act
// on) goes to the log only.
void TellError(IMessageBoxes &boxes, QWidget *owner, QMessageBox::Icon icon, const QString &caption,
               const QString &text, const QString &detail = {});

} // namespace kelvora
