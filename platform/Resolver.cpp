#include "Resolver.h"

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

} // namespace

QString MessageText(const char *systemText)
{
    QString text = QString::fromLocal8Bit(systemText ? systemText : "");
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1).unicode() <= 32 || text.at(end - 1) == QLatin1Char('.')))
        --end;
    text.truncate(end);
    return text;
}

QString ErrnoText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns its text, in the buffer or a static string.
    return MessageText(strerror_r(error, buffer, sizeof buffer));
}

bool TSystemResolver::Resolve(const QString &host, TResolvedHost &result, QString &error)
{
    const QByteArray name = ResolverForm(host);
    if (name.contains('\0')) {
        // The C resolver would look up only the part before the zero: a
        // different name from the one the user typed.
        error = MessageText(gai_strerror(EAI_NONAME));
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0) {
        error = rc == EAI_SYSTEM ? ErrnoText(errno) : MessageText(gai_strerror(rc));
        return false;
    }
    const auto *in = reinterpret_cast<const sockaddr_in *>(list->ai_addr);
    const auto *octets = reinterpret_cast<const uint8_t *>(&in->sin_addr.s_addr);
    result.Address = uint32_t(octets[0]) | uint32_t(octets[1]) << 8 | uint32_t(octets[2]) << 16
                     | uint32_t(octets[3]) << 24;
    result.OfficialName = list->ai_canonname ? DisplayForm(list->ai_canonname) : host;
    freeaddrinfo(list);
    return true;
}

QString TSystemResolver::ReverseLookup(uint32_t address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    auto *octets = reinterpret_cast<uint8_t *>(&in.sin_addr.s_addr);
    for (int i = 0; i < 4; ++i)
        octets[i] = uint8_t(address >> (8 * i));
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD)
        != 0)
        return {};
    return DisplayForm(name);
}

} // namespace kelvora
