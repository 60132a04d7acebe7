// SPDX-License-Identifier: GPL-2.0
/* Per-application traffic: a socket is tagged with its owner when it is
 * made, and every IP packet it sends or receives is added to the owner's
 * counts. Only the UAPI context structures are read, so the programs need
 * no vmlinux.h and load on any kernel with cgroup v2 BPF and socket storage.
 * Every program lets every packet and socket through: they only count. */
#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_endian.h>

#include "appd/bpf/AppTrafficRecords.h"

char LICENSE[] SEC("license") = "GPL";

struct {
    __uint(type, BPF_MAP_TYPE_SK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, int);
    __type(value, struct kelvora_sock_owner);
} sock_owners SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
    __uint(max_entries, KELVORA_APP_KEYS_MAX);
    __type(key, struct kelvora_app_key);
    __type(value, struct kelvora_app_bytes);
} app_bytes SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_HASH);
    __uint(max_entries, KELVORA_USERS_MAX);
    __type(key, __u32);
    __type(value, struct kelvora_app_bytes);
} user_overflow SEC(".maps");

static __always_inline struct kelvora_app_bytes *counts_of(void *map, const void *key)
{
    struct kelvora_app_bytes *bytes = bpf_map_lookup_elem(map, key);
    if (bytes)
        return bytes;
    struct kelvora_app_bytes zero = {};
    /* Fails when the map is full, or when another CPU has just made it. */
    bpf_map_update_elem(map, key, &zero, BPF_NOEXIST);
    return bpf_map_lookup_elem(map, key);
}

SEC("cgroup/sock_create")
int tag_socket(struct bpf_sock *sk)
{
    struct kelvora_sock_owner *owner = bpf_sk_storage_get(&sock_owners, sk, 0, BPF_SK_STORAGE_GET_F_CREATE);
    if (owner) {
        owner->uid = (__u32)bpf_get_current_uid_gid();
        owner->pid = (__u32)(bpf_get_current_pid_tgid() >> 32);
        owner->cgroup_id = bpf_get_current_cgroup_id();
        bpf_get_current_comm(owner->comm, sizeof owner->comm);
    }
    return 1;
}

/* The bytes a segmentation-offload packet takes on the wire: each segment
 * carries the headers again. */
static __always_inline __u64 wire_length(struct __sk_buff *skb)
{
    __u64 len = skb->len;
    __u32 segs = skb->gso_segs;
    if (segs <= 1)
        return len;
    __u32 headers = 0;
    __u8 first;
    __u8 protocol;
    if (skb->protocol == bpf_htons(ETH_P_IP)) {
        if (bpf_skb_load_bytes(skb, 0, &first, 1) || bpf_skb_load_bytes(skb, 9, &protocol, 1))
            return len;
        headers = (first & 0x0f) * 4;
    } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
        if (bpf_skb_load_bytes(skb, 6, &protocol, 1))
            return len;
        headers = 40;
    } else {
        return len;
    }
    if (protocol == IPPROTO_TCP) {
        __u8 offset;
        if (bpf_skb_load_bytes(skb, (headers & 0xff) + 12, &offset, 1))
            return len;
        headers += (offset >> 4) * 4;
    } else if (protocol == IPPROTO_UDP) {
        headers += 8;
    }
    return len + (__u64)(segs - 1) * headers;
}

static __always_inline void count_packet(struct __sk_buff *skb, int egress)
{
    struct bpf_sock *sk = skb->sk;
    if (!sk)
        return;
    /* Request and time-wait sockets (a listener's SYN-ACK, the last ACK
     * after a close) belong to no process; their few bytes go uncounted. */
    sk = bpf_sk_fullsock(sk);
    if (!sk)
        return;
    struct kelvora_app_key key = {};
    struct kelvora_sock_owner *owner = bpf_sk_storage_get(&sock_owners, sk, 0, 0);
    if (owner) {
        key.uid = owner->uid;
        key.tagged = KELVORA_KEY_TAGGED;
        key.cgroup_id = owner->cgroup_id;
        __builtin_memcpy(key.comm, owner->comm, sizeof key.comm);
    } else {
        /* Made before the programs were attached: its owner's command is not
         * known, its cgroup and user are. */
        key.uid = bpf_get_socket_uid(skb);
        key.cgroup_id = bpf_skb_cgroup_id(skb);
    }
    __u64 len = wire_length(skb);
    struct kelvora_app_bytes *bytes = counts_of(&app_bytes, &key);
    if (!bytes)
        bytes = counts_of(&user_overflow, &key.uid);
    if (!bytes)
        return;
    /* A per-CPU value: no other CPU writes it. */
    if (egress) {
        bytes->sent += len;
        bytes->sent_packets += 1;
    } else {
        bytes->received += len;
        bytes->received_packets += 1;
    }
}

SEC("cgroup_skb/ingress")
int count_ingress(struct __sk_buff *skb)
{
    count_packet(skb, 0);
    return 1;
}

SEC("cgroup_skb/egress")
int count_egress(struct __sk_buff *skb)
{
    count_packet(skb, 1);
    return 1;
}
