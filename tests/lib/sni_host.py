#!/usr/bin/python3
"""A StatusNotifierItem watcher and host on the session bus, as a desktop's
panel (KDE Plasma, GNOME's AppIndicator extension) runs them, and the panel's
side of an item: what it reads and what a click on it sends.

  sni_host.py serve LOG      the watcher and a host, until ended; LOG gets a
                             line per item registered ("registered SERVICE PATH").
                             SIGUSR1 ends the host and leaves the watcher, as a
                             panel that quits while the desktop's watcher stays;
                             SIGUSR2 brings the host back
  sni_host.py host           whether a host is registered: "true" or "false"
  sni_host.py items          the registered items, one a line
  sni_host.py activate       Activate(0, 0) on the first item, as a left click
  sni_host.py tooltip        the first item's tooltip: title, then description
  sni_host.py menu           the labels of the item's menu, one a line
  sni_host.py click LABEL    the menu item with this label clicked as
                             libdbusmenu-glib clicks it (Xfce's panel,
                             waybar): its own client, which reads the layout,
                             sends the pointer's "hovered" and then the click
                             in EventGroup calls, and fails on an error reply
  sni_host.py click-event LABEL
                             the same click as libdbusmenu-qt sends it (LXQt):
                             AboutToShow, then Event
  sni_host.py pixmaps        the icon's pixmap sizes and a digest of their data

Debian's /usr/bin/python3: it has python3-dbus and GLib's bindings, and with
gir1.2-dbusmenu-glib-0.4 the panels' own menu client.
"""
import hashlib
import os
import signal
import sys

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.log = log
        self.items = []  # "service/path"
        self.host_registered = True
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if new:
            return
        gone = [i for i in self.items if i.split("/", 1)[0] in (name, old)]
        for item in gone:
            self.items.remove(item)
            self.say("unregistered " + item)
            self.StatusNotifierItemUnregistered(item)

    def say(self, line):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A service name, or an object path on the caller's connection.
        if service.startswith("/"):
            service, path = sender, service
        else:
            path = "/StatusNotifierItem"
        item = service + path
        if item not in self.items:
            self.items.append(item)
        self.say(f"registered {service} {path}")
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostUnregistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host_registered),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Written out: dbus-python's own leaves out the properties, which Qt's
    # QDBusInterface learns from here before it reads one.
    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def serve(log):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, log)
    host_name = f"org.kde.StatusNotifierHost-{os.getpid()}"
    # The host's name first, then the watcher's: a program that sees the
    # watcher finds a host registered with it.
    host = dbus.service.BusName(host_name, bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher.say("serving")

    def host_leaves():
        nonlocal host
        if host is not None:
            host = None
            bus.release_name(host_name)
            watcher.host_registered = False
            watcher.StatusNotifierHostUnregistered()
            watcher.say("host unregistered")
        return GLib.SOURCE_CONTINUE

    def host_returns():
        nonlocal host
        if host is None:
            host = dbus.service.BusName(host_name, bus)
            watcher.host_registered = True
            watcher.StatusNotifierHostRegistered()
            watcher.say("host registered")
        return GLib.SOURCE_CONTINUE

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, host_leaves)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, host_returns)
    loop.run()
    del host, name


def first_item(bus):
    watcher = bus.get_object(WATCHER, WATCHER_PATH)
    items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS)
    if not items:
        sys.exit("no item registered")
    service, path = str(items[0]).split("/", 1)
    return bus.get_object(service, "/" + path)


def item_property(item, name):
    return item.Get(ITEM_IFACE, name, dbus_interface=PROPS)


def menu_entries(bus, item):
    path = item_property(item, "Menu")
    menu = bus.get_object(item.requested_bus_name, path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_IFACE)
    entries = []
    for child in layout[2]:
        ident, props = child[0], child[1]
        if props.get("type", "standard") == "separator" or not props.get("visible", True):
            continue
        entries.append((int(ident), str(props.get("label", "")).replace("_", ""), bool(props.get("enabled", True))))
    return menu, entries


def glib_click(service, path, label):
    """The click of a panel that reads the menu with libdbusmenu-glib: the
    library's client fetches the layout, and an event handed to one of its
    entries goes out in an EventGroup call; the result comes back as the
    client's event-result."""
    import gi

    gi.require_version("Dbusmenu", "0.4")
    from gi.repository import Dbusmenu, GLib

    loop = GLib.MainLoop()
    client = Dbusmenu.Client.new(service, path)
    failure = []
    results = []

    def entry():
        root = client.get_root()
        for child in root.get_children() if root else []:
            if (child.property_get("label") or "").replace("_", "") == label:
                return child
        return None

    # The error comes as the address of a GError, 0 for none.
    def on_result(_client, _item, name, _data, _timestamp, error):
        results.append(name)
        if error:
            failure.append(f"the program answered the {name!r} event with an error")
        if name == "clicked" or error:
            loop.quit()

    def try_click():
        child = entry()
        if child is None:
            return GLib.SOURCE_CONTINUE
        # The pointer passes over the entry before it clicks.
        child.handle_event("hovered", GLib.Variant("i", 0), 0)
        child.handle_event("clicked", GLib.Variant("i", 0), 0)
        return GLib.SOURCE_REMOVE

    def give_up():
        failure.append(f"no answer to the click on {label!r} (events answered: {results})")
        loop.quit()

    client.connect("event-result", on_result)
    GLib.timeout_add(100, try_click)
    GLib.timeout_add_seconds(10, give_up)
    loop.run()
    if failure:
        sys.exit("; ".join(failure))


def main():
    command = sys.argv[1]
    if command == "serve":
        serve(sys.argv[2])
        return
    bus = dbus.SessionBus()
    if command == "items":
        watcher = bus.get_object(WATCHER, WATCHER_PATH)
        for item in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPS):
            print(item)
        return
    if command == "host":
        watcher = bus.get_object(WATCHER, WATCHER_PATH)
        print("true" if watcher.Get(WATCHER, "IsStatusNotifierHostRegistered", dbus_interface=PROPS) else "false")
        return
    item = first_item(bus)
    if command == "activate":
        item.Activate(0, 0, dbus_interface=ITEM_IFACE)
    elif command == "tooltip":
        _, _, title, text = item_property(item, "ToolTip")
        print(title)
        print(text)
    elif command == "menu":
        _, entries = menu_entries(bus, item)
        for _, label, enabled in entries:
            print(label if enabled else label + " (disabled)")
    elif command == "click":
        glib_click(item.requested_bus_name, str(item_property(item, "Menu")), sys.argv[2])
    elif command == "click-event":
        menu, entries = menu_entries(bus, item)
        ident = next(i for i, label, _ in entries if label == sys.argv[2])
        menu.AboutToShow(0, dbus_interface=MENU_IFACE)
        menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU_IFACE)
    elif command == "pixmaps":
        for width, height, data in item_property(item, "IconPixmap"):
            print(width, height, hashlib.sha1(bytes(data)).hexdigest()[:12])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
