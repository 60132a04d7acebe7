#pragma once
// A monitored path in Prometheus's text exposition format: per hop, labelled
// with the router that answers it now, the probes sent and answered since the
// monitor started and the round-trip times of the last
// TPathRounds::RecentRounds rounds in seconds; per router of a hop its
// answers; the number of hops, and whether the target answers.

#include "trace/path/PathRounds.h"

#include <QByteArray>
#include <QString>

namespace kelvora {

// `target` is the label value: the name the user gave, escaped as the format
// wants.
QByteArray PathPrometheusText(const QString &target, const TPathSnapshot &snapshot);

} // namespace kelvora
