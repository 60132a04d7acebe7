#pragma once
// The platform layers' log, "kelvora.platform": failures that no caller
// reports to the user, such as a poll of the interface tables that failed.

#include <QLoggingCategory>

namespace kelvora {

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

} // namespace kelvora
