#pragma once
// The units a data cap's limit is given in. A carrier's "50 GB" is decimal,
// 50 000 000 000 bytes; the program's own size texts ("1.50 Gb") are binary,
// 1024 to the next unit. A rule keeps the unit its limit was given in, and
// its sizes are told in that unit's system: decimal for kB, MB, GB and TB,
// binary, as everywhere else in the program, otherwise. Qt Core only.

#include <QString>

#include <cstdint>
#include <optional>

namespace kelvora {

enum class TQuotaUnit { Byte, KiB, MiB, GiB, TiB, KB, MB, GB, TB };

// "b", "KiB", ... "kB", "MB", "GB", "TB": as the rules file and the dialog
// write them.
QString QuotaUnitName(TQuotaUnit unit);
int64_t QuotaUnitBytes(TQuotaUnit unit);
bool IsDecimalUnit(TQuotaUnit unit);
// A unit's name, in any letter case where that is not ambiguous: "GB" and
// "gb" are decimal, "GiB" binary; the program's own "Kb", "Mb" and "Gb"
// (FormatSize) are binary, as it has always meant them; "b", "B" and
// "байт" are bytes.
std::optional<TQuotaUnit> QuotaUnitNamed(const QString &name);

struct TQuotaSize {
    int64_t Bytes = 0;
    TQuotaUnit Unit = TQuotaUnit::Byte;
};
// "50 GB", "1.5 GiB", "1,5 Gb", "123" (bytes): a number, '.' or ',' before
// its fraction, and a unit; rounded to the byte. nullopt for no number, a
// negative one, an unknown unit or more than an int64 holds.
std::optional<TQuotaSize> ParseQuotaSize(const QString &text);
// The shortest number (up to 6 decimals) that gives the bytes back exactly
// in that unit, "1.5" for 1610612736 in GiB; empty when none does.
QString QuotaSizeNumber(int64_t bytes, TQuotaUnit unit);
// The bytes as the page tells them: in decimal units with two decimals
// ("50.00 GB"), or, binary, as FormatSize does ("46.57 Gb").
QString QuotaSizeText(int64_t bytes, bool decimal);

} // namespace kelvora
