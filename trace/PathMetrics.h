#pragma once
// A monitored path in Prometheus's text exposition format: per hop the
// probes sent and answered since the monitor started, the round-trip times
// of the last TPathRounds::RecentRounds rounds in seconds, and the number of
// hops.

#include "PathRounds.h"

#include <QByteArray>
#include <QString>

namespace kelvora {

// `target` is the label value: the name the user gave, escaped as the format
// wants.
QByteArray PathPrometheusText(const QString &target, const TPathSnapshot &snapshot);

} // namespace kelvora
