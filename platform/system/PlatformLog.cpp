/*
 * Defines the logging category that the header declares to its includers.
 */
#include "PlatformLog.h"

namespace kelvora {

Q_LOGGING_CATEGORY(lcPlatform, "kelvora.platform")

} // namespace kelvora
