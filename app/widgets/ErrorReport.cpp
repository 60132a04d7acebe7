/*
 * Logs an error before its box opens, so the log line does not wait for the user's answer.
 */
#include "app/widgets/ErrorReport.h"

#include "app/widgets/MessageBoxes.h"

namespace kelvora {

void LogError(const QString &text, const QLoggingCategory &area)
{
    // The text goes in as an argument, so a '%' in it is not read as a format.
    qCWarning(area, "%s", qUtf8Printable(text));
}

void TellError(IMessageBoxes &boxes, QWidget *owner, QMessageBox::Icon icon, const QString &caption,
               const QString &text, const QString &detail)
{
    LogError(detail.isEmpty() ? text : text + QStringLiteral("\n") + detail);
    boxes.Show(owner, icon, caption, text, QMessageBox::Ok);
}

} // namespace kelvora
