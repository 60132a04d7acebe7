#!/usr/bin/env python3
"""Compares the history's report with the days' report of the same program.

history_sums.py days.json hours.json five.json: checks that every
address-day's hours add up to its record, that the 5-minute rows add up to
their hours, and that each day's hours come in order. Prints one line per
fault; exits 1 when there is one. "hours DAY" mode prints the day's hour
starts, one a line, for the caller to look at.
"""
import collections
import json
import sys


def load(name, key):
    with open(name) as f:
        return json.load(f)[key]


def main():
    if sys.argv[1] == "hours":
        for row in load(sys.argv[2], "hours"):
            if row["start"].startswith(sys.argv[3]):
                print(row["start"][11:], row["address"], row["received"], row["sent"])
        return 0
    days = load(sys.argv[1], "records")
    hours = load(sys.argv[2], "hours")
    five = load(sys.argv[3], "five_minutes")
    faults = []
    by_day = collections.defaultdict(lambda: [0, 0, 0.0])
    for row in hours:
        s = by_day[(row["start"][:10], row["address"])]
        s[0] += row["received"]
        s[1] += row["sent"]
        s[2] += row["online_seconds"]
    for rec in days:
        key = (rec["date"], rec["address"])
        got = by_day.pop(key, [0, 0, 0.0])
        if got[:2] != [rec["received"], rec["sent"]]:
            faults.append(f"{key}: hours {got[:2]}, day {rec['received']} {rec['sent']}")
        if abs(got[2] - rec["online_seconds"]) > 0.01:
            faults.append(f"{key}: hours online {got[2]}, day {rec['online_seconds']}")
    for key, got in by_day.items():
        faults.append(f"{key}: hours {got[:2]} without a day's record")
    by_hour = collections.defaultdict(lambda: [0, 0])
    for row in five:
        s = by_hour[(row["start"][:13], row["address"])]
        s[0] += row["received"]
        s[1] += row["sent"]
    for row in hours:
        key = (row["start"][:13], row["address"])
        if by_hour.get(key) != [row["received"], row["sent"]]:
            faults.append(f"{key}: 5 minutes {by_hour.get(key)}, hour {row['received']} {row['sent']}")
    starts = [(row["start"], row["address"]) for row in hours]
    if starts != sorted(starts):
        faults.append(f"hours out of order: {starts}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


sys.exit(main())
