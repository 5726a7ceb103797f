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
import caption_pixels  # noqa: E402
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
        # The caption, read from the screenshot: the whole title, then the close box alone (Qt's
        # own title bar showed an icon, the title cut short, and three buttons). The title's width
        # is what its text takes in the caption's face, laid out apart from the program.
        title, width = subprocess.run([os.environ["VANTO_TITLE_WIDTH"]], check=True,
                                      capture_output=True, text=True).stdout.split("\n")[:2]
        self.assertEqual(title, TITLE)
        width = int(width)
        shot = ARTIFACTS / "wayland-dialog.png"
        with Weston(protocol_log=True) as weston:
            proc = self.start(weston.env)
            shown = weston.atspi("wait", TITLE, "OK")
            self.assertEqual(shown.returncode, 0, shown.stderr)
            time.sleep(0.5)  # its first frame drawn
            weston.screenshot(shot)
            pressed = weston.atspi("press", TITLE, "OK")
            self.assertEqual(pressed.returncode, 0, pressed.stderr)
            out, err = proc.communicate(timeout=30)
            toplevels = weston.requests("xdg_toplevel")
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(settings_values(self.file)[0], "22")

        (left, top, right, bottom), groups = caption_pixels.caption(shot)
        start = groups[0][0]
        self.assertLessEqual(start - left, 12, f"something before the title: {groups}")
        text = [g for g in groups if g[1] <= start + width + 4]
        self.assertLessEqual(abs(text[-1][1] - start + 1 - width), 4,
                             f"the title's ink {groups} for a text {width} px wide")
        buttons = groups[len(text):]
        self.assertEqual(len(buttons), 1, f"not the close box alone: {groups}")
        self.assertLessEqual(right - buttons[0][1], 12, f"no close box at the right: {groups}")
        # What the window asked of the compositor: one size to keep, nothing else of its state.
        dialog = [asked for asked in toplevels.values()
                  if asked.get("set_title") == [f'"{TITLE}"']]
        self.assertEqual(len(dialog), 1, toplevels)
        size = f"{right - left + 3}, {bottom - top + 3}"  # the background and its frame line
        self.assertEqual(dialog[0].get("set_min_size"), [size])
        self.assertEqual(dialog[0].get("set_max_size"), [size])
        for state in ("set_maximized", "set_minimized", "set_fullscreen"):
            self.assertNotIn(state, dialog[0])

    def test_on_weston_the_caption_close_box_ends_the_dialog_as_cancel_does(self):
        self.file.write_bytes(b"<Property><Format>21</Format></Property>")
        with Weston() as weston:
            proc = self.start(weston.env)
            pressed = weston.atspi("press", TITLE, "閉じる")
            self.assertEqual(pressed.returncode, 0, pressed.stderr)
            out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(self.file.read_bytes(), b"<Property><Format>21</Format></Property>")

    def test_on_weston_the_startup_token_reaches_the_program_after_the_chooser_asked(self):
        # Two games with entries: the chooser asks first, and Qt's Wayland shell uses the token
        # up as the chooser's window shows; VantoConfig's window must still be started with it.
        home = self.folder / "home"
        env_home = {"HOME": str(home), "XDG_DATA_HOME": str(home / ".local/share")}
        for name in ("A", "B"):
            game = home / "Games" / name
            game.mkdir(parents=True)
            (game / SETTINGS).write_text("<Property/>", encoding="utf-8")
            subprocess.run([str(PROGRAM.with_name("VantoConfig-launcher")), str(game)],
                           env=dict(os.environ, **env_home), check=True, capture_output=True)
        with Weston() as weston:
            env = dict(weston.env, XDG_ACTIVATION_TOKEN="vanto-token", **env_home)
            chooser = self.start(env, CHOOSER)
            pressed = weston.atspi("press", TITLE, "OK")
            self.assertEqual(pressed.returncode, 0, pressed.stderr)
            children = Path(f"/proc/{chooser.pid}/task/{chooser.pid}/children")
            deadline = time.time() + 30
            while not children.read_text().split():
                self.assertLess(time.time(), deadline, "the chooser started no program")
                time.sleep(0.05)
            program = int(children.read_text().split()[0])
            # The environment it was started with, whatever Qt does to its own copy.
            environ = Path(f"/proc/{program}/environ").read_bytes().split(b"\0")
            pressed = weston.atspi("press", TITLE, "OK")
            self.assertEqual(pressed.returncode, 0, pressed.stderr)
            out, err = chooser.communicate(timeout=30)
        self.assertEqual(chooser.returncode, 0, err)
        self.assertIn(b"XDG_ACTIVATION_TOKEN=vanto-token", environ)
        self.assertEqual(settings_values(home / "Games" / "A" / SETTINGS)[0], "22")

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

    def test_the_caption_offers_move_and_close_alone_under_openbox_and_xfwm4(self):
        # openbox takes the minimise button from the window type alone, never from the Motif
        # hints: only a toolbar or a menu loses it, and those lose their task-bar entry too
        # (taskbars leave them out; xfwm4 marks them skip-taskbar). The dialog stays a normal
        # window with its task-bar entry, and openbox keeps minimise for it.
        never = {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                 "_NET_WM_ACTION_MAXIMIZE_VERT"}
        for wm, forbidden in (("openbox", never), ("xfwm4", never | {"_NET_WM_ACTION_MINIMIZE"})):
            with self.subTest(wm), Desktop(wm=wm) as desktop:
                proc = self.start(desktop.env)
                window = desktop.wait_window(TITLE)
                props = self.window_properties(desktop, window)
                desktop.screenshot(ARTIFACTS / f"caption-{wm}.png", window)
                # A resize and a maximise asked from outside, as a pager or a script would: the
                # window keeps its size and state.
                before = desktop.geometry(window)
                desktop.xdotool("windowsize", window, before[2] + 200, before[3] + 150)
                subprocess.run([os.environ["VANTO_WM_REQUEST"], str(window)], env=desktop.env,
                               check=True, timeout=20)
                time.sleep(0.5)
                self.assertEqual(desktop.geometry(window)[2:], before[2:])
                after = self.window_properties(desktop, window).get("_NET_WM_STATE", "")
                self.assertNotIn("MAXIMIZED", after)
                desktop.keys(window, "Escape")
                proc.communicate(timeout=30)
                # move and close; border, title and window menu
                self.assertEqual(props["_MOTIF_WM_HINTS"], "0x3, 0x24, 0x1a, 0x0, 0x0")
                self.assertEqual(props["_NET_WM_WINDOW_TYPE"], "_NET_WM_WINDOW_TYPE_NORMAL")
                self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", props.get("_NET_WM_STATE", ""))
                allowed = set(props["_NET_WM_ALLOWED_ACTIONS"].split(", "))
                self.assertIn("_NET_WM_ACTION_CLOSE", allowed)
                self.assertIn("_NET_WM_ACTION_MOVE", allowed)
                self.assertEqual(allowed & forbidden, set())

    @staticmethod
    def window_properties(desktop, window):
        """The window's properties as xprop gives them, once the window manager has set its
        allowed actions."""
        names = ["_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                 "_NET_WM_ALLOWED_ACTIONS"]
        deadline = time.time() + 10
        while True:
            out = subprocess.run(["xprop", "-id", str(window), *names], env=desktop.env,
                                 capture_output=True, text=True).stdout
            props = {}
            for line in out.splitlines():
                name, _, value = line.partition("=")
                if value:
                    props[name.split("(")[0].strip()] = value.strip()
            if "_NET_WM_ALLOWED_ACTIONS" in props or time.time() > deadline:
                return props
            time.sleep(0.1)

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
