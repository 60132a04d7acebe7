#!/usr/bin/python3
"""The desktop portal's side of global shortcuts on the session bus, as
xdg-desktop-portal offers it to a program outside a sandbox: the host
registry and org.freedesktop.portal.GlobalShortcuts, answering through
Request objects' Response signals.

  fake_portal.py LOG accept|refuse|bind-none

LOG gets a line per call, in order: "Register APP_ID", "CreateSession",
"BindShortcuts ID|TRIGGER|DESCRIPTION", "Close". accept binds what it is
asked; refuse answers BindShortcuts with response 1, as when the user says
no. bind-none answers as xdg-desktop-portal 1.16 with its KDE backend does
for a program it cannot name: it has no registry, and BindShortcuts says
"done" (response 0) with an empty list of shortcuts.
SIGUSR1 presses the bound shortcut: the Activated signal.

Debian's /usr/bin/python3: it has python3-dbus and GLib's bindings.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REGISTRY = "org.freedesktop.host.portal.Registry"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.say("Close")
        self.remove_from_connection()


def request_path(sender, token):
    return f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"


class Portal(dbus.service.Object):
    def __init__(self, bus, log, mode):
        super().__init__(bus, PATH)
        self.bus, self.log, self.mode = bus, log, mode
        self.session = None
        self.bound = []

    def say(self, line):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def answer(self, sender, options, response, results):
        path = request_path(sender, str(options["handle_token"]))
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(50, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        if self.mode == "bind-none":
            raise dbus.exceptions.DBusException("No such interface", name="org.freedesktop.DBus.Error.UnknownMethod")
        self.say("Register " + app_id)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.say("CreateSession")
        path = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        self.session = Session(self.bus, path, self)
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        for ident, props in shortcuts:
            self.say(f"BindShortcuts {ident}|{props.get('preferred_trigger', '')}|{props.get('description', '')}")
        if self.mode == "refuse":
            return self.answer(sender, options, 1, {})
        if self.mode == "bind-none":
            return self.answer(sender, options, 0, {"shortcuts": dbus.Array([], signature="(sa{sv})")})
        self.bound = [(session, str(ident)) for ident, _ in shortcuts]
        result = [dbus.Struct((ident, {"description": props["description"], "trigger_description": "Alt+H"}),
                              signature="sa{sv}") for ident, props in shortcuts]
        return self.answer(sender, options, 0, {"shortcuts": dbus.Array(result, signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    def press(self):
        for session, ident in self.bound:
            self.say("Activated " + ident)
            self.Activated(session, ident, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))
        return True


def main():
    log, mode = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, log, mode)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, portal.press)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del name


if __name__ == "__main__":
    main()
