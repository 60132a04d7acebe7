#pragma once

#include "platform/interfaces/Resolver.h"

namespace kelvora {

// The system resolver (nsswitch: hosts file, DNS through /etc/resolv.conf),
// through getaddrinfo/getnameinfo, which keep no shared static result the way
// gethostbyname does. Names outside ASCII go out in their international (ACE)
// form and come back converted to Unicode.
class TSystemResolver final : public IResolver {
public:
    TResult<TResolvedHost> Resolve(const QString &host) override;
    QString ReverseLookup(uint32_t address) override;
    TResult<TResolvedHost> ResolveAddress(const QString &host, TAddressFamily family) override;
    QString ReverseLookupAddress(const TIpAddress &address) override;
};

} // namespace kelvora
