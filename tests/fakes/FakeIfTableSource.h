#pragma once
// Fixed interface and address tables, and a clock that stands where a test
// puts it.

#include "platform/interfaces/Clock.h"
#include "platform/interfaces/IfTableSource.h"
#include "platform/interfaces/Ipv4Address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <optional>
#include <string>

namespace kelvora::testing {

inline uint32_t Ip(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr; // first octet in the lowest byte, as the table stores it
}

inline TIfRow Row(uint32_t index, const std::string &name, uint32_t type = IF_TYPE_ETHERNET_CSMACD)
{
    TIfRow r;
    r.Index = index;
    r.Descr = name;
    r.Type = type;
    r.Mtu = 1500;
    r.Speed = 100000000;
    r.PhysAddrLen = 6;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<uint8_t>(index)};
    std::memcpy(r.PhysAddr, mac, 6);
    return r;
}

class TFakeIfTableSource : public IIfTableSource {
public:
    std::vector<TIfRow> Links;
    std::vector<TIpAddrRow> Addresses; // kept sorted by the source, as the kernel layer does
    // The errno a read fails with; 0: it succeeds.
    int IfResult = 0;
    int AddrResult = 0;
    int IfReads = 0;
    int AddrReads = 0;

    TResult<std::vector<TIfRow>> ReadIfTable() override
    {
        ++IfReads;
        if (IfResult != 0)
            return TOsError::FromErrno(IfResult, "link dump");
        return Links;
    }
    TResult<std::vector<TIpAddrRow>> ReadIpAddrTable() override
    {
        ++AddrReads;
        if (AddrResult != 0)
            return TOsError::FromErrno(AddrResult, "address dump");
        std::vector<TIpAddrRow> rows = Addresses;
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TIpAddrRow &a, const TIpAddrRow &b) { return Ipv4DottedLess(a.Addr, b.Addr); });
        return rows;
    }
    void AddAddress(uint32_t index, const char *dotted) { Addresses.push_back({Ip(dotted), index}); }
};

class TFakeClock : public IClock {
public:
    uint32_t Tick = 1000;
    int32_t Day = 40863; // 16 November 2011
    uint32_t TickCount() const override { return Tick; }
    int32_t Today() const override { return Day; }
    std::optional<int32_t> Boot; // none: a boot of today
    int32_t BootDay() const override { return Boot.value_or(Day); }
    std::optional<int64_t> Wall; // none: the real time
    int64_t WallTimeMs() const override { return Wall ? *Wall : IClock::WallTimeMs(); }
};

} // namespace kelvora::testing
