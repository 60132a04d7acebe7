#!/usr/bin/env python3
"""Writes a small statistics database: a few records in two past months.

    write_fixture_db.py OUT.db
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
from kelvora_db import Record, write  # noqa: E402


def main():
    today = datetime.date.today()
    first = today.replace(day=1)
    last_month = (first - datetime.timedelta(days=1)).replace(day=12)
    two_back = (last_month.replace(day=1) - datetime.timedelta(days=1)).replace(day=20)
    write(sys.argv[1], [
        Record('192.0.2.10', two_back, 5400.0, 250000, 0, 734003200, 52428800,
               [1000 * (i % 17) for i in range(60)]),
        Record('192.0.2.10', last_month, 3600.0, 120000, 0, 104857600, 2097152,
               [500, 1500, 120000, 800]),
        Record('198.51.100.7', last_month, 1800.0, 64000, 0, 52428800, 1048576,
               [64000, 1000]),
    ])


if __name__ == '__main__':
    main()
