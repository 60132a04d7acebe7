#!/usr/bin/env python3
"""Writes a small statistics database in the program's file format:
little-endian int32 count, then per record IP (first octet first), Date
(days from 1899-12-30), Duration (double), MaxSpeed, MinSpeed (int32),
Received, Sent (int64), sample count and samples (int32 each).

    write_fixture_db.py OUT.db            a few records in two past months
"""
import datetime
import ipaddress
import struct
import sys

DAY0 = datetime.date(1899, 12, 30)


def day_number(d):
    return (d - DAY0).days


def record(ip, day, duration, max_speed, received, sent, samples):
    return (ipaddress.IPv4Address(ip).packed
            + struct.pack('<idiiqqi', day, duration, max_speed, 0, received, sent, len(samples))
            + b''.join(struct.pack('<i', s) for s in samples))


def main():
    today = datetime.date.today()
    first = today.replace(day=1)
    last_month = (first - datetime.timedelta(days=1)).replace(day=12)
    two_back = (last_month.replace(day=1) - datetime.timedelta(days=1)).replace(day=20)
    rows = [
        record('192.0.2.10', day_number(two_back), 5400.0, 250000, 734003200, 52428800,
               [1000 * (i % 17) for i in range(60)]),
        record('192.0.2.10', day_number(last_month), 3600.0, 120000, 104857600, 2097152,
               [500, 1500, 120000, 800]),
        record('198.51.100.7', day_number(last_month), 1800.0, 64000, 52428800, 1048576,
               [64000, 1000]),
    ]
    with open(sys.argv[1], 'wb') as f:
        f.write(struct.pack('<i', len(rows)) + b''.join(rows))


if __name__ == '__main__':
    main()
