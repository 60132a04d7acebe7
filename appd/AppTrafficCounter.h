#pragma once

#include "appd/AppTotals.h"

#include <memory>
#include <string>
#include <vector>

struct app_traffic_bpf;

namespace kelvora::appd {

// The kernel programs, loaded and attached at the root of the cgroup v2
// hierarchy for as long as the object lives. They are attached through BPF
// links, which the kernel attaches with BPF_F_ALLOW_MULTI semantics: other
// programs at the root (systemd's, another copy's) keep running beside
// them, and the links go with the process however it ends, so that a
// killed service leaves nothing attached.
class TAppTrafficCounter {
public:
    // nullptr with the reason in error.
    static std::unique_ptr<TAppTrafficCounter> Attach(const std::string &cgroupRoot, std::string &error);
    ~TAppTrafficCounter();
    TAppTrafficCounter(const TAppTrafficCounter &) = delete;
    TAppTrafficCounter &operator=(const TAppTrafficCounter &) = delete;

    // Every key's counts, summed over the CPUs, and each user's overflow
    // count as a key of its own (KELVORA_KEY_OVERFLOW).
    bool Read(std::vector<TKeyCounts> &counts, std::string &error) const;
    // Removes keys from the maps; returns those removed. A packet counted
    // between the last read and the removal is lost, so only keys that
    // have stopped counting are for this.
    std::vector<kelvora_app_key> Forget(const std::vector<kelvora_app_key> &keys) const;
    std::vector<uint32_t> ProgramIds() const;
    static size_t KeysMax();

private:
    TAppTrafficCounter() = default;

    app_traffic_bpf *FSkeleton = nullptr;
    int FCgroup = -1;
};

} // namespace kelvora::appd
