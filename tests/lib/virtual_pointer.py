#!/usr/bin/python3
"""A pointer for a wlroots compositor without input devices (sway on a
headless output): a virtual pointer (zwlr_virtual_pointer_manager_v1) that
gives the seat its pointer, so that clients bind one and `swaymsg seat -
cursor ...` reaches them as a mouse would. It speaks the Wayland wire
protocol itself: Debian's Python has no Wayland bindings.

  virtual_pointer.py READY_FILE

Connects to $WAYLAND_DISPLAY (in $XDG_RUNTIME_DIR unless a path), creates
the pointer, touches READY_FILE once the compositor has it, and keeps it
until the compositor goes or the process is ended.
"""
import os
import socket
import struct
import sys

MANAGER = "zwlr_virtual_pointer_manager_v1"


class Connection:
    def __init__(self):
        display = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        if not display.startswith("/"):
            display = os.path.join(os.environ["XDG_RUNTIME_DIR"], display)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(display)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def events(self):
        """Yields (object, opcode, payload) as they come."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield obj, word & 0xFFFF, payload
            data = self.sock.recv(4096)
            if not data:
                return
            self.buffer += data


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def read_string(payload, offset):
    (length,) = struct.unpack_from("<I", payload, offset)
    text = payload[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


def main():
    ready = sys.argv[1]
    wl = Connection()
    registry = wl.new_id()
    wl.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    callback = wl.new_id()
    wl.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
    manager = None
    pointer = None
    done = None
    for obj, opcode, payload in wl.events():
        if obj == 1 and opcode == 0:  # wl_display.error
            _, code = struct.unpack_from("<II", payload)
            sys.exit(f"compositor error {code}: {read_string(payload, 8)[0]}")
        if obj == registry and opcode == 0:  # wl_registry.global
            (name,) = struct.unpack_from("<I", payload)
            interface, offset = read_string(payload, 4)
            (version,) = struct.unpack_from("<I", payload, offset)
            if interface == MANAGER and manager is None:
                manager = wl.new_id()
                wl.send(registry, 0, struct.pack("<I", name) + string(MANAGER) + struct.pack("<II", 1, manager))
        elif obj == callback and opcode == 0:  # wl_callback.done: every global is in
            if manager is None:
                sys.exit(f"the compositor has no {MANAGER}")
            pointer = wl.new_id()
            # create_virtual_pointer(seat: none, the default one; new id)
            wl.send(manager, 0, struct.pack("<II", 0, pointer))
            done = wl.new_id()
            wl.send(1, 0, struct.pack("<I", done))
        elif obj == done and opcode == 0:
            with open(ready, "w", encoding="utf-8"):
                pass
    # The compositor went away.


if __name__ == "__main__":
    main()
