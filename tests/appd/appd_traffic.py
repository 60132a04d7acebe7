#!/usr/bin/env python3
"""Traffic of known sizes for the per-application accounting tests, and a
client of kelvora-appd's socket.

  sink-tcp PORT READY           accept connections, read each to its end
  sink-udp PORT READY           read datagrams
  tcp HOST PORT BYTES [--rate B/s] [--after FILE] [--ready FILE]
                                one connection: connect, (wait for FILE),
                                send BYTES, read to the end
  udp HOST PORT BYTES           datagrams of 1400 bytes
  ping HOST COUNT SIZE          ICMP echo requests on an ICMP datagram socket
  flood COUNT HOST PORT         COUNT short-lived UDP sockets, each from a
                                command name of its own, one datagram each
  query SOCKET                  the service's rows as JSON
"""
import ctypes
import json
import os
import socket
import struct
import sys
import threading
import time


def ready(path):
    if path:
        with open(path + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.rename(path + ".tmp", path)


def sink_tcp(port, ready_file):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", port))
    server.listen(64)
    ready(ready_file)

    def drain(conn):
        with conn:
            while conn.recv(1 << 16):
                pass

    while True:
        conn, _ = server.accept()
        threading.Thread(target=drain, args=(conn,), daemon=True).start()


def sink_udp(port, ready_file):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    server.bind(("0.0.0.0", port))
    ready(ready_file)
    while True:
        server.recv(1 << 16)


def wait_file(path, seconds=60):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            sys.exit("no " + path)
        time.sleep(0.02)


def tcp(host, port, size, rate=None, after=None, ready_file=None):
    conn = socket.create_connection((host, port), timeout=60)
    ready(ready_file)
    if after:
        wait_file(after)
    chunk = b"k" * 65536
    sent = 0
    start = time.monotonic()
    while sent < size:
        n = min(len(chunk), size - sent)
        conn.sendall(chunk[:n])
        sent += n
        if rate:
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
    conn.shutdown(socket.SHUT_WR)
    while conn.recv(65536):
        pass
    conn.close()


def udp(host, port, size):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    payload = b"u" * 1400
    sent = 0
    while sent < size:
        n = min(len(payload), size - sent)
        s.sendto(payload[:n], (host, port))
        sent += n
        # Paced a little, so that the peer's queue keeps up.
        if sent % (100 * 1400) == 0:
            time.sleep(0.005)
    s.close()


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def ping(host, count, size):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
    s.settimeout(5)
    payload = b"p" * size
    replies = 0
    for seq in range(count):
        header = struct.pack("!BBHHH", 8, 0, 0, 0, seq)
        packet = header[:2] + struct.pack("!H", checksum(header + payload)) + header[4:] + payload
        s.sendto(packet, (host, 0))
        try:
            s.recv(65536)
            replies += 1
        except socket.timeout:
            pass
    print(replies)


def flood(count, host, port):
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_NAME = 15
    for i in range(count):
        libc.prctl(PR_SET_NAME, ("f%d" % i).encode(), 0, 0, 0)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(b"x", (host, port))
        s.close()


def query(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall(b"read\n")
    data = b""
    while True:
        got = s.recv(1 << 16)
        if not got:
            break
        data += got
    lines = data.decode().split("\n")
    head = lines[0].split(" ")
    assert head[:2] == ["kelvora-appd", "1"], lines[0]
    assert lines[-2:] == ["end", ""], lines[-2:]
    rows = []
    for line in lines[1:-2]:
        uid, received, sent, app, cgroup = line.split("\t")
        rows.append({"uid": int(uid), "received": int(received), "sent": int(sent), "app": app, "cgroup": cgroup})
    json.dump({"instance": head[2], "rows": rows}, sys.stdout)
    print()


def main():
    args = sys.argv[1:]
    what = args.pop(0)
    options = {}
    for name in ("--rate", "--after", "--ready"):
        if name in args:
            i = args.index(name)
            options[name[2:]] = args[i + 1]
            del args[i:i + 2]
    if what == "sink-tcp":
        sink_tcp(int(args[0]), args[1])
    elif what == "sink-udp":
        sink_udp(int(args[0]), args[1])
    elif what == "tcp":
        tcp(args[0], int(args[1]), int(args[2]), float(options["rate"]) if "rate" in options else None,
            options.get("after"), options.get("ready"))
    elif what == "udp":
        udp(args[0], int(args[1]), int(args[2]))
    elif what == "ping":
        ping(args[0], int(args[1]), int(args[2]))
    elif what == "flood":
        flood(int(args[0]), args[1], int(args[2]))
    elif what == "query":
        query(args[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
