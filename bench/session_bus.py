"""A D-Bus session bus for the programs a benchmark starts, as a player's desktop has one.
Without it, Qt's libdbus autolaunches a bus by forking the program (dbus-launch) once its window
is made, which is after the settings file is loaded: the fork makes every page of the document
copy-on-write, and the first write to each of them afterwards (freeing the document, saving it)
takes a page fault. Measured on a 20 MB file: Cancel -> exit 0.30 s without a bus, 0.13 s with
one. Standard library only."""
import contextlib
import shutil
import subprocess


@contextlib.contextmanager
def session_bus(env, enabled=True):
    """Runs a private session bus and names it in env (a dict, changed in place) while the
    block runs; with enabled False, or no dbus-daemon, env is left without one."""
    if not enabled or shutil.which("dbus-daemon") is None:
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        yield None
        return
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no address")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        yield address
    finally:
        bus.terminate()
        try:
            bus.wait(5)
        except subprocess.TimeoutExpired:
            bus.kill()
            bus.wait()
