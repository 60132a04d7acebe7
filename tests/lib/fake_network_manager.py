#!/usr/bin/python3
"""NetworkManager's D-Bus objects as far as marking a connection metered
goes, on the bus of DBUS_SESSION_BUS_ADDRESS, for tests where no
NetworkManager runs. It takes the name org.freedesktop.NetworkManager with a
device per link named on the command line, each with an active connection
and its settings, and writes each call that changes something as one JSON
line to LOG:

  {"call": "Update2", "link": "wlan0", "settings": {...}, "flags": 0}
  {"call": "Reapply", "link": "wlan0"}

  fake_network_manager.py LOG LINK[=metered|=inactive]...

LINK=metered: its connection is metered already; LINK=inactive: its
device has no active connection. A link not named is unknown, as
GetDeviceByIpIface tells it. The settings carry a few of NetworkManager's
own kinds (a byte array, an array of structures) so that a client that
writes them back must keep their types. Debian's /usr/bin/python3, which
has python3-dbus."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NM = "org.freedesktop.NetworkManager"
BASE = "/org/freedesktop/NetworkManager"


def plain(value):
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    return str(value)


def kinds(value):
    """The D-Bus signature of each setting's value, to check types kept."""
    return {group: {key: v.signature if hasattr(v, "signature") and v.signature else type(v).__name__
                    for key, v in entries.items()} for group, entries in value.items()}


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, entry):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Properties(dbus.service.Object):
    interface = ""

    def props(self):
        return {}

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != self.interface or name not in self.props():
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.props()[name]


class Settings(Properties):
    def __init__(self, bus, path, link, metered, log):
        super().__init__(bus, path)
        self.link, self.log = link, log
        self.settings = {
            "connection": {"id": dbus.String(link), "uuid": dbus.String("0b7c1e4a-0000-4000-8000-%012d" % len(link)),
                           "type": dbus.String("802-11-wireless"), "metered": dbus.Int32(1 if metered else 0,
                                                                                         variant_level=1)},
            "802-11-wireless": {"ssid": dbus.ByteArray(b"Cafe"), "mode": dbus.String("infrastructure")},
            "ipv4": {"method": dbus.String("auto"),
                     "address-data": dbus.Array([], signature="a{sv}"),
                     "dns": dbus.Array([dbus.UInt32(0x0100000a)], signature="u")},
        }

    @dbus.service.method("org.freedesktop.NetworkManager.Settings.Connection", out_signature="a{sa{sv}}")
    def GetSettings(self):
        return self.settings

    @dbus.service.method("org.freedesktop.NetworkManager.Settings.Connection", in_signature="a{sa{sv}}ua{sv}",
                         out_signature="a{sv}")
    def Update2(self, settings, flags, args):
        self.log.write({"call": "Update2", "link": self.link, "settings": plain(settings), "flags": int(flags),
                        "kinds": kinds(settings)})
        self.settings = settings
        return {}


class Active(Properties):
    interface = "org.freedesktop.NetworkManager.Connection.Active"

    def __init__(self, bus, path, settings_path):
        super().__init__(bus, path)
        self.settings_path = settings_path

    def props(self):
        return {"Connection": dbus.ObjectPath(self.settings_path)}


class Device(Properties):
    interface = "org.freedesktop.NetworkManager.Device"

    def __init__(self, bus, path, link, active_path, log):
        super().__init__(bus, path)
        self.link, self.active_path, self.log = link, active_path, log

    def props(self):
        return {"ActiveConnection": dbus.ObjectPath(self.active_path or "/")}

    @dbus.service.method("org.freedesktop.NetworkManager.Device", in_signature="a{sa{sv}}tu")
    def Reapply(self, connection, version, flags):
        self.log.write({"call": "Reapply", "link": self.link, "connection": plain(connection)})


class Manager(dbus.service.Object):
    def __init__(self, bus, devices):
        super().__init__(bus, BASE)
        self.devices = devices

    @dbus.service.method(NM, in_signature="s", out_signature="o")
    def GetDeviceByIpIface(self, iface):
        if iface not in self.devices:
            raise dbus.exceptions.DBusException("No device found for the requested iface.",
                                                name="org.freedesktop.NetworkManager.UnknownDevice")
        return dbus.ObjectPath(self.devices[iface])


def main():
    log = Log(sys.argv[1])
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    objects, devices = [], {}
    for n, argument in enumerate(sys.argv[2:], start=1):
        link, _, state = argument.partition("=")
        settings_path = "%s/Settings/%d" % (BASE, n)
        active_path = "%s/ActiveConnection/%d" % (BASE, n)
        objects.append(Settings(bus, settings_path, link, state == "metered", log))
        if state != "inactive":
            objects.append(Active(bus, active_path, settings_path))
        device_path = "%s/Devices/%d" % (BASE, n)
        objects.append(Device(bus, device_path, link, None if state == "inactive" else active_path, log))
        devices[link] = device_path
    objects.append(Manager(bus, devices))
    name = dbus.service.BusName(NM, bus)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
