#include "IcmpSocket.h"

#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvora {

namespace {
const char kOpenFailed[] = "Не удалось открыть ICMP-сокет";
}

TResult<TIcmpSocket> OpenIcmpSocket()
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int datagramError = errno;
    if (s >= 0) {
        const int on = 1;
        if (setsockopt(s, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
            const int error = errno;
            close(s);
            return TOsError::FromErrno(error, kOpenFailed);
        }
        return TIcmpSocket{s, false};
    }
    s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) {
        TOsError error = TOsError::FromErrno(datagramError, kOpenFailed);
        error.Reason += ". Трассировку разрешает настройка ядра net.ipv4.ping_group_range "
                        "(группа пользователя должна входить в её диапазон) "
                        "или возможность CAP_NET_RAW у программы";
        return error;
    }
    return TIcmpSocket{s, true};
}

uint16_t NextRawIcmpId()
{
    static std::atomic<uint16_t> counter{0};
    return uint16_t(uint16_t(getpid()) * 40503u + counter.fetch_add(1) * 977u);
}

} // namespace kelvora
