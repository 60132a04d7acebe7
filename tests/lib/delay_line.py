#!/usr/bin/env python3
"""A slow link for kernels without tc netem: relays every Ethernet frame
between two interfaces of its namespace, and holds those that arrive on the
second for a fixed time before they leave by the first, as a netem delay on
the far end's egress would.

usage: delay_line.py IF_NEAR IF_FAR DELAY_MS READY_FILE
READY_FILE is written once both interfaces are open.
"""
import heapq
import select
import socket
import sys
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4


def open_link(name):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((name, 0))
    return s


def main():
    near_name, far_name, delay_ms, ready_file = sys.argv[1:5]
    delay = float(delay_ms) / 1000
    near, far = open_link(near_name), open_link(far_name)
    with open(ready_file, "w") as f:
        f.write("ready\n")
    held = []  # (when it leaves, arrival number, frame)
    arrivals = 0
    while True:
        wait = max(0.0, held[0][0] - time.monotonic()) if held else None
        readable, _, _ = select.select([near, far], [], [], wait)
        for s in readable:
            frame, address = s.recvfrom(65536)
            if address[2] == PACKET_OUTGOING:  # our own sending, seen again
                continue
            if s is near:
                far.send(frame)
            else:
                heapq.heappush(held, (time.monotonic() + delay, arrivals, frame))
                arrivals += 1
        now = time.monotonic()
        while held and held[0][0] <= now:
            near.send(heapq.heappop(held)[2])


if __name__ == "__main__":
    main()
