#!/usr/bin/env python3
"""A strict reader of the classic per-hop tool's JSON, made from that tool's
own output: every key it writes, with the JSON type it writes there (an
integer is not a real, a real not a string), and no more decimals in a real
than it writes. Reads a second report with it; keys the tool does not write
are let be.

    strict_mtr_reader.py THEIRS.json OURS.json
Exits 1 and says what the reader rejects."""
import decimal
import json
import sys


def kind(value):
    # The types a strict decoder tells apart.
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, decimal.Decimal):
        return "real"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list):
        return "array"
    if isinstance(value, dict):
        return "object"
    return "null"


def decimals(value):
    return max(0, -value.as_tuple().exponent) if isinstance(value, decimal.Decimal) else 0


def schema(objects):
    """Key -> (type, most decimals) over every object given."""
    keys = {}
    for obj in objects:
        for key, value in obj.items():
            t, d = keys.get(key, (kind(value), 0))
            if t != kind(value):
                sys.exit("the tool itself writes %s as %s and as %s" % (key, t, kind(value)))
            keys[key] = (t, max(d, decimals(value)))
    return keys


def load(path):
    with open(path) as f:
        return json.load(f, parse_float=decimal.Decimal)


def main():
    theirs, ours = load(sys.argv[1]), load(sys.argv[2])
    fail = []
    if set(theirs) - set(ours) or set(theirs["report"]) - set(ours["report"]):
        fail.append("top-level keys differ: %s, %s" % (sorted(theirs), sorted(ours)))
    else:
        for where, template, objects in (
            ("report.mtr", schema([theirs["report"]["mtr"]]), [ours["report"]["mtr"]]),
            ("hubs[]", schema(theirs["report"]["hubs"]), ours["report"]["hubs"]),
        ):
            if not objects:
                fail.append("%s: none" % where)
            for i, obj in enumerate(objects):
                for key, (t, most) in template.items():
                    if key not in obj:
                        fail.append("%s %d: no %s" % (where, i, key))
                    elif kind(obj[key]) != t:
                        fail.append("%s %d: %s is %s %s, the tool writes %s"
                                    % (where, i, key, kind(obj[key]), obj[key], t))
                    elif t == "real" and decimals(obj[key]) > max(most, 3):
                        fail.append("%s %d: %s %s has more decimals than the tool's" % (where, i, key, obj[key]))
    if fail:
        print("\n".join(fail))
        sys.exit(1)


main()
