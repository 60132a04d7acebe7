#!/usr/bin/env python3
"""Records the link, address and route tables of small hosts, each in a
network namespace of its own, for the tests of the links' roles: one file per
host, roles_NAME.bin, holding the kernel's dump messages one after another.
Run as root from this folder:  python3 record_roles.py"""
import socket
import struct
import subprocess

NLM_F_REQUEST, NLM_F_DUMP = 1, 0x300
RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE = 18, 22, 26
IFLA_EXT_MASK = 29

HOSTS = {
    # A default route in the main table; a veth to a container beside it.
    "main_default": """
        ip link add up0 type veth peer name isp0
        ip addr add 10.1.0.2/24 dev up0
        ip link add ct0 type veth peer name ctp0
        ip addr add 10.2.0.1/24 dev ct0
        ip link set up0 up; ip link set isp0 up; ip link set ct0 up; ip link set ctp0 up
        ip route add default via 10.1.0.1 dev up0""",
    # Everything through a tunnel in a table of its own and a rule, as
    # wg-quick sets up (here through a tun device: the kernel may lack
    # wireguard);
    # a second link whose only default route is in another table.
    "table_rule": """
        ip link add up0 type veth peer name isp0
        ip addr add 10.1.0.2/24 dev up0
        ip link add up1 type veth peer name isp1
        ip addr add 10.3.0.2/24 dev up1
        ip link set up0 up; ip link set isp0 up; ip link set up1 up; ip link set isp1 up
        ip route add default via 10.1.0.1 dev up0
        ip tuntap add dev wg0 mode tun
        ip addr add 10.8.0.2/24 dev wg0
        ip link set wg0 up
        ip route add default dev wg0 table 51820
        ip rule add not fwmark 51820 table 51820
        ip route add default via 10.3.0.1 dev up1 table 100
        ip rule add from 10.3.0.2 table 100""",
    # OpenVPN's redirect-gateway def1: both halves of the address space
    # through tun0, the server's own address through the uplink.
    "redirect_gateway": """
        ip link add up0 type veth peer name isp0
        ip addr add 10.1.0.2/24 dev up0
        ip link set up0 up; ip link set isp0 up
        ip route add default via 10.1.0.1 dev up0
        ip tuntap add dev tun0 mode tun
        ip addr add 10.8.0.6/24 dev tun0
        ip link set tun0 up
        ip route add 10.1.0.1/32 via 10.1.0.1 dev up0
        ip route add 0.0.0.0/1 dev tun0
        ip route add 128.0.0.0/1 dev tun0
        ip tuntap add dev tap0 mode tap
        ip addr add 10.4.0.1/24 dev tap0
        ip link set tap0 up""",
    # The uplink's port in a bridge that holds the address and the default
    # route; a second bridge leads only to containers; an overlay (vxlan)
    # to other hosts goes over the uplink.
    "bridge_uplink": """
        ip link add br0 type bridge
        ip link add eth0 type veth peer name isp0
        ip link set eth0 master br0
        ip addr add 10.1.0.2/24 dev br0
        ip link add docker0 type bridge
        ip link add vethc type veth peer name vethcp
        ip link set vethc master docker0
        ip addr add 172.17.0.1/16 dev docker0
        ip link add vx0 type vxlan id 5 dstport 4789 local 10.1.0.2 remote 10.1.0.9
        ip addr add 10.5.0.1/24 dev vx0
        for l in br0 eth0 isp0 docker0 vethc vethcp vx0; do ip link set $l up; done
        ip route add default via 10.1.0.1 dev br0""",
    # Wired and wireless at once: two default routes of different metrics.
    "two_uplinks": """
        ip link add up0 type veth peer name isp0
        ip addr add 10.1.0.2/24 dev up0
        ip link add up1 type veth peer name isp1
        ip addr add 10.3.0.2/24 dev up1
        ip link set up0 up; ip link set isp0 up; ip link set up1 up; ip link set isp1 up
        ip route add default via 10.1.0.1 dev up0 metric 100
        ip route add default via 10.3.0.1 dev up1 metric 600""",
    # A host of local links only.
    "no_default": """
        ip link add up0 type veth peer name isp0
        ip addr add 10.1.0.2/24 dev up0
        ip link add br0 type bridge
        ip addr add 10.2.0.1/24 dev br0
        ip link set up0 up; ip link set isp0 up; ip link set br0 up""",
}


def attr(kind, payload):
    length = 4 + len(payload)
    return struct.pack("=HH", length, kind) + payload + b"\0" * ((4 - length % 4) % 4)


def dump(sock, kind, body, seq):
    sock.send(struct.pack("=IHHII", 16 + len(body), kind, NLM_F_REQUEST | NLM_F_DUMP, seq, 0) + body)
    out = b""
    while True:
        data = sock.recv(65536)
        offset = 0
        while offset < len(data):
            length, mtype = struct.unpack_from("=IH", data, offset)
            if mtype in (2, 3):
                return out
            out += data[offset:offset + length] + b"\0" * ((4 - length % 4) % 4)
            offset += (length + 3) & ~3


def record(name, commands):
    ns = f"rec-{name}"
    subprocess.run(["ip", "netns", "add", ns], check=True)
    try:
        subprocess.run(["ip", "netns", "exec", ns, "sh", "-ec", "ip link set lo up\n" + commands], check=True)
        script = f"""
import sys; sys.path.insert(0, '.')
from record_roles import dump_here
dump_here('roles_{name}.bin')
"""
        subprocess.run(["ip", "netns", "exec", ns, "python3", "-c", script], check=True)
    finally:
        subprocess.run(["ip", "netns", "del", ns], check=True)


def dump_here(file_name):
    sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)
    sock.bind((0, 0))
    data = dump(sock, RTM_GETLINK, struct.pack("=BxHiII", 0, 0, 0, 0, 0) + attr(IFLA_EXT_MASK, struct.pack("=I", 0)), 1)
    data += dump(sock, RTM_GETADDR, struct.pack("=BBBBI", socket.AF_INET, 0, 0, 0, 0), 2)
    data += dump(sock, RTM_GETROUTE, struct.pack("=BBBBBBBBI", socket.AF_INET, 0, 0, 0, 0, 0, 0, 0, 0), 3)
    with open(file_name, "wb") as f:
        f.write(data)
    print(f"{file_name}: {len(data)} bytes")


if __name__ == "__main__":
    for host, commands in HOSTS.items():
        record(host, commands)
