#pragma once
// An address of either family as the user reads it: dotted IPv4, or IPv6
// in its shortest form (fd00:9::7).

#include "platform/interfaces/IpAddress.h"

#include <QString>

namespace kelvora {

QString AddressText(const TIpAddress &address);

} // namespace kelvora
