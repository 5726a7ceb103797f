"""The harness's Wine desktop (scripts/wine/up.sh: Xvfb with openbox, a Japanese prefix, one
persistent wineserver) seen from a test: Windows programs started in it, and the few xdotool,
xwininfo and ImageMagick calls that drive and photograph their windows. Standard library only."""
import os
import re
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts" / "wine"


def harness_env():
    """Brings the harness up (cheap when it is up) and gives its environment."""
    subprocess.run(["bash", str(SCRIPTS / "up.sh")], check=True, stdin=subprocess.DEVNULL,
                   timeout=600)
    out = subprocess.run(["bash", "-c", f'. "{SCRIPTS}/env.sh" 2>/dev/null && env -0'],
                         check=True, capture_output=True, timeout=60).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    if not env.get("DISPLAY"):
        raise RuntimeError("the Wine harness has no X display")
    return env


class WineDesktop:
    def __init__(self):
        self.env = harness_env()
        self.wine = self.env.get("WINE", "wine")

    # ---- programs -----------------------------------------------------------------------

    def start(self, program, *args, cwd, overrides=None):
        env = dict(self.env)
        if overrides is not None:
            env["WINEDLLOVERRIDES"] = overrides
        return subprocess.Popen([self.wine, str(program), *map(str, args)], cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def run(self, program, *args, cwd=None, timeout=60):
        """A console program run to its end: its exit status and standard output (UTF-8)."""
        r = subprocess.run([self.wine, str(program), *map(str, args)], cwd=cwd, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode("utf-8", errors="replace")

    # ---- windows ------------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                           text=True, timeout=20)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {r.stderr}")
        return r.stdout.strip()

    def windows(self, title):
        """Visible X windows whose title is exactly title."""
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

    def focus(self, window):
        self.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(0.2)

    def keys(self, window, *keys):
        """Real key presses (XTEST) into the window, once it has the focus."""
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
        """A left click on the close box at the right end of the window manager's caption."""
        x, y, w, _ = self.geometry(window)
        _, right, top, _ = self.frame_extents(window)
        self.xdotool("mousemove", "--sync", x + w + right - max(top // 2, 8) - 2, y - top // 2)
        time.sleep(0.1)
        self.xdotool("click", 1)

    def screenshot(self, path, window):
        """The window with its frame, as a PNG."""
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        x, y, w, h = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", "-crop",
                        f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}", "+repage",
                        str(path)], check=True, timeout=30, capture_output=True)
        return path
