#!/usr/bin/env python3
"""mtr_agree.py OURS THEIRS [avg|sent]: two JSON reports of one path, ours and
mtr's, have the same hops with the same addresses, equal sent and loss; with
"avg" the times too: the best within 1 ms or 5 %, each average inside the
other's best to worst, give or take 1 ms. With "sent", loss is not compared.
mtr names a hop by its latest responder, ours lists every one in "hosts"."""
import json
import sys

ours, theirs = (json.loads(a)["report"]["hubs"] for a in sys.argv[1:3])
mode = sys.argv[3] if len(sys.argv) > 3 else ""
fail = []


def row(h):
    return int(h["Snt"]), float(h["Loss%"])


def hosts(h):
    return {r["host"] for r in h["hosts"]} or {"???"}


if [int(h["count"]) for h in ours] != [int(h["count"]) for h in theirs]:
    fail.append("hops differ")
for a, b in zip(ours, theirs):
    if b["host"] not in hosts(a):
        fail.append("hop %s: mtr's %s is not among ours" % (a["count"], b["host"]))
    if (row(a)[0] if mode == "sent" else row(a)) != (row(b)[0] if mode == "sent" else row(b)):
        fail.append("hop %s: ours Snt %s Loss %s, mtr Snt %s Loss %s" % (a["count"], a["Snt"], a["Loss%"], b["Snt"], b["Loss%"]))
    if mode == "avg" and b["host"] != "???":
        if abs(a["Best"] - b["Best"]) > max(1.0, 0.05 * b["Best"]):
            fail.append("hop %s: ours Best %s, mtr Best %s" % (a["count"], a["Best"], b["Best"]))
        for x, y in ((a, b), (b, a)):
            if not y["Best"] - 1.0 <= x["Avg"] <= y["Wrst"] + 1.0:
                fail.append("hop %s: ours Avg %s, mtr Best %s Wrst %s" % (a["count"], a["Avg"], b["Best"], b["Wrst"]))
                break
if fail:
    print("\n".join(fail))
    print("ours:", json.dumps(ours))
    print("mtr: ", json.dumps(theirs))
    sys.exit(1)
