// The floor of the CPU figures, run beside the program in its namespace:
// the stats-only dumps of TStatsDumpFloor every 500 ms until it is killed.
// With --iterations N it runs N of them back to back instead and prints the
// CPU time of one, in microseconds: the floor with warm caches, which a
// program woken every 500 ms never has. With --per-link first it runs the
// least poll instead (LeastPoll.h): a request per link with an address.

#include "bench/lanmon/LeastPoll.h"
#include "bench/lanmon/StatsDumpFloor.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double CpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

template <typename Floor> int Loop(long iterations);

} // namespace

int main(int argc, char **argv)
{
    long iterations = 0;
    const bool perLink = argc >= 2 && std::strcmp(argv[1], "--per-link") == 0;
    if (perLink) {
        --argc;
        ++argv;
    }
    if (argc == 3 && std::strcmp(argv[1], "--iterations") == 0)
        iterations = std::strtol(argv[2], nullptr, 10);
    if (argc != 1 && iterations <= 0) {
        std::fprintf(stderr, "usage: stats_dump_floor [--per-link] [--iterations N]\n");
        return 2;
    }
    if (perLink)
        return Loop<kelvora::bench::TLeastPoll>(iterations);
    return Loop<kelvora::bench::TStatsDumpFloor>(iterations);
}

namespace {

template <typename Floor> int Loop(long iterations)
{
    Floor floor;
    if (!floor.Opened()) {
        std::fprintf(stderr, "stats_dump_floor: netlink socket: %s\n", std::strerror(errno));
        return 1;
    }
    if (iterations > 0) {
        const double start = CpuMicroseconds();
        for (long i = 0; i < iterations; ++i)
            if (!floor.Run()) {
                std::fprintf(stderr, "stats_dump_floor: dump: %s\n", std::strerror(errno));
                return 1;
            }
        std::printf("%.1f\n", (CpuMicroseconds() - start) / double(iterations));
        return 0;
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

} // namespace
