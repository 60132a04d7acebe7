#pragma once
// Name and address look-ups for the route trace: IPv4 only, and safe to call
// from several trace threads at once. The system's own is TSystemResolver.

#include "platform/interfaces/IpAddress.h"
#include "platform/interfaces/OsError.h"

#include <QString>

#include <cstdint>
#include <utility>

namespace kelvora {

struct TResolvedHost {
    TResolvedHost() = default;
    TResolvedHost(QString officialName, uint32_t address)
        : OfficialName(std::move(officialName))
        , Address(address)
        , Ip(address)
    {}
    TResolvedHost(QString officialName, TIpAddress ip)
        : OfficialName(std::move(officialName))
        , Address(ip.V4())
        , Ip(ip)
    {}

    QString OfficialName; // for a dotted address, the address text itself
    uint32_t Address = 0; // first IPv4 address, first octet in the lowest byte
    TIpAddress Ip;        // of ResolveAddress: the first address of the family asked for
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

    // Either family, for the path monitor: the first address of the family
    // asked for, or with Any the first the system prefers. A resolver of
    // IPv4 alone answers V6 with the system's refusal.
    virtual TResult<TResolvedHost> ResolveAddress(const QString &host, TAddressFamily family)
    {
        if (family == TAddressFamily::V6)
            return TOsError{0, {}, "Address family for hostname not supported"};
        auto resolved = Resolve(host);
        if (resolved)
            resolved->Ip = resolved->Address;
        return resolved;
    }
    virtual QString ReverseLookupAddress(const TIpAddress &address)
    {
        return address.IsV6() ? QString() : ReverseLookup(address.V4());
    }
};

} // namespace kelvora
