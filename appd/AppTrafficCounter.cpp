/*
 * Loads the kernel's counting programs, attaches them to a cgroup directory and reads their maps.
 * Attach is the one way to get an object and returns it only when all its steps have worked, so
 * the other methods use FSkeleton without a check. Read makes one list from two maps, one keyed by
 * application and one by user, and marks the entries of the second with KELVORA_KEY_OVERFLOW.
 * Forget uses that mark to find the map a key came from.
 */
#include "appd/AppTrafficCounter.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <fcntl.h>
#include <unistd.h>

// The generated skeleton is C; its casts and initialisers are not for a
// C++ compiler's warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
#include "AppTraffic.skel.h"
#pragma GCC diagnostic pop

namespace kelvora::appd {

namespace {

// Takes an errno value or a libbpf result, which is the same number negated: 13 and -13 give the
// same text.
std::string ErrnoText(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error < 0 ? -error : error);
}

} // namespace

std::unique_ptr<TAppTrafficCounter> TAppTrafficCounter::Attach(const std::string &cgroupRoot, std::string &error)
{
    // From here on an early return destroys the half-built object, and the destructor gives back
    // just what was opened: a null skeleton and a descriptor of -1 are passed over.
    std::unique_ptr<TAppTrafficCounter> counter(new TAppTrafficCounter);
    counter->FCgroup = open(cgroupRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (counter->FCgroup < 0) {
        error = ErrnoText(("cannot open " + cgroupRoot).c_str(), errno);
        return nullptr;
    }
    counter->FSkeleton = app_traffic_bpf__open();
    if (!counter->FSkeleton) {
        error = ErrnoText("cannot open the BPF programs", errno);
        return nullptr;
    }
    if (const int result = app_traffic_bpf__load(counter->FSkeleton); result != 0) {
        error = ErrnoText("cannot load the BPF programs", result);
        return nullptr;
    }
    struct {
        bpf_program *Program;
        bpf_link **Link;
    } const attachments[] = {
        {counter->FSkeleton->progs.tag_socket, &counter->FSkeleton->links.tag_socket},
        {counter->FSkeleton->progs.count_ingress, &counter->FSkeleton->links.count_ingress},
        {counter->FSkeleton->progs.count_egress, &counter->FSkeleton->links.count_egress},
    };
    // Each link goes into the skeleton as soon as it exists, so that when a later program cannot
    // be attached, destroying the skeleton detaches the earlier ones.
    for (const auto &attachment : attachments) {
        bpf_link *link = bpf_program__attach_cgroup(attachment.Program, counter->FCgroup);
        if (!link) {
            error = ErrnoText(
                ("cannot attach " + std::string(bpf_program__name(attachment.Program)) + " to " + cgroupRoot).c_str(),
                errno);
            return nullptr;
        }
        *attachment.Link = link;
    }
    return counter;
}

TAppTrafficCounter::~TAppTrafficCounter()
{
    // Destroying the skeleton destroys its links: the programs detach.
    if (FSkeleton)
        app_traffic_bpf__destroy(FSkeleton);
    if (FCgroup >= 0)
        close(FCgroup);
}

size_t TAppTrafficCounter::KeysMax()
{
    return KELVORA_APP_KEYS_MAX;
}

std::vector<uint32_t> TAppTrafficCounter::ProgramIds() const
{
    std::vector<uint32_t> ids;
    for (bpf_program *program :
         {FSkeleton->progs.tag_socket, FSkeleton->progs.count_ingress, FSkeleton->progs.count_egress}) {
        bpf_prog_info info{};
        __u32 size = sizeof info;
        if (bpf_obj_get_info_by_fd(bpf_program__fd(program), &info, &size) == 0)
            ids.push_back(info.id);
    }
    return ids;
}

namespace {

kelvora_app_bytes SumOverCpus(const std::vector<kelvora_app_bytes> &perCpu)
{
    kelvora_app_bytes sum{};
    for (const kelvora_app_bytes &bytes : perCpu) {
        sum.received += bytes.received;
        sum.sent += bytes.sent;
        sum.received_packets += bytes.received_packets;
        sum.sent_packets += bytes.sent_packets;
    }
    return sum;
}

// Every key of a hash map with its value. A key removed while the walk is
// at it sends get_next_key back to the first key: the walk is bounded, and
// a key seen twice is taken once.
template <typename TKey, typename TUse>
bool WalkMap(int map, size_t maxEntries, std::vector<kelvora_app_bytes> &perCpu, TUse use, std::string &error)
{
    TKey key{};
    TKey next{};
    const TKey *previous = nullptr;
    std::unordered_set<std::string> seen;
    // With maxEntries 4 the loop asks for at most 9 keys, which leaves room for a restart. A walk
    // that reaches the bound still succeeds, with the keys it has.
    for (size_t walked = 0; walked <= maxEntries * 2; ++walked) {
        if (bpf_map_get_next_key(map, previous, &next) != 0) {
            if (errno == ENOENT)
                return true;
            error = ErrnoText("cannot read the counts", errno);
            return false;
        }
        // The following call writes to next, so the key it starts from needs a place of its own.
        key = next;
        previous = &key;
        if (!seen.emplace(reinterpret_cast<const char *>(&key), sizeof key).second)
            continue;
        if (bpf_map_lookup_elem(map, &key, perCpu.data()) != 0)
            continue; // removed since
        use(key, SumOverCpus(perCpu));
    }
    return true;
}

} // namespace

bool TAppTrafficCounter::Read(std::vector<TKeyCounts> &counts, std::string &error) const
{
    counts.clear();
    const int cpus = libbpf_num_possible_cpus();
    if (cpus <= 0) {
        error = ErrnoText("cannot count the CPUs", cpus);
        return false;
    }
    // The kernel writes one value for each possible CPU, not just for those online, so a shorter
    // buffer would be overrun.
    std::vector<kelvora_app_bytes> perCpu(static_cast<size_t>(cpus));
    const auto app = [&counts](const kelvora_app_key &key, const kelvora_app_bytes &bytes) {
        counts.push_back(TKeyCounts{key, bytes});
    };
    const auto overflow = [&counts](const __u32 &uid, const kelvora_app_bytes &bytes) {
        TKeyCounts user;
        // Only uid and tagged are set. The other fields stay zero on every read, so TAppTotals
        // finds the same key again from one fold to the next.
        user.Key.uid = uid;
        user.Key.tagged = KELVORA_KEY_OVERFLOW;
        user.Bytes = bytes;
        counts.push_back(user);
    };
    // The second map is not read when the first fails, and counts can then hold part of the keys:
    // it is complete only for a Read that returned true.
    return WalkMap<kelvora_app_key>(bpf_map__fd(FSkeleton->maps.app_bytes), KELVORA_APP_KEYS_MAX, perCpu, app, error)
        && WalkMap<__u32>(bpf_map__fd(FSkeleton->maps.user_overflow), KELVORA_USERS_MAX, perCpu, overflow, error);
}

std::vector<kelvora_app_key> TAppTrafficCounter::Forget(const std::vector<kelvora_app_key> &keys) const
{
    std::vector<kelvora_app_key> removed;
    for (const kelvora_app_key &key : keys) {
        // The overflow map is keyed by the uid alone, the other map by the whole key.
        const int result = key.tagged == KELVORA_KEY_OVERFLOW
            ? bpf_map_delete_elem(bpf_map__fd(FSkeleton->maps.user_overflow), &key.uid)
            : bpf_map_delete_elem(bpf_map__fd(FSkeleton->maps.app_bytes), &key);
        // A key that could not be deleted is left out. Its kernel count goes on from where it was,
        // and forgetting it in TAppTotals would make the next fold add the whole count again.
        if (result == 0)
            removed.push_back(key);
    }
    return removed;
}

} // namespace kelvora::appd
