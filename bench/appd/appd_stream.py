#!/usr/bin/env python3
"""One TCP stream for a benchmark.

  sink PORT READY     accept one connection, read it to its end, print the
                      bytes and this process's CPU seconds
  send HOST PORT SECONDS
                      send for SECONDS, print the bytes and CPU seconds
"""
import os
import resource
import socket
import sys
import time


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def sink(port, ready):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", port))
    server.listen(1)
    with open(ready + ".tmp", "w"):
        pass
    os.rename(ready + ".tmp", ready)
    conn, _ = server.accept()
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    total = 0
    while True:
        n = conn.recv_into(view)
        if not n:
            break
        total += n
    print(total, "%.6f" % cpu())


def send(host, port, seconds):
    conn = socket.create_connection((host, port))
    chunk = b"b" * (1 << 20)
    total = 0
    end = time.monotonic() + seconds
    start = time.monotonic()
    while time.monotonic() < end:
        conn.sendall(chunk)
        total += len(chunk)
    elapsed = time.monotonic() - start
    conn.shutdown(socket.SHUT_WR)
    conn.recv(1)
    print(total, "%.6f" % cpu(), "%.6f" % elapsed)


if __name__ == "__main__":
    if sys.argv[1] == "sink":
        sink(int(sys.argv[2]), sys.argv[3])
    else:
        send(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
