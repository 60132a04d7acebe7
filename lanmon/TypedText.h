#pragma once
// Days and addresses as people type them, on the command line, in a rules
// file or a dialog: read strictly, so that a slip is refused, not guessed
// at. What to say about a refusal is the caller's.

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

namespace kelvora {

// Exactly YYYY-MM-DD of a day that exists: "2026-1-5" or
// "2026-01-05T00:00" are mistakes.
std::optional<QDate> IsoDay(const QString &text);

// A dotted IPv4 address, in the program's form (Ipv4Address.h).
std::optional<uint32_t> DottedIpv4(const QString &text);

} // namespace kelvora
