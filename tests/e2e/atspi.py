"""The accessibility side of the Wayland tests, run in Debian's Python (GObject bindings):
  atspi.py wait TITLE BUTTON   waits until the dialog TITLE shows with its button BUTTON
  atspi.py press TITLE BUTTON  then presses that button
Exits 0 when done, 1 when no such dialog or button showed up within 30 s."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descendants(accessible):
    yield accessible
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            yield from descendants(child)


def find(title, button):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for dialog in descendants(app):
            if dialog.get_role() != Atspi.Role.DIALOG or dialog.get_name() != title:
                continue
            if not dialog.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            for each in descendants(dialog):
                if each.get_role() == Atspi.Role.PUSH_BUTTON and each.get_name() == button:
                    return each
    return None


def main():
    command, title, button = sys.argv[1:4]
    assert command in ("wait", "press")
    deadline = time.time() + 30
    while time.time() < deadline:
        try:
            found = find(title, button)
        except gi.repository.GLib.Error:
            found = None  # the application's tree is still being built
        if found is not None:
            if command == "press":
                found.do_action(0)
            return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
