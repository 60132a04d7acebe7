#!/usr/bin/env python3
"""The metrics side of the tests: the text format as node_exporter and the
program write it, a Prometheus server's answers, and the metrics file against
the program's database.

As a command (what a script needs of it):

    prometheus_checks.py free-port              a loopback port nothing listens on now
    prometheus_checks.py get URL                the body of an HTTP GET
    prometheus_checks.py samples                the kelvora_* and node_textfile_scrape_error
                                                samples of the text on stdin (see samples)
    prometheus_checks.py query API QUERY        Prometheus's answer to a query of one number
    prometheus_checks.py agrees DB FILE [SLACK] fails, saying how, unless the file's counters
                                                are the database's sums (see agrees_with_database)
    prometheus_checks.py database-received DB   the received bytes of every address, summed
    prometheus_checks.py write-earlier-days DB  the database the metrics test starts from
"""
import collections
import datetime
import json
import re
import socket
import sys
import urllib.parse
import urllib.request

from kelvora_db import Record, ip_text, read, write

# The file names at most this many addresses; the rest are summed as "other".
MAX_ADDRESSES = 50
COUNTERS = ['kelvora_received_bytes_total', 'kelvora_sent_bytes_total', 'kelvora_online_seconds_total']


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def http_get(url):
    with urllib.request.urlopen(url, timeout=5) as r:
        return r.read().decode()


def number_text(v):
    """A number as Python prints it, so that "2.5e+04" and "25000" agree."""
    return str(int(v)) if v.is_integer() else repr(v)


SAMPLE_LINE = re.compile(r'^(kelvora_\w+|node_textfile_scrape_error)(\{[^}]*\})?\s+(\S+)$')


def samples(text):
    """The samples of the metrics named kelvora_* or node_textfile_scrape_error
    in a text exposition, a line each, sorted: `name{labels} value`."""
    rows = []
    for line in text.splitlines():
        m = SAMPLE_LINE.match(line.strip())
        if m:
            rows.append(f'{m.group(1)}{m.group(2) or ""} {number_text(float(m.group(3)))}')
    return '\n'.join(sorted(rows))


def prometheus_value(api, query):
    """Prometheus's answer to a query of one series, as number_text; ValueError
    when it answers with another number of series."""
    q = urllib.parse.quote(query)
    with urllib.request.urlopen(f'{api}/query?query={q}', timeout=5) as r:
        result = json.load(r)['data']['result']
    if len(result) != 1:
        raise ValueError(f'{len(result)} series')
    return number_text(float(result[0]['value'][1]))


def agrees_with_database(db, path, slack=0.0):
    """None when every address's all-time sums in the database are the
    counters in the metrics file: the same bytes, the same online seconds to
    the millisecond, or up to slack seconds more in the file. Past
    MAX_ADDRESSES addresses the file names that many and sums the rest under
    "other". Otherwise what differs."""
    want = collections.defaultdict(lambda: [0, 0, 0.0])
    for r in read(db):
        w = want[ip_text(r.ip)]
        w[0] += r.received
        w[1] += r.sent
        w[2] += r.duration
    got = collections.defaultdict(lambda: [None, None, None])
    sample = re.compile(r'^(\w+)\{address="([^"]*)"\}\s+(\S+)$')
    with open(path) as f:
        for line in f:
            m = sample.match(line.strip())
            if m and m.group(1) in COUNTERS:
                got[m.group(2)][COUNTERS.index(m.group(1))] = float(m.group(3))
    named = set(got) - {'other'}
    if not named <= set(want):
        return f'addresses not in the database: {sorted(named - set(want))}'
    if len(want) > MAX_ADDRESSES:
        if len(named) != MAX_ADDRESSES or 'other' not in got:
            return f'{len(want)} addresses: file names {len(named)}, other {"other" in got}'
        rest = [want[a] for a in want if a not in named]
        want = {a: want[a] for a in named}
        want['other'] = [sum(r[0] for r in rest), sum(r[1] for r in rest), sum(r[2] for r in rest)]
    elif set(got) != set(want):
        return f'addresses differ: file {sorted(got)}, database {sorted(want)}'
    for a, w in want.items():
        g = got[a]
        if g[0] != w[0] or g[1] != w[1] or g[2] is None or not -1e-3 <= g[2] - w[2] <= slack + 1e-3:
            return f'{a}: file {g}, database {w}'
    return None


def database_received(db):
    return sum(r.received for r in read(db))


def write_earlier_days(db):
    """Two earlier days of 10.205.0.1, one past 4 GiB, and a day each of more
    addresses than the file names."""
    def day(n):
        return datetime.date.today() - datetime.timedelta(days=n)
    write(db, [
        Record('10.205.0.1', day(40), duration=3600.25, max_speed=9000, min_speed=12,
               received=5_000_000_123, sent=77_000_001, samples=[12, 9000]),
        Record('10.205.7.7', day(3), duration=61.5, max_speed=300, min_speed=0, received=4321, sent=1234),
        Record('10.205.0.1', day(1), duration=120.0, max_speed=50, min_speed=50, received=1000, sent=2000,
               samples=[50]),
    ] + [Record(f'10.205.8.{i}', day(2), duration=60 + i / 4, received=10_000 + i, sent=i)
         for i in range(1, MAX_ADDRESSES + 3)])


def main(argv):
    command, args = argv[1], argv[2:]
    if command == 'free-port':
        print(free_port())
    elif command == 'get':
        sys.stdout.write(http_get(args[0]))
    elif command == 'samples':
        print(samples(sys.stdin.read()))
    elif command == 'query':
        try:
            print(prometheus_value(args[0], args[1]))
        except ValueError as e:
            sys.exit(str(e))
    elif command == 'agrees':
        differs = agrees_with_database(args[0], args[1], float(args[2]) if len(args) > 2 else 0.0)
        if differs:
            sys.exit(differs)
    elif command == 'database-received':
        print(database_received(args[0]))
    elif command == 'write-earlier-days':
        write_earlier_days(args[0])
    else:
        sys.exit(f'unknown command {command}')


if __name__ == '__main__':
    main(sys.argv)
