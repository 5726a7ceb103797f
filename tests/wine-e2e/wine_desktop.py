"""The harness's Wine desktop (scripts/wine/up.sh: Xvfb with openbox, a Japanese prefix, one
persistent wineserver) seen from a test: Windows programs started in it, and the few xdotool,
xwininfo and ImageMagick calls that drive and photograph their windows (shared with the
Linux tests). Standard library only."""
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts" / "wine"
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import XSession  # noqa: E402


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


class WineDesktop(XSession):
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

    def focus(self, window):
        # Under Wine, activating the window through the window manager is enough; a second,
        # direct focus request can land before Wine has mapped its own focus window.
        self.xdotool("windowactivate", "--sync", window, check=False)
        time.sleep(0.2)
