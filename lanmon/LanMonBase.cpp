#include "LanMonBase.h"
#include "DayNumber.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvora {

const QString MonthNames[13] = {
    QString(),
    QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
    QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
    QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
    QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь"),
};

TLanMonitor::TLanMonitor(IIfTableSource &source)
    : FSource(source)
{
}

bool ReadIfTable(IIfTableSource &source, TIfTables &tables)
{
    tables.Count = 0;
    auto rows = source.ReadIfTable();
    if (!rows)
        return false;
    tables.Rows = std::move(*rows);
    tables.Count = static_cast<uint32_t>(tables.Rows.size());
    return true;
}

bool ReadIpAddrTable(IIfTableSource &source, TMibIPAddrArray &table)
{
    auto rows = source.ReadIpAddrTable();
    if (!rows)
        return false;
    table = std::move(*rows);
    return true;
}

bool TLanMonitor::Refresh()
{
    const bool readIfTable = ReadIfTable(FSource, FIfTables);
    TMibIPAddrArray addrs;
    const bool readAddresses = ReadIpAddrTable(FSource, addrs);
    // Addresses rarely change between polls: the lookup is made again only
    // when they did.
    const auto same = [](const TIpAddrRow &a, const TIpAddrRow &b) { return a.Addr == b.Addr && a.Index == b.Index; };
    if (!std::equal(addrs.begin(), addrs.end(), FAddresses.begin(), FAddresses.end(), same)) {
        FAddresses = std::move(addrs);
        FAddressOf.clear();
        FAddressOf.reserve(FAddresses.size());
        for (const TIpAddrRow &row : FAddresses)
            FAddressOf.emplace(row.Index, row.Addr); // keeps the first in sorted order
    }
    // Containers come and go for weeks: forget the texts of links long gone.
    if (FTexts.size() > 2 * FIfTables.Rows.size() + 16) {
        std::unordered_map<uint32_t, TRowTexts> kept;
        for (const TIfRow &row : FIfTables.Rows)
            if (const auto it = FTexts.find(row.Index); it != FTexts.end())
                kept.insert(*it);
        FTexts.swap(kept);
    }
    return readIfTable && readAddresses;
}

bool TLanMonitor::FindInterfaceAddress(uint32_t ifIndex, uint32_t &address) const
{
    const auto it = FAddressOf.find(ifIndex);
    if (it == FAddressOf.end())
        return false;
    address = it->second;
    return true;
}

const TLanMonitor::TRowTexts &TLanMonitor::TextsOf(const TIfRow &row) const
{
    const auto [it, added] = FTexts.try_emplace(row.Index);
    TRowTexts &texts = it->second;
    if (added || texts.Descr != row.Descr) {
        texts.Descr = row.Descr;
        texts.Description = QString::fromLocal8Bit(row.Descr.c_str());
    }
    if (added || texts.Type != row.Type) {
        texts.Type = row.Type;
        texts.TypeName = IfTypeToStr(row.Type);
    }
    if (added || texts.Speed != row.Speed) {
        texts.Speed = row.Speed;
        texts.SpeedText = SpeedToStr(row.Speed);
    }
    if (added || texts.PhysAddrLen != row.PhysAddrLen
        || std::memcmp(texts.PhysAddr, row.PhysAddr, sizeof texts.PhysAddr) != 0) {
        texts.PhysAddrLen = row.PhysAddrLen;
        std::memcpy(texts.PhysAddr, row.PhysAddr, sizeof texts.PhysAddr);
        texts.MacText = MacToStr(row.PhysAddr, row.PhysAddrLen);
    }
    return texts;
}

bool TLanMonitor::GetConnectionInfo(int index, TLanMonConnectionInfo &info) const
{
    if (index < 0 || index >= GetCount())
        return false;
    const TIfRow &row = FIfTables.Rows[static_cast<size_t>(index)];
    uint32_t address = 0;
    if (!FindInterfaceAddress(row.Index, address))
        return false;
    const TRowTexts &texts = TextsOf(row);
    info.TypeName = texts.TypeName;
    info.Description = texts.Description;
    info.SpeedText = texts.SpeedText;
    info.InErrors = static_cast<uint32_t>(row.InErrors);
    info.Address = address;
    info.MacText = texts.MacText;
    info.Mtu = row.Mtu;
    info.OutErrors = static_cast<uint32_t>(row.OutErrors);
    info.OutPackets = static_cast<uint32_t>(row.OutUcastPkts + row.OutNUcastPkts);
    info.InPackets = static_cast<uint32_t>(row.InUcastPkts + row.InNUcastPkts);
    info.InOctets = static_cast<int64_t>(row.InOctets);
    info.OutOctets = static_cast<int64_t>(row.OutOctets);
    info.IfIndex = row.Index;
    return true;
}

QString IpToStr(uint32_t address)
{
    QString s;
    for (int i = 0; i < 4; ++i) {
        s += QString::number(address & 0xFF);
        if (i < 3)
            s += QLatin1Char('.');
        address >>= 8;
    }
    return s;
}

QString MacToStr(const uint8_t (&addr)[8], uint32_t length)
{
    if (length == 0)
        return QStringLiteral("00-00-00-00-00-00");
    if (length > 8)
        length = 8;
    QString s;
    for (uint32_t i = 0; i < length; ++i) {
        if (i)
            s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(addr[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

QString IfTypeToStr(uint32_t type)
{
    switch (type) {
    case IF_TYPE_ETHERNET_CSMACD: return QStringLiteral("Ethernet");
    case IF_TYPE_ISO88025_TOKENRING: return QStringLiteral("TokenRing");
    case IF_TYPE_FDDI: return QStringLiteral("FDDI");
    case IF_TYPE_PPP: return QStringLiteral("PPP");
    case IF_TYPE_SOFTWARE_LOOPBACK: return QStringLiteral("Loopback");
    case IF_TYPE_SLIP: return QStringLiteral("SLIP");
    default: return QStringLiteral("другой");
    }
}

QString SpeedToStr(uint64_t speed)
{
    // Bits per second, shown in steps of 1024 like a byte count.
    return FormatSize(true, static_cast<int64_t>(speed)) + QStringLiteral("/sec");
}

namespace {

// Digits stay ASCII in every locale, as in "1023 b" and the durations beside
// them; only the decimal separator is the user's (QLocale::toString would
// write Arabic-Indic digits for ar_EG or fa_IR).
QString TwoDecimals(double value)
{
    QString text = QString::number(value, 'f', 2);
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    if (point >= 0)
        text.replace(point, 1, QLocale().decimalPoint());
    return text;
}

// The mark right after the hours of the user's short time format; a colon
// where the hours are followed by a space or quoted text ("HH 'h' mm").
QString TimeSeparator()
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && format[i] != QLatin1Char('h') && format[i] != QLatin1Char('H'))
        ++i;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    if (i < format.size() && !format[i].isLetterOrNumber() && !format[i].isSpace() && format[i] != QLatin1Char('\''))
        return QString(format[i]);
    return QStringLiteral(":");
}

} // namespace

QString FormatSize(bool allowGb, int64_t count)
{
    if (count < 1024)
        return QString::number(count) + QStringLiteral(" b");
    if (count < 1048576)
        return TwoDecimals(double(count) / 1024.0) + QStringLiteral(" Kb");
    if (count >= 1073741824 && allowGb)
        return TwoDecimals(double(count) / 1073741824.0) + QStringLiteral(" Gb");
    return TwoDecimals(double(count) / 1048576.0) + QStringLiteral(" Mb");
}

QString DurationToStr(double seconds)
{
    // Online time from a damaged or crafted file may be negative or no number
    // at all: that is no time online, not the complement of a day.
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 0;
    const double fraction = seconds / 86400.0;
    const double dayPart = fraction - std::floor(fraction);
    int64_t ms = std::llround(dayPart * 86400000.0) % 86400000;
    if (ms < 0)
        ms += 86400000;
    const int64_t totalSeconds = ms / 1000;
    const QString sep = TimeSeparator();
    const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(totalSeconds / 3600) + sep + two(totalSeconds / 60 % 60) + sep + two(totalSeconds % 60);
}

QString HoursToStr(double seconds)
{
    // A total of many days' records can pass a day many times over; none of
    // it is dropped. Nothing sums to more than 2^53 ms, where whole
    // milliseconds stop being exact.
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds > 9e12)
        seconds = 0;
    const int64_t totalSeconds = std::llround(seconds * 1000.0) / 1000;
    const QString sep = TimeSeparator();
    const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(totalSeconds / 3600) + sep + two(totalSeconds / 60 % 60) + sep + two(totalSeconds % 60);
}

QString MonthCaption(double dateTime)
{
    const QDate date = DateOfDayNumber(static_cast<int64_t>(std::floor(dateTime)));
    return QString::number(date.year()) + QLatin1Char(' ') + MonthNames[date.month()];
}

} // namespace kelvora
