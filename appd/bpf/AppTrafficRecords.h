/* The records the kernel programs and the service share: the owner a socket
 * is tagged with when it is made, the key its packets are counted under and
 * the counts. Plain C with fixed-width UAPI types, read by clang for the BPF
 * target and by the service's C++ alike. */
#ifndef KELVORA_APP_TRAFFIC_RECORDS_H
#define KELVORA_APP_TRAFFIC_RECORDS_H

#include <linux/types.h>

#define KELVORA_COMM_LEN 16
/* Distinct (user, cgroup, command) keys kept at once. A full map takes no
 * new key: the packets of a key it has no room for are added to their
 * user's overflow count instead, so that a flood of short-lived processes
 * can neither grow the map nor push out counts the service has not read
 * yet (as a least-recently-used map would). The service removes the keys
 * that have stopped counting. */
#define KELVORA_APP_KEYS_MAX 16384
#define KELVORA_USERS_MAX 4096

/* kelvora_app_key.tagged */
#define KELVORA_KEY_UNTAGGED 0
#define KELVORA_KEY_TAGGED 1
/* A user's overflow count, as the service reads it back. */
#define KELVORA_KEY_OVERFLOW 2

struct kelvora_sock_owner {
    __u32 uid;
    __u32 pid;
    __u64 cgroup_id;
    char comm[KELVORA_COMM_LEN];
};

struct kelvora_app_key {
    __u32 uid;
    /* KELVORA_KEY_TAGGED when the socket was tagged at its creation,
     * KELVORA_KEY_UNTAGGED when it was made before the programs were
     * attached and is known only by its cgroup. */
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
