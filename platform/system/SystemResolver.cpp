#include "platform/system/SystemResolver.h"

#include "platform/interfaces/Ipv4Address.h"

#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvora {

namespace {

bool IsAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// What the resolver gets: ASCII text as it stands; otherwise the ACE form
// when the text is a valid international name, else its UTF-8 bytes (which
// the resolver will then refuse with its own message).
QByteArray ResolverForm(const QString &host)
{
    if (IsAscii(host))
        return host.toLatin1();
    const QByteArray ace = QUrl::toAce(host, QUrl::IgnoreIDNWhitelist);
    return ace.isEmpty() ? host.toUtf8() : ace;
}

QString DisplayForm(const char *name)
{
    const QByteArray raw(name);
    // Shown as the user would type it, whatever the top-level domain.
    const QString unicode = QUrl::fromAce(raw, QUrl::IgnoreIDNWhitelist);
    return unicode.isEmpty() ? QString::fromUtf8(raw) : unicode;
}

// The resolver's own message as the user sees it: without trailing blanks
// or full stop.
TOsError ResolverError(int code)
{
    std::string text = gai_strerror(code);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return {0, {}, text};
}

// Digits and dots alone, one dot at least: the user means an address. No
// host name is all digits at its end, so such a text that is not an address
// ("999.1.1.1") is a typing slip, which DNS would only answer with a failure
// of its own that hides it.
bool IsMeantAsAddress(const QByteArray &name)
{
    bool dot = false;
    for (const char c : name) {
        if (c == '.')
            dot = true;
        else if (c < '0' || c > '9')
            return false;
    }
    return dot;
}

} // namespace

TResult<TResolvedHost> TSystemResolver::Resolve(const QString &host)
{
    const QByteArray name = ResolverForm(host);
    if (name.contains('\0')) {
        // The C resolver would look up only the part before the zero: a
        // different name from the one the user typed.
        return ResolverError(EAI_NONAME);
    }
    if (in_addr parsed{}; IsMeantAsAddress(name) && ::inet_aton(name.constData(), &parsed) == 0)
        return TOsError{0, {}, "Неверный адрес IPv4: " + name.toStdString()};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return rc == EAI_SYSTEM ? TOsError::FromErrno(errno, {}) : ResolverError(rc);
    TResolvedHost result;
    result.Address = Ipv4FromSocketAddress(*reinterpret_cast<const sockaddr_in *>(list->ai_addr));
    result.OfficialName = list->ai_canonname ? DisplayForm(list->ai_canonname) : host;
    freeaddrinfo(list);
    return result;
}

TResult<TResolvedHost> TSystemResolver::ResolveAddress(const QString &host, TAddressFamily family)
{
    if (family == TAddressFamily::V4) {
        auto resolved = Resolve(host);
        if (resolved)
            resolved->Ip = resolved->Address;
        return resolved;
    }
    const QByteArray name = ResolverForm(host);
    if (name.contains('\0'))
        return ResolverError(EAI_NONAME);
    if (in_addr parsed{}; IsMeantAsAddress(name) && ::inet_aton(name.constData(), &parsed) == 0)
        return TOsError{0, {}, "Неверный адрес IPv4: " + name.toStdString()};
    addrinfo hints{};
    hints.ai_family = family == TAddressFamily::V6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return rc == EAI_SYSTEM ? TOsError::FromErrno(errno, {}) : ResolverError(rc);
    TResolvedHost result;
    // The system's order (RFC 6724, /etc/gai.conf) decides which family
    // comes first, as it does for every other program.
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET6) {
            result.Ip = TIpAddress::FromSocketAddress(*reinterpret_cast<const sockaddr_in6 *>(a->ai_addr));
            break;
        }
        if (a->ai_family == AF_INET) {
            result.Address = Ipv4FromSocketAddress(*reinterpret_cast<const sockaddr_in *>(a->ai_addr));
            result.Ip = result.Address;
            break;
        }
    }
    result.OfficialName = list->ai_canonname ? DisplayForm(list->ai_canonname) : host;
    freeaddrinfo(list);
    return result;
}

QString TSystemResolver::ReverseLookupAddress(const TIpAddress &address)
{
    if (!address.IsV6())
        return ReverseLookup(address.V4());
    const sockaddr_in6 in = address.V6SocketAddress();
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0, NI_NAMEREQD)
        != 0)
        return {};
    return DisplayForm(name);
}

QString TSystemResolver::ReverseLookup(uint32_t address)
{
    const sockaddr_in in = Ipv4SocketAddress(address);
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0, NI_NAMEREQD)
        != 0)
        return {};
    return DisplayForm(name);
}

} // namespace kelvora
