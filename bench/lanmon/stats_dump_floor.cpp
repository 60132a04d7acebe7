// The floor of the CPU figures, run beside the program in its namespace:
// the stats-only dumps of TStatsDumpFloor every 500 ms until it is killed.

#include "StatsDumpFloor.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main()
{
    kelvora::bench::TStatsDumpFloor floor;
    if (!floor.Opened()) {
        std::fprintf(stderr, "stats_dump_floor: netlink socket: %s\n", std::strerror(errno));
        return 1;
    }
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        if (!floor.Run()) {
            std::fprintf(stderr, "stats_dump_floor: dump: %s\n", std::strerror(errno));
            return 1;
        }
        next.tv_nsec += 500 * 1000 * 1000;
        if (next.tv_nsec >= 1000 * 1000 * 1000) {
            next.tv_nsec -= 1000 * 1000 * 1000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}
