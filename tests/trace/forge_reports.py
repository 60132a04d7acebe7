#!/usr/bin/env python3
"""A router's forged reports: for every ICMP echo request to TARGET that
arrives on IFACE with more than one hop to live, sends its sender at once a
"time exceeded" from FAKE_SOURCE that quotes the request word for word, but
for its destination, which reads FAKE_DEST. A trace that takes a report
without looking at the quoted destination lists FAKE_SOURCE as a hop.

With "reply" after READY_FILE it sends an echo reply from FAKE_SOURCE
instead, with the request's identifier, sequence number and data: a trace
that takes a reply without looking at who sent it has reached its target.

usage: forge_reports.py IFACE TARGET FAKE_DEST FAKE_SOURCE READY_FILE [reply]
"""
import socket
import struct
import sys

ETH_P_IP = 0x0800
PACKET_OUTGOING = 4


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def main():
    iface, target, fake_dest, fake_source, ready = sys.argv[1:6]
    reply = sys.argv[6:7] == ["reply"]
    target, fake_dest, fake_source = (socket.inet_aton(a) for a in (target, fake_dest, fake_source))
    listen = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_IP))
    listen.bind((iface, ETH_P_IP))
    send = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    open(ready, "w").close()
    while True:
        packet, address = listen.recvfrom(65535)
        if address[2] == PACKET_OUTGOING or len(packet) < 28:
            continue
        header = (packet[0] & 0x0F) * 4
        ttl, protocol = packet[8], packet[9]
        if protocol != 1 or packet[16:20] != target or packet[header] != 8 or ttl < 2:
            continue
        if reply:
            icmp = bytearray(b"\0\0\0\0" + packet[header + 4:])
            icmp[2:4] = struct.pack("!H", checksum(bytes(icmp)))
            outer = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0, 0, 64, 1, 0,
                                fake_source, packet[12:16])
            send.sendto(outer + bytes(icmp), (socket.inet_ntoa(packet[12:16]), 0))
            continue
        quoted = bytearray(packet[:header + 8])
        quoted[16:20] = fake_dest
        quoted[10:12] = b"\0\0"
        quoted[10:12] = struct.pack("!H", checksum(bytes(quoted[:header])))
        icmp = bytearray(struct.pack("!BBHI", 11, 0, 0, 0) + bytes(quoted))
        icmp[2:4] = struct.pack("!H", checksum(bytes(icmp)))
        outer = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0, 0, 64, 1, 0,
                            fake_source, packet[12:16])
        send.sendto(outer + bytes(icmp), (socket.inet_ntoa(packet[12:16]), 0))


main()
