#!/usr/bin/python3
"""A notification server on the session bus for tests: it takes the name
org.freedesktop.Notifications, answers as a desktop's would and writes every
notice it is sent as one JSON line to LOG:

  {"id": 3, "app_name": "Kelvora", "replaces_id": 0, "summary": "...",
   "body": "...", "actions": ["default", "..."],
   "hints": {"urgency": {"type": "y", "value": 1}, ...}}

Each hint carries its D-Bus type, so that a test sees a byte as a byte. A
structure's value is the list of its members' values, and a byte array is
in base64: image-data is {"type": "(iiibiiay)", "value": [width, height,
rowstride, has_alpha, bits_per_sample, channels, "base64 of the pixels"]}.

  notification_server.py LOG [--capabilities body,actions] [--click]
                             [--silent]

--capabilities: what GetCapabilities lists (default "body,actions").
--click: 0.2 s after each notice with a "default" action, the user clicks it:
the server sends ActionInvoked(id, "default") and then NotificationClosed.
--silent: the server takes the name and never answers a call.
Debian's /usr/bin/python3, which has python3-dbus."""

import argparse
import base64
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def hint_json(value):
    if isinstance(value, dbus.Struct):
        members = [hint_json(v) for v in value]
        return {"type": "(" + "".join(m["type"] for m in members) + ")", "value": [m["value"] for m in members]}
    if isinstance(value, dbus.ByteArray) or (isinstance(value, dbus.Array) and value.signature == "y"):
        return {"type": "ay", "value": base64.b64encode(bytes(value)).decode("ascii")}
    types = [
        (dbus.Byte, "y"), (dbus.Boolean, "b"), (dbus.Int32, "i"), (dbus.UInt32, "u"),
        (dbus.Int64, "x"), (dbus.UInt64, "t"), (dbus.String, "s"), (dbus.Int16, "n"),
        (dbus.UInt16, "q"), (dbus.Double, "d"),
    ]
    for cls, sig in types:
        if isinstance(value, cls):
            return {"type": sig, "value": str(value) if sig == "s" else (
                float(value) if sig == "d" else int(value))}
    return {"type": "?", "value": repr(value)}


class Server(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, PATH)
        self.log = args.log
        self.capabilities = [c for c in args.capabilities.split(",") if c]
        self.click = args.click
        self.silent = args.silent
        self.next_id = 1

    def _hold(self, reply_handler):
        # A silent server keeps the call open and never answers.
        if self.silent:
            return True
        return False

    @dbus.service.method(NAME, in_signature="", out_signature="as",
                         async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        if self._hold(reply):
            return
        reply(dbus.Array(self.capabilities, signature="s"))

    @dbus.service.method(NAME, in_signature="", out_signature="ssss",
                         async_callbacks=("reply", "error"))
    def GetServerInformation(self, reply, error):
        if self._hold(reply):
            return
        reply("fake", "tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout,
               reply, error):
        if self._hold(reply):
            return
        nid = int(replaces_id) if replaces_id else self.next_id
        if not replaces_id:
            self.next_id += 1
        record = {
            "id": nid, "app_name": str(app_name), "replaces_id": int(replaces_id),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): hint_json(v) for k, v in hints.items()},
            "expire_timeout": int(expire_timeout),
        }
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")
        reply(dbus.UInt32(nid))
        if self.click and "default" in record["actions"][0::2]:
            # A moment later, as a user clicks a notice that has come up.
            GLib.timeout_add(200, self._clicked, nid)

    def _clicked(self, nid):
        self.ActionInvoked(dbus.UInt32(nid), "default")
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2))
        return False

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(3))

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--capabilities", default="body,actions")
    parser.add_argument("--click", action="store_true")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, args)
    # The name last: whoever waits for it finds the object ready.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected", dbus_interface="org.freedesktop.DBus.Local")
    loop.run()
    del name, server


if __name__ == "__main__":
    main()
