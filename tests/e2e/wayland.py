"""A real Wayland desktop for end-to-end tests: Debian's weston on its headless back end (pixman,
so that screenshots have pixels), in a runtime folder of its own at mode 0700 as a session has
it, with a session bus beside it; the program's buttons are pressed through the accessibility
bus (AT-SPI), as a Wayland compositor takes no synthetic input from other clients. Standard
library; the AT-SPI steps run in Debian's own Python, which has its GObject bindings."""
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from desktop import end_processes

HERE = Path(__file__).resolve().parent
SYSTEM_PYTHON = "/usr/bin/python3"


class Weston:
    def __init__(self, width=1024, height=768, protocol_log=False):
        """protocol_log: weston logs every request and event (see requests())."""
        self.size = (width, height)
        self.scopes = ["--logger-scopes=log,proto"] if protocol_log else []
        self.procs = []

    def __enter__(self):
        self.runtime = Path(tempfile.mkdtemp(prefix="vanto-xdg-runtime-"))
        self.runtime.chmod(0o700)
        self.socket = "wayland-vanto"
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=self.socket,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
            self.env.pop(name, None)
        # The bus starts the accessibility bus for it, in the runtime folder of its environment:
        # this session's, never one that tests running beside it share.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        if not address:
            raise RuntimeError("no session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.log = self.runtime / "weston.log"
        weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={self.socket}",
             f"--width={self.size[0]}", f"--height={self.size[1]}", "--idle-time=0",
             "--debug", f"--log={self.log}", *self.scopes],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(weston)
        deadline = time.time() + 20
        while not (self.runtime / self.socket).exists():
            if time.time() > deadline or weston.poll() is not None:
                raise RuntimeError("weston did not start: " + self.log.read_text(errors="replace"))
            time.sleep(0.05)
        return self

    def atspi(self, *args, timeout=60):
        """tests/e2e/atspi.py in Debian's Python on this session's accessibility bus."""
        return subprocess.run([SYSTEM_PYTHON, str(HERE / "atspi.py"), *args], env=self.env,
                              capture_output=True, text=True, timeout=timeout)

    def requests(self, interface):
        """What clients asked of each object of INTERFACE (such as "xdg_toplevel"), from the
        compositor's protocol log: {(client, object): {request: [argument text, ...]}}."""
        pattern = re.compile(r"\] client (\S+) rq (" + re.escape(interface)
                             + r"@\d+)\.(\w+)\((.*)\)$")
        made = {}
        for line in self.log.read_text(errors="replace").splitlines():
            m = pattern.search(line)
            if m:
                made.setdefault(m.group(1, 2), {}).setdefault(m.group(3), []).append(m.group(4))
        return made

    def screenshot(self, path):
        """The whole output, through weston's screenshooter (allowed by --debug)."""
        shots = Path(tempfile.mkdtemp(prefix="vanto-shot-"))
        try:
            subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, check=True,
                           timeout=30, capture_output=True)
            made = sorted(shots.glob("*.png"))
            path = Path(path)
            path.parent.mkdir(parents=True, exist_ok=True)
            shutil.move(str(made[-1]), path)
            return path
        finally:
            shutil.rmtree(shots, ignore_errors=True)

    def __exit__(self, *exc):
        end_processes(self.procs)
        shutil.rmtree(self.runtime, ignore_errors=True)
