#!/usr/bin/env python3
"""Records the kernel messages the interface-table tests read, one message
per file, from a network namespace of its own. Run as root from this folder:
    ip netns add rec && ip netns exec rec python3 record.py && ip netns del rec
The 192-byte counter block of kernels before 5.19 is made from the recorded
one by cutting it to that size, as those kernels send it."""
import socket
import struct
import subprocess
import time

NLM_F_REQUEST, NLM_F_ACK, NLM_F_DUMP = 1, 4, 0x300
RTM_NEWLINK, RTM_GETLINK, RTM_NEWADDR, RTM_GETADDR, RTM_GETSTATS = 16, 18, 20, 22, 94
RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR = 1, 5
GENL_ID_CTRL, CTRL_CMD_GETFAMILY, CTRL_ATTR_FAMILY_NAME, CTRL_ATTR_FAMILY_ID = 16, 3, 2, 1
ETHTOOL_MSG_LINKMODES_GET, ETHTOOL_A_LINKMODES_HEADER = 4, 1
ETHTOOL_A_HEADER_DEV_INDEX, ETHTOOL_A_HEADER_FLAGS = 1, 3
IFLA_EXT_MASK, IFLA_STATS_LINK_64 = 29, 1
SOL_NETLINK, NETLINK_ADD_MEMBERSHIP = 270, 1


def sh(command):
    subprocess.run(command, shell=True, check=True)


def attr(kind, payload):
    length = 4 + len(payload)
    return struct.pack("=HH", length, kind) + payload + b"\0" * ((4 - length % 4) % 4)


def request(sock, kind, flags, body, seq):
    sock.send(struct.pack("=IHHII", 16 + len(body), kind, flags, seq, 0) + body)
    messages = []
    while True:
        data = sock.recv(65536)
        offset = 0
        while offset < len(data):
            length, mtype = struct.unpack_from("=IH", data, offset)
            if mtype in (2, 3):  # NLMSG_ERROR, NLMSG_DONE
                return messages
            messages.append(data[offset:offset + length])
            offset += (length + 3) & ~3


def index_of(name):
    return int(open(f"/sys/class/net/{name}/ifindex").read())


def save(name, message):
    with open(name, "wb") as f:
        f.write(message)
    print(f"{name}: {len(message)} bytes")


def link_of(messages, index):
    return next(m for m in messages if struct.unpack_from("=i", m, 20)[0] == index)


def main():
    listener = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)
    listener.bind((0, 0))
    for group in (RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR):
        listener.setsockopt(SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, group)
    sh("ip link set lo up")
    sh("ip link add va type veth peer name vb")
    sh("ip link set va address 02:1a:2b:3c:4d:5e mtu 1400")
    sh("ip addr add 10.9.0.1/24 dev va")
    sh("ip link set va up && ip link set vb up")
    time.sleep(0.2)
    # Traffic, so that the counters are not all zero.
    sh("ping -c 3 -i 0.2 -b 10.9.0.255 -I va >/dev/null 2>&1 || true")
    va, vb, lo = index_of("va"), index_of("vb"), index_of("lo")

    route = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)
    route.bind((0, 0))
    links = request(route, RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP,
                    struct.pack("=BxHiII", 0, 0, 0, 0, 0) + attr(IFLA_EXT_MASK, struct.pack("=I", 0)), 1)
    save("link_veth_up.bin", link_of(links, va))
    save("link_loopback.bin", link_of(links, lo))
    addrs = request(route, RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, struct.pack("=BBBBI", socket.AF_INET, 0, 0, 0, 0), 2)
    save("address_veth.bin", next(m for m in addrs if struct.unpack_from("=I", m, 20)[0] == va))
    stats = request(route, RTM_GETSTATS, NLM_F_REQUEST | NLM_F_DUMP,
                    struct.pack("=BxHII", 0, 0, 0, 1 << (IFLA_STATS_LINK_64 - 1)), 3)
    veth_stats = next(m for m in stats if struct.unpack_from("=I", m, 20)[0] == va)
    save("stats_veth.bin", veth_stats)
    # The same message as a kernel before 5.19 sends it: a 192-byte block.
    header_and_fixed = 16 + 12
    block = veth_stats[header_and_fixed + 4:header_and_fixed + 4 + 192]
    body = struct.pack("=BxHII", 0, 0, va, 1 << (IFLA_STATS_LINK_64 - 1)) + attr(IFLA_STATS_LINK_64, block)
    old = bytearray(veth_stats[:16] + body)
    struct.pack_into("=I", old, 0, len(old))
    save("stats_veth_192.bin", bytes(old))

    genl = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)
    genl.bind((0, 0))
    family = request(genl, GENL_ID_CTRL, NLM_F_REQUEST | NLM_F_ACK,
                     struct.pack("=BBH", CTRL_CMD_GETFAMILY, 1, 0) + attr(CTRL_ATTR_FAMILY_NAME, b"ethtool\0"), 4)
    save("family_ethtool.bin", family[0])
    family_id = None
    offset = 20
    while offset < len(family[0]):
        length, kind = struct.unpack_from("=HH", family[0], offset)
        if kind == CTRL_ATTR_FAMILY_ID:
            family_id = struct.unpack_from("=H", family[0], offset + 4)[0]
        offset += (length + 3) & ~3
    header = attr(ETHTOOL_A_HEADER_DEV_INDEX, struct.pack("=I", va)) + attr(ETHTOOL_A_HEADER_FLAGS, struct.pack("=I", 1))
    modes = request(genl, family_id, NLM_F_REQUEST | NLM_F_ACK,
                    struct.pack("=BBH", ETHTOOL_MSG_LINKMODES_GET, 1, 0) + attr(ETHTOOL_A_LINKMODES_HEADER | 0x8000, header), 5)
    save("linkmodes_veth.bin", modes[0])

    # Announcements: the peer going down takes va's carrier, a bridge port's
    # own message, an address removed and the link removed.
    listener.setblocking(False)
    while True:
        try:
            listener.recv(65536)
        except BlockingIOError:
            break
    sh("ip link set vb down")
    sh("ip link add br0 type bridge && ip link set vb master br0")
    sh("ip addr del 10.9.0.1/24 dev va")
    sh("ip link del va")
    time.sleep(0.2)
    seen = []
    while True:
        try:
            data = listener.recv(65536)
        except BlockingIOError:
            break
        offset = 0
        while offset < len(data):
            length = struct.unpack_from("=I", data, offset)[0]
            seen.append(data[offset:offset + length])
            offset += (length + 3) & ~3
    def first(kind, family, index, test=lambda m: True):
        return next(m for m in seen if struct.unpack_from("=H", m, 4)[0] == kind and m[16] == family
                    and struct.unpack_from("=i" if kind in (16, 17) else "=I", m, 20)[0] == index and test(m))
    save("link_veth_no_carrier.bin", first(RTM_NEWLINK, 0, va))
    save("link_bridge_port.bin", first(RTM_NEWLINK, socket.AF_BRIDGE, vb))
    save("address_veth_removed.bin", first(RTM_NEWADDR + 1, socket.AF_INET, va))
    save("link_veth_removed.bin", first(RTM_NEWLINK + 1, 0, va))


main()
