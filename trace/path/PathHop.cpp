#include "trace/path/PathHop.h"

namespace kelvora {

TUnreachableKind UnreachableKindFromCode(uint8_t code)
{
    switch (code) {
    case 0:  // network unreachable
    case 6:  // network unknown
    case 11: // network unreachable for the type of service
        return TUnreachableKind::Network;
    case 1:  // host unreachable
    case 7:  // host unknown
    case 12: // host unreachable for the type of service
        return TUnreachableKind::Host;
    case 2:
        return TUnreachableKind::Protocol;
    case 3:
        return TUnreachableKind::Port;
    case 9:  // network administratively prohibited
    case 10: // host administratively prohibited
    case 13: // communication administratively prohibited
        return TUnreachableKind::Prohibited;
    default:
        return TUnreachableKind::Other;
    }
}

} // namespace kelvora
