#!/usr/bin/env python3
"""The program's statistics database, for the tests and scripts that write
or read one.

Little-endian throughout: an int32 record count, then per record

    IP        uint32   the address, first octet in the lowest byte
    Date      int32    day number: days since 1899-12-30
    Duration  double   online seconds
    MaxSpeed  int32    bytes per second
    MinSpeed  int32    bytes per second
    Received  int64    bytes
    Sent      int64    bytes
    count     int32    samples that follow; none when 0 or below
    samples   int32    each: receive speeds in bytes per second, oldest first

As a command, on a database file:

    kelvora_db.py count DB        the number of records
    kelvora_db.py totals DB IP    "received sent" of the address over all its records
    kelvora_db.py today DB IP     "received sent duration samples" of the
                                  address's first record of today, or nothing
"""
import dataclasses
import datetime
import ipaddress
import struct
import sys

DAY0 = datetime.date(1899, 12, 30)
COUNT = struct.Struct('<i')
FIXED = struct.Struct('<Iidiiqqi')  # a record up to its sample count: 44 bytes
SAMPLE = struct.Struct('<i')


def day_number(date):
    """The day number of a datetime.date."""
    return (date - DAY0).days


def today():
    return day_number(datetime.date.today())


def ip_value(dotted):
    """The stored form of a dotted address."""
    return int.from_bytes(ipaddress.IPv4Address(dotted).packed, 'little')


def ip_text(value):
    return str(ipaddress.IPv4Address(value.to_bytes(4, 'little')))


@dataclasses.dataclass
class Record:
    """One address on one day. ip and date may be given as a dotted address
    and a datetime.date."""
    ip: int
    date: int
    duration: float = 0.0
    max_speed: int = 0
    min_speed: int = 0
    received: int = 0
    sent: int = 0
    samples: list = dataclasses.field(default_factory=list)

    def __post_init__(self):
        if isinstance(self.ip, str):
            self.ip = ip_value(self.ip)
        if isinstance(self.date, datetime.date):
            self.date = day_number(self.date)


def pack(records):
    out = [COUNT.pack(len(records))]
    for r in records:
        out.append(FIXED.pack(r.ip, r.date, r.duration, r.max_speed, r.min_speed,
                              r.received, r.sent, len(r.samples)))
        out.append(struct.pack('<%di' % len(r.samples), *r.samples))
    return b''.join(out)


def unpack(data):
    """The records of a whole file; ValueError when it is cut short."""
    try:
        (n,) = COUNT.unpack_from(data, 0)
        pos = COUNT.size
        records = []
        for _ in range(max(n, 0)):
            ip, date, duration, max_speed, min_speed, received, sent, m = FIXED.unpack_from(data, pos)
            pos += FIXED.size
            m = max(m, 0)
            samples = list(struct.unpack_from('<%di' % m, data, pos))
            pos += SAMPLE.size * m
            records.append(Record(ip, date, duration, max_speed, min_speed, received, sent, samples))
        return records
    except struct.error as e:
        raise ValueError(f'the database is cut short: {e}') from None


def read(path):
    with open(path, 'rb') as f:
        return unpack(f.read())


def write(path, records):
    with open(path, 'wb') as f:
        f.write(pack(records))


def main(argv):
    command, path = argv[1], argv[2]
    records = read(path)
    if command == 'count':
        print(len(records))
    elif command == 'totals':
        ip = ip_value(argv[3])
        mine = [r for r in records if r.ip == ip]
        print(sum(r.received for r in mine), sum(r.sent for r in mine))
    elif command == 'today':
        ip, day = ip_value(argv[3]), today()
        for r in records:
            if r.ip == ip and r.date == day:
                print(r.received, r.sent, r.duration, len(r.samples))
                break
    else:
        sys.exit(f'unknown command {command}')


if __name__ == '__main__':
    main(sys.argv)
