#pragma once
// Name and address look-ups for the route trace: IPv4 only, and safe to call
// from several trace threads at once. The system's own is TSystemResolver.

#include "OsError.h"

#include <QString>

#include <cstdint>

namespace kelvora {

struct TResolvedHost {
    QString OfficialName;  // for a dotted address, the address text itself
    uint32_t Address = 0;  // first IPv4 address, first octet in the lowest byte
};

class IResolver {
public:
    virtual ~IResolver() = default;
    // Looks the text up exactly as given, blanks included. On failure the
    // error's text is the system's message, as the user sees it; digits and
    // dots that make no IPv4 address are refused without asking DNS.
    virtual TResult<TResolvedHost> Resolve(const QString &host) = 0;
    // The name the address is registered under, or an empty text.
    virtual QString ReverseLookup(uint32_t address) = 0;
};

} // namespace kelvora
