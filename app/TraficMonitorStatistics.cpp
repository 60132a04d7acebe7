// Loading, accounting and saving the statistics.

#include "TraficMonitor.h"

#include "TraficStatisticManager.h"

namespace kelvora {

void TTraficMonitor::LoadStatistics()
{
}

void TTraficMonitor::SaveStatistics()
{
}

void TTraficMonitor::UpdateStatistic(const TLanMonConnectionInfo &)
{
}

} // namespace kelvora
