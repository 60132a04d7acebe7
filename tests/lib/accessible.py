"""The program's windows as a screen reader meets them: the accessible tree
that the program publishes over AT-SPI, searched by accessible name and role.

As a module (`import accessible`) for tests written in Python, or from a
shell script, where each call is one command against process PID:

  accessible.py PID find NAME [ROLE]      the object's role and extents
  accessible.py PID wait NAME [ROLE]      find, waiting up to 15 s
  accessible.py PID gone NAME [ROLE]      fails while the object is showing
  accessible.py PID centre NAME [ROLE]    "x y": the middle of its extents
  accessible.py PID extents NAME [ROLE]   "x y w h" on the screen
  accessible.py PID press NAME [ROLE]     its first action ("Press", ...)
  accessible.py PID text NAME [ROLE]      its text (Text interface), else its name
  accessible.py PID description NAME [ROLE]
  accessible.py PID state NAME ROLE STATE succeeds while it has the state
  accessible.py PID rows NAME [ROLE]      the number of rows of a list or table
  accessible.py PID row NAME [ROLE]       the texts of the row of a table's cell,
                                          one a line, as the table reads them now
  accessible.py PID selected NAME [ROLE]  the names of its selected children
  accessible.py PID dump                  the whole tree, one object a line
  accessible.py PID focused               role and name of the focused object
  accessible.py PID focus KEY...          presses the keys (xdotool) and prints
                                          each object that the focus reaches
                                          then, as "role<TAB>name<TAB>parent's
                                          role<TAB>parent's name"; for popup
                                          menus, which Qt shows only so
  accessible.py PID unnamed [NAME [ROLE]] lists each showing control (under
                                          NAME) without a name, a role or a
                                          description; fails if there is one

NAME is matched exactly, or as a shell pattern when it holds a "*"
("Получено: *" for a label whose name goes on with a value); ROLE is the AT-SPI role name as pyatspi spells it
("push button", "menu item", "tree item", ...). Only objects that are
showing count, so that a closed menu's items or a hidden page's controls
are never found in place of the ones on the screen.
"""

import fnmatch
import sys
import time

import pyatspi

# Deep enough for the table cells under the main window's pages.
MAX_DEPTH = 40


def application(pid, timeout=15.0):
    """The accessible application of process PID, waiting for it to register."""
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went while listed
                continue
        if time.monotonic() > deadline:
            raise LookupError(f"no accessible application of process {pid}")
        time.sleep(0.2)


def role_of(obj):
    return obj.getRoleName()


def showing(obj):
    states = obj.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def walk(obj, path=(), depth=0, only_showing=True):
    """(object, path) pairs, depth first; the path is the names and roles
    from the application down, for messages."""
    if obj is None or depth > MAX_DEPTH:
        return
    try:
        here = path + (f"{role_of(obj)} '{obj.name}'",)
    except Exception:  # gone while walked
        return
    yield obj, here
    try:
        count = obj.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        if only_showing and depth > 0:
            try:
                if not showing(child):
                    continue
            except Exception:
                continue
        yield from walk(child, here, depth + 1, only_showing)


def name_matches(actual, name):
    return fnmatch.fnmatchcase(actual, name) if "*" in name else actual == name


def find_all(root, name, role=None):
    return [obj for obj, _ in walk(root)
            if name_matches(obj.name, name) and (role is None or role_of(obj) == role)]


def find(root, name, role=None):
    found = find_all(root, name, role)
    if not found:
        raise LookupError(f"no showing object named '{name}'" + (f" with role '{role}'" if role else ""))
    return found[0]


def wait_find(root_of, name, role=None, timeout=15.0):
    """ROOT_OF is called anew on every try: windows come and go."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return find(root_of(), name, role)
        except LookupError:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.2)


def extents(obj):
    e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def centre(obj):
    x, y, w, h = extents(obj)
    return x + w // 2, y + h // 2


def press(obj):
    action = obj.queryAction()
    if action.nActions == 0:
        raise LookupError(f"{role_of(obj)} '{obj.name}' has no action")
    return action.doAction(0)


def text(obj):
    try:
        t = obj.queryText()
    except NotImplementedError:
        return obj.name
    return t.getText(0, t.characterCount)


def rows(obj):
    try:
        return obj.queryTable().nRows
    except NotImplementedError:
        return obj.childCount


def row_texts(cell):
    """The names of the cells in the row of CELL, read through its table."""
    table = cell.parent.queryTable()
    row = table.getRowAtIndex(cell.getIndexInParent())
    if row < 0:
        raise LookupError(f"'{cell.name}' is in no row of its table")
    return [table.getAccessibleAt(row, column).name for column in range(table.nColumns)]


def selected(obj):
    names = []
    for child, _ in walk(obj):
        if child is not obj and child.getState().contains(pyatspi.STATE_SELECTED):
            names.append(child.name)
    return names


def has_state(obj, state_name):
    state = getattr(pyatspi, "STATE_" + state_name.upper().replace(" ", "_").replace("-", "_"))
    return obj.getState().contains(state)


# Layout containers, which a screen reader passes over, and the scroll bars
# Qt makes inside its views, which it reads by their value and direction.
UNNAMED_ROLES = {"filler", "scroll bar"}
# Qt gives these no description of their own: a menu item is read by its
# caption, a list's cell by its column's header.
DESCRIBED_BY_CONTEXT = {"menu item", "check menu item", "table cell", "application"}


def reachable(obj):
    """The user can land on it or act on it."""
    if obj.getState().contains(pyatspi.STATE_FOCUSABLE):
        return True
    try:
        return obj.queryAction().nActions > 0
    except NotImplementedError:
        return False


def unnamed(root):
    """What a screen reader cannot tell the user: each showing object, from
    ROOT down, of a role that is no mere container, without a name, or of no
    known role, or without a description. Each is given with its path."""
    faults = []
    for obj, path in walk(root):
        role = role_of(obj)
        where = " / ".join(path)
        if not role or role == "unknown":
            # Qt has no AT-SPI role for a splitter's handle, which neither
            # takes the focus nor has an action: it may go without one.
            if reachable(obj):
                faults.append(f"no role: {where}")
                continue
        if role in UNNAMED_ROLES:
            continue
        if not obj.name.strip():
            faults.append(f"{role} without a name: {where}")
        elif role not in DESCRIBED_BY_CONTEXT and not obj.description.strip():
            faults.append(f"{role} '{obj.name}' without a description: {where}")
    return faults


def focused(root):
    """The object with the focus. Qt marks a view's current cell focused even
    while the view itself is not: a cell counts only in a focused view."""
    for obj, path in walk(root):
        if not obj.getState().contains(pyatspi.STATE_FOCUSED):
            continue
        if role_of(obj) == "table cell" and not obj.parent.getState().contains(pyatspi.STATE_FOCUSED):
            continue
        return obj, path
    raise LookupError("nothing has the focus")


def focus_events(pid, keys, seconds=1.5):
    """The objects of process PID that the focus reaches while the keys
    are pressed, as a screen reader hears of them: by events. Qt leaves a
    popup menu out of the application's children; the focus of its items is
    how it is found."""
    import subprocess
    from gi.repository import GLib

    reached = []

    def on_focus(event):
        try:
            if event.detail1 and event.source.get_process_id() == pid:
                reached.append(event.source)
        except Exception:
            pass

    def press():
        subprocess.run(["xdotool", "key", *keys], check=False)
        return False

    def stop():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(300, press)
    GLib.timeout_add(int(300 + seconds * 1000), stop)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    return reached


def dump(root):
    for obj, path in walk(root):
        print(f"{'  ' * (len(path) - 1)}{role_of(obj)} '{obj.name}' — '{obj.description}'")


def main(argv):
    pid, command, *rest = argv
    pid = int(pid)
    app = application(pid)
    if command == "dump":
        dump(app)
        return 0
    if command == "focused":
        obj, path = focused(app)
        print(role_of(obj), obj.name, sep="\t")
        return 0
    if command == "focus":
        reached = focus_events(pid, rest)
        if not reached:
            print("the focus reached nothing", file=sys.stderr)
            return 1
        for obj in reached:
            parent = obj.parent
            print(role_of(obj), obj.name, role_of(parent) if parent else "", parent.name if parent else "", sep="\t")
        return 0
    if command == "unnamed":
        root = find(app, rest[0], rest[1] if len(rest) > 1 and rest[1] else None) if rest else app
        faults = unnamed(root)
        print("\n".join(faults))
        return 1 if faults else 0
    name = rest[0]
    role = rest[1] if len(rest) > 1 and rest[1] else None
    if command == "gone":
        return 1 if find_all(application(pid), name, role) else 0
    obj = wait_find(lambda: application(pid), name, role, 15.0 if command == "wait" else 0.0)
    if command in ("find", "wait"):
        print(role_of(obj), *extents(obj))
    elif command == "centre":
        print(*centre(obj))
    elif command == "extents":
        print(*extents(obj))
    elif command == "press":
        if not press(obj):
            return 1
    elif command == "text":
        print(text(obj))
    elif command == "description":
        print(obj.description)
    elif command == "state":
        return 0 if has_state(obj, rest[2]) else 1
    elif command == "rows":
        print(rows(obj))
    elif command == "row":
        print("\n".join(row_texts(obj)))
    elif command == "selected":
        print("\n".join(selected(obj)))
    else:
        print(f"unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except LookupError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
