"""The window system the installed programs open: Wayland under Debian's weston (headless), X11
when the Wayland display does not open or the player chose X11 (QT_QPA_PLATFORM), and neither:
a message on stderr and exit status 2, nothing written. Each test is one ctest entry."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import Desktop  # noqa: E402
from settings_fixtures import SETTINGS, TITLE, settings_values  # noqa: E402
from wayland import Weston  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig"))
CHOOSER = PROGRAM.with_name("VantoConfig-chooser")
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))


class WindowSystem(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.file = self.folder / SETTINGS

    def start(self, env, program=PROGRAM):
        proc = subprocess.Popen([str(program)], cwd=self.folder, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def test_on_weston_the_dialog_shows_and_ok_writes_the_file(self):
        with Weston() as weston:
            proc = self.start(weston.env)
            shown = weston.atspi("wait", TITLE, "OK")
            self.assertEqual(shown.returncode, 0, shown.stderr)
            time.sleep(0.5)  # its first frame drawn
            weston.screenshot(ARTIFACTS / "wayland-dialog.png")
            pressed = weston.atspi("press", TITLE, "OK")
            self.assertEqual(pressed.returncode, 0, pressed.stderr)
            out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(settings_values(self.file)[0], "22")

    def test_x11_when_wayland_does_not_open_or_the_player_chose_x11(self):
        with Weston() as weston, Desktop() as desktop:
            cases = {
                # No compositor at the socket: the Wayland plugin fails and X11 takes over.
                "no compositor": {"WAYLAND_DISPLAY": "wayland-vanto-none"},
                # A live compositor, but the player's own choice is X11.
                "player's choice": {"WAYLAND_DISPLAY": weston.socket, "QT_QPA_PLATFORM": "xcb"},
            }
            for case, extra in cases.items():
                with self.subTest(case):
                    self.file.unlink(missing_ok=True)
                    env = dict(desktop.env, XDG_RUNTIME_DIR=str(weston.runtime), **extra)
                    proc = self.start(env)
                    window = desktop.wait_window(TITLE)
                    desktop.keys(window, "Return")
                    out, err = proc.communicate(timeout=30)
                    self.assertEqual(proc.returncode, 0, err)
                    self.assertEqual(settings_values(self.file)[0], "22")

    def test_neither_wayland_nor_x11_gives_the_message_and_exit_2(self):
        runtime = Path(tempfile.mkdtemp(prefix="vanto-xdg-runtime-"))
        self.addCleanup(shutil.rmtree, runtime, True)
        runtime.chmod(0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), WAYLAND_DISPLAY="wayland-vanto-none",
                   LC_ALL="C.UTF-8")
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
            env.pop(name, None)
        for program, words in ((PROGRAM, "the settings dialog could not be shown"),
                               (CHOOSER, "cannot show a window")):
            with self.subTest(program.name):
                proc = self.start(env, program)
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 2, err)
                self.assertIn(f"{program.name}: {words}: neither a Wayland nor an X11 display "
                              "could be opened (WAYLAND_DISPLAY=wayland-vanto-none, DISPLAY=-)",
                              err)
                self.assertEqual(list(self.folder.iterdir()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
