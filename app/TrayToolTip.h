#pragma once
// The tray icon's tooltip: what the connections have moved today and how
// fast they receive now, readable without opening the window.

#include "MonitorSession.h"

#include <QString>
#include <QStringList>

namespace kelvora {

// "Kelvora", then today's received and sent totals and the current receive
// and send speeds (recent: the send speeds) of the connection whose caption is selected in the list, or of all
// listed connections together when none is selected or the selected one is
// no longer listed. An address listed on several interfaces counts once: it
// has one record.
QString TrayToolTipText(const TMonitorSnapshot &snapshot, const TTraficStatisticManager &statistics, int32_t today,
                        const QString &selectedCaption, const TRecentSpeeds *recent = nullptr);

// The tooltip with a line per data cap rule below it (used, limit, percentage).
QString TrayToolTipWithQuotas(const QString &toolTip, const QStringList &quotaLines);

} // namespace kelvora
