"""A real X desktop for end-to-end tests: Xvfb with openbox, and the few xdotool/xprop calls the
tests drive a program with. Standard library only."""
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def end_processes(procs):
    """Ends a session's processes, the last started first: terminated, killed where they stay."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class XSession:
    """Driving the windows of one X display (self.env holds its DISPLAY) from outside: real key
    presses and clicks through XTEST, window look-ups, geometry and screenshots."""

    env: dict

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                           text=True, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {r.stderr}")
        return r.stdout.strip()

    def windows(self, title):
        """Visible windows whose title is exactly title."""
        out = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$",
                           check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=30, exclude=()):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = [w for w in self.windows(title) if w not in exclude]
            if found:
                return found[0]
            time.sleep(0.05)
        raise TimeoutError(f"no window {title!r}")

    def wait_gone(self, window, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                               capture_output=True, text=True)
            if r.returncode != 0 or "IsViewable" not in r.stdout:
                return
            time.sleep(0.05)
        raise TimeoutError(f"window {window} still shown")

    def wait_focus(self, window, timeout=20):
        """Until the window manager has given window the input focus that a new window gets:
        the keys sent after it reach the window after its own focus-in."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.xdotool("getwindowfocus", check=False) == str(window):
                return
            time.sleep(0.02)
        raise TimeoutError(f"window {window} never took the focus")

    def wait_ready(self, title, timeout=30, exclude=()):
        """The window titled title once it has the input focus: keys sent now reach it."""
        window = self.wait_window(title, timeout=timeout, exclude=exclude)
        self.wait_focus(window)
        return window

    def wait_window_manager(self, timeout=10):
        """Until a window manager has announced itself on the root window."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            time.sleep(0.05)
        raise TimeoutError("no window manager came up")

    def focus(self, window):
        self.xdotool("windowactivate", "--sync", window, check=False)
        self.xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(0.2)

    def keys(self, window, *keys):
        """Real key presses (XTEST) into the focused window."""
        self.focus(window)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(0.15)

    def geometry(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                             text=True).stdout
        grab = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (grab("Absolute upper-left X"), grab("Absolute upper-left Y"), grab("Width"),
                grab("Height"))

    def frame_extents(self, window):
        out = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=self.env,
                             capture_output=True, text=True).stdout
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def click_close_box(self, window):
        """A left click on the close box at the right end of the window's caption."""
        x, y, w, _ = self.geometry(window)
        left, right, top, _ = self.frame_extents(window)
        cx = x + w + right - max(top // 2, 8) - 2
        cy = y - top // 2
        self.xdotool("mousemove", "--sync", cx, cy)
        time.sleep(0.1)
        self.xdotool("click", 1)

    def screenshot(self, path, window=None):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        target = ["-window", "root"]
        subprocess.run(["import", "-display", self.env["DISPLAY"], *target, str(path)], check=True,
                       timeout=30, capture_output=True)
        if window is not None:
            x, y, w, h = self.geometry(window)
            left, right, top, bottom = self.frame_extents(window)
            subprocess.run(["convert", str(path), "-crop",
                            f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}",
                            "+repage", str(path)], check=True, capture_output=True)
        return path


class Desktop(XSession):
    """Xvfb (-ac, so an unprivileged user may connect) and a window manager on a display of its
    own: openbox, or xfwm4 (with the session bus and settings folder of its own that it needs)."""

    def __init__(self, width=1280, height=800, wm="openbox"):
        self.size = (width, height)
        self.wm = wm
        self.procs = []
        self.config_dir = tempfile.mkdtemp(prefix="vanto-wm-")

    def __enter__(self):
        # Xvfb picks a free display itself and tells its number through a pipe, so that tests
        # running side by side never race for one.
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{self.size[0]}x{self.size[1]}x24", "-ac", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        n = int(number)
        self.display = f":{n}"
        self.procs.append(xvfb)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        if self.wm == "openbox":
            command = ["openbox", "--config-file", self._openbox_config()]
            wm_env = self.env
        else:
            # Its bus, and what that bus starts, in folders of this desktop alone.
            runtime = Path(self.config_dir) / "runtime"
            runtime.mkdir(mode=0o700)
            wm_env = dict(self.env, XDG_CONFIG_HOME=self.config_dir, XDG_RUNTIME_DIR=str(runtime))
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=wm_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True)
            self.procs.append(bus)
            wm_env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            bus.stdout.close()
            command = ["xfwm4", "--compositor=off"]
        wm = subprocess.Popen(command, env=wm_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        self.wait_window_manager()
        return self

    def _openbox_config(self):
        """openbox's own configuration with every key binding taken out, so that each key
        reaches the program while the frame's mouse bindings (the close box) stay."""
        rc = Path("/etc/xdg/openbox/rc.xml").read_text(encoding="utf-8")
        rc = re.sub(r"<keyboard>.*?</keyboard>", "<keyboard></keyboard>", rc, flags=re.S)
        path = Path(self.config_dir) / "rc.xml"
        path.write_text(rc, encoding="utf-8")
        return str(path)

    def __exit__(self, *exc):
        end_processes(self.procs)
        shutil.rmtree(self.config_dir, ignore_errors=True)
