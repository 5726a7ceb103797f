"""A D-Bus session bus for the programs a benchmark starts, as a player's desktop has one, or
none (a bare X session, some launchers, ssh). Without one, Qt's libdbus would autolaunch a bus by
forking the program (dbus-launch) once its window is made, after the settings file is loaded, so
that every page of the document became copy-on-write; VantoConfig now tells Qt there is no bus
when it finds none (QtApplication.cpp), and both cases are measured. Standard library only."""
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
