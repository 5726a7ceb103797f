"""The harness's Wine desktop (scripts/wine/up.sh: Xvfb with openbox, a Japanese prefix, one
persistent wineserver) seen from a test: Windows programs started in it, and the few xdotool,
xwininfo and ImageMagick calls that drive and photograph their windows (shared with the
Linux tests). Standard library only."""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "scripts" / "wine"
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import XSession  # noqa: E402


def harness_env(fresh=False):
    """Brings the harness up (cheap when it is up) and gives its environment; fresh: the prefix
    made as a player's is, without the font substitutes (env.sh)."""
    env = dict(os.environ, VANTO_WINE_FRESH="1" if fresh else "0")
    subprocess.run(["bash", str(SCRIPTS / "up.sh")], check=True, stdin=subprocess.DEVNULL,
                   timeout=600, env=env)
    out = subprocess.run(["bash", "-c", f'. "{SCRIPTS}/env.sh" 2>/dev/null && env -0'],
                         check=True, capture_output=True, timeout=60, env=env).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    if not env.get("DISPLAY"):
        raise RuntimeError("the Wine harness has no X display")
    return env


# Where Wine keeps what it has seen of the host's fonts: the faces it loads at every start,
# whatever fontconfig shows (registered fonts with their Z: paths, and the cache of their faces).
REGISTERED_FONTS = (r"HKEY_CURRENT_USER\Software\Wine\Fonts\External Fonts",
                    r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts")
FONT_CACHE = r"HKEY_CURRENT_USER\Software\Wine\Fonts\Cache"


DRIVER = Path(os.environ.get("VANTO_DRIVER", "vanto_wine_driver.exe"))


class WineDesktop(XSession):
    def __init__(self, fresh=False):
        self.env = harness_env(fresh)
        self.wine = self.env.get("WINE", "wine")

    def wait_ready(self, title, timeout=60, exclude=(), menu=False):
        """The X window of the dialog or message box captioned title, once Wine has made it the
        foreground window and given one of its controls the keyboard focus (or, with menu, opened
        its window menu) and painted it: the X focus alone comes before the dialog's own focus,
        and keys sent between the two go astray."""
        window = self.wait_window(title, timeout=timeout, exclude=exclude)
        r = subprocess.run([self.wine, str(DRIVER), "menu" if menu else "ready", title],
                           env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if r.returncode != 0:
            raise TimeoutError(f"{title!r} never took the keys ({r.returncode}): "
                               f"{r.stderr.decode('utf-8', 'replace').strip()[-400:]}")
        return window

    def show_only_fonts(self, files):
        """From now on, Wine's programs see of the host's fonts only these files: a fontconfig
        configuration of one folder holding them, and the prefix made to forget the host's fonts
        it has registered (Wine would load them again without asking fontconfig). Only for the
        fresh prefix, which no other test uses."""
        folder = Path(tempfile.mkdtemp(prefix="vanto-fonts-"))
        (folder / "fonts").mkdir()
        for f in files:
            (folder / "fonts" / Path(f).name).symlink_to(f)
        conf = folder / "fonts.conf"
        conf.write_text('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                        f"<fontconfig><dir>{folder}/fonts</dir>"
                        f"<cachedir>{folder}/cache</cachedir></fontconfig>\n")
        lines = ["Windows Registry Editor Version 5.00", "", f"[-{FONT_CACHE}]", ""]
        for key in REGISTERED_FONTS:
            out = subprocess.run([self.wine, "reg", "query", key], env=self.env,
                                 capture_output=True, timeout=60).stdout.decode("cp932", "replace")
            lines.append(f"[{key}]")
            for line in out.splitlines():
                name, _, value = line.strip().partition("    REG_SZ    ")
                if value.startswith("Z:"):
                    lines.append('"%s"=-' % name.replace("\\", "\\\\").replace('"', '\\"'))
            lines.append("")
        forget = folder / "forget.reg"
        forget.write_text("\r\n".join(lines) + "\r\n", encoding="utf-16")
        subprocess.run([self.wine, "regedit", "/S", "Z:" + str(forget).replace("/", "\\")],
                       env=self.env, check=True, capture_output=True, timeout=60)
        self.env["FONTCONFIG_FILE"] = str(conf)
        return folder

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
