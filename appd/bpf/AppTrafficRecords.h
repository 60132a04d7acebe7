/* The records the kernel programs and the service share: the owner a socket
 * is tagged with when it is made, the key its packets are counted under and
 * the counts. Plain C with fixed-width UAPI types, read by clang for the BPF
 * target and by the service's C++ alike. */
#ifndef KELVORA_APP_TRAFFIC_RECORDS_H
#define KELVORA_APP_TRAFFIC_RECORDS_H

#include <linux/types.h>

#define KELVORA_COMM_LEN 16
/* Distinct (user, cgroup, command) keys kept at once. The map drops the
 * least recently counted key when it is full, so that a flood of short-lived
 * processes cannot grow it; the service folds each key it reads into its
 * own totals long before that. */
#define KELVORA_APP_KEYS_MAX 16384

struct kelvora_sock_owner {
    __u32 uid;
    __u32 pid;
    __u64 cgroup_id;
    char comm[KELVORA_COMM_LEN];
};

struct kelvora_app_key {
    __u32 uid;
    /* 1 when the socket was tagged at its creation, 0 when it was made
     * before the programs were attached and is known only by its cgroup. */
    __u32 tagged;
    __u64 cgroup_id;
    char comm[KELVORA_COMM_LEN];
};

struct kelvora_app_bytes {
    __u64 received;
    __u64 sent;
    __u64 received_packets;
    __u64 sent_packets;
};

#endif
