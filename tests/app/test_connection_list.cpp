// The connection list on a fake monitor.

#include "FakeIfTableSource.h"
#include "TraficMonitor.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;
