/*
 * Writes IPv4 through IpToStr and IPv6 through inet_ntop into a local buffer; when inet_ntop
 * fails, the result is a null string.
 */
#include "trace/IpAddressText.h"

#include "lanmon/DisplayText.h"

#include <arpa/inet.h>

namespace kelvora {

QString AddressText(const TIpAddress &address)
{
    if (!address.IsV6())
        return IpToStr(address.V4());
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr_in6 in = address.V6SocketAddress();
    if (!inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

} // namespace kelvora
