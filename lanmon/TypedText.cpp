/*
 * Turns typed text into a date or an address, or into nullopt when it does not fit.
 */
#include "lanmon/TypedText.h"

#include "platform/interfaces/Ipv4Address.h"

#include <QRegularExpression>

#include <arpa/inet.h>

namespace kelvora {

std::optional<QDate> IsoDay(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern lets 2026-02-30 through; the calendar refuses it here.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<uint32_t> DottedIpv4(const QString &text)
{
    in_addr parsed{};
    // inet_pton would stop at a NUL and take what stands before it.
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1 || text.contains(QChar(0)))
        return std::nullopt;
    // The octets lie in memory in written order, so reading them as bytes does not depend on the
    // machine's byte order.
    return Ipv4FromOctets(reinterpret_cast<const uint8_t *>(&parsed.s_addr));
}

} // namespace kelvora
