"""End-to-end tests of the installed Linux program in a real X server under a window manager,
driven from outside with the keyboard and mouse. Each test is one ctest entry."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.dom.minidom
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from program import PROGRAM, DesktopTest, Program  # noqa: E402
from settings_fixtures import (ABOUT_TITLE, RICH_FILE, SETTINGS, TITLE, canonical,  # noqa: E402
                               settings_values)

ADAPTER_NAMES = os.environ.get("VANTO_ADAPTER_NAMES", "vanto_adapter_names")
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))


def adapter_descriptions():
    out = subprocess.run([ADAPTER_NAMES], capture_output=True, text=True, check=True).stdout
    return out.splitlines()


# Arguments change nothing: the program reads none, and Qt is given none.
IGNORED_ARGS = ("--ignored-argument", "-platform", "none")


class LinuxProgram(DesktopTest):
    def start(self, **kw):
        run = Program(self, self.desktop, self.folder, args=IGNORED_ARGS, **kw)
        return run, run.window

    def wait_popup(self, run, window, timeout=20):
        """Until the program shows a window besides the dialog: the popup menu."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            shown = self.desktop.xdotool("search", "--onlyvisible", "--pid", run.proc.pid,
                                         check=False).split()
            if any(int(w) != window for w in shown):
                return
            time.sleep(0.05)
        self.fail("no popup menu")

    def test_ok_without_file_creates_it_with_the_defaults(self):
        run, window = self.start()
        self.desktop.keys(window, "Return")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(settings_values(self.file), ("22", adapter_descriptions()[0], "-1"))

    def test_cancel_escape_and_close_box_leave_the_file_as_it_was(self):
        ways = {
            "escape": lambda w: self.desktop.keys(w, "Escape"),
            "cancel button": lambda w: self.desktop.keys(w, "Tab", "space"),
            "close box": lambda w: self.desktop.click_close_box(w),
        }
        for existing in (True, False):
            for name, close in ways.items():
                with self.subTest(way=name, existing=existing):
                    if existing:
                        self.file.write_text(RICH_FILE, encoding="utf-8")
                        before = self.file.read_bytes()
                        stat = self.file.stat()
                    elif self.file.exists():
                        self.file.unlink()
                    run, window = self.start()
                    close(window)
                    self.assertEqual(run.wait(), 0)
                    self.desktop.wait_gone(window)
                    if existing:
                        self.assertEqual(self.file.read_bytes(), before)
                        self.assertEqual(self.file.stat().st_mtime_ns, stat.st_mtime_ns)
                    else:
                        self.assertFalse(self.file.exists())
                    self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                                     [SETTINGS] if existing else [])

    def test_changed_format_adapter_and_yuv_reach_the_file(self):
        names = adapter_descriptions()
        self.file.write_text(
            "<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>"
            f"<DeviceName>{names[-1]}</DeviceName></DX9GraphicBase></Property>",
            encoding="utf-8")
        run, window = self.start()
        # Tab order: OK, Cancel, format, adapter, check box. Down picks the next entry, Up the
        # one before; Space toggles the box; Enter presses the default button.
        self.desktop.keys(window, "Tab", "Tab", "Down", "Tab", *["Up"] * (len(names) - 1), "Tab",
                          "space", "Return")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(settings_values(self.file), ("23", names[0], "0"))

    def test_the_rest_of_a_rich_file_survives(self):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        run, window = self.start()
        self.desktop.keys(window, "Return")
        self.assertEqual(run.wait(), 0)

        expected = xml.dom.minidom.parseString(RICH_FILE.encode())
        name = expected.getElementsByTagName("DeviceName")[0]
        name.firstChild.data = adapter_descriptions()[0]
        self.assertEqual(canonical(xml.dom.minidom.parse(str(self.file))), canonical(expected))

    def window_icon_sizes(self, window):
        """The sizes of the images in the window's _NET_WM_ICON, as Qt gave them."""
        out = subprocess.run(["xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON"],
                             env=self.desktop.env, capture_output=True, text=True).stdout
        _, _, values = out.partition("=")
        data = [int(v) for v in values.replace(",", " ").split()]
        sizes, at = [], 0
        while at + 2 <= len(data):
            width, height = data[at], data[at + 1]
            sizes.append((width, height))
            at += 2 + width * height
        return sizes

    def assert_icon_at_scale(self, window, scale):
        """The program's 32 x 32 icon with the screen's pixels for it, and larger ones for task
        bars, never one 32 x 32 image alone."""
        sizes = self.window_icon_sizes(window)
        self.assertIn((32 * scale, 32 * scale), sizes)
        self.assertGreater(len(sizes), 1, sizes)

    def test_read_only_file_gives_the_message_and_exit_2(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                self.refused_save_of_a_read_only_file(scale)

    def refused_save_of_a_read_only_file(self, scale):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        os.chmod(self.file, 0o444)
        before = self.file.read_bytes()
        user, env, kw = None, {"QT_SCALE_FACTOR": str(scale)}, {}
        if os.geteuid() == 0:
            # As root permission bits stop nothing, so the program runs as an unprivileged user.
            self.assertTrue(shutil.which("setpriv"))
            user = 65534
            os.chown(self.folder, user, user)
            os.chown(self.file, user, user)
            home = Path(tempfile.mkdtemp(prefix="vanto-home-"))
            self.addCleanup(shutil.rmtree, home, True)
            os.chown(home, user, user)
            os.chmod(home, 0o700)
            env.update({"HOME": str(home), "XDG_RUNTIME_DIR": str(home)})
            # A copy that the user can reach: the build tree may lie in a folder that only its
            # owner may enter.
            programs = Path(tempfile.mkdtemp(prefix="vanto-program-"))
            self.addCleanup(shutil.rmtree, programs, True)
            os.chmod(programs, 0o755)
            kw["program"] = shutil.copy2(PROGRAM, programs / PROGRAM.name)
        run, window = self.start(user=user, env=env, **kw)
        self.desktop.keys(window, "Return")
        self.desktop.wait_gone(window)
        message = self.desktop.wait_window(TITLE, exclude=(window,))
        time.sleep(0.3)
        suffix = "" if scale == 1 else f"-scale{scale}"
        self.desktop.screenshot(ARTIFACTS / f"linux-save-refused{suffix}.png", message)
        self.assertIsNone(run.proc.poll(), "the message must wait for the user")
        # A message box's caption asks for move and close alone, as the dialog's does.
        hints = subprocess.run(["xprop", "-id", str(message), "_MOTIF_WM_HINTS"],
                               env=self.desktop.env, capture_output=True, text=True).stdout
        self.assertIn("= 0x3, 0x24, 0x1a, 0x0, 0x0", hints)
        # Shown after the dialog has closed, it has no owner: its caption and task-bar button
        # still show the program's icon, not the window manager's blank one.
        self.assert_icon_at_scale(message, scale)
        self.desktop.keys(message, "Return")
        self.assertEqual(run.wait(), 2)
        self.assertEqual(self.file.read_bytes(), before)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [SETTINGS])

    def test_no_vulkan_device_gives_exit_1_and_no_window(self):
        icd = self.folder.parent / f"{self.folder.name}-no-icd.json"
        env = {"VK_ICD_FILENAMES": str(icd), "VK_DRIVER_FILES": str(icd)}
        for existing in (False, True):
            with self.subTest(existing=existing):
                if existing:
                    self.file.write_text(RICH_FILE, encoding="utf-8")
                run = Program(self, self.desktop, self.folder, env=env, args=IGNORED_ARGS,
                              dialog=False)
                self.assertEqual(run.wait(), 1, run.proc.stderr.read().decode(errors="replace"))
                self.assertEqual(self.desktop.windows(TITLE), [])
                if existing:
                    self.assertEqual(self.file.read_text(encoding="utf-8"), RICH_FILE)
                else:
                    self.assertFalse(self.file.exists())

    def test_no_process_is_started_with_or_without_a_session_bus(self):
        """A fork once the file is loaded makes every page of a large document copy-on-write.
        strace follows the program through OK; a process made (fork, vfork, or clone without
        CLONE_THREAD) after the settings file is opened is what counts. An address that asks for
        autolaunching is the player's own choice and kept: there libdbus forks, which shows
        that the watch sees it."""
        if shutil.which("strace") is None or shutil.which("dbus-daemon") is None:
            self.skipTest("needs strace and dbus-daemon")
        runtime = Path(tempfile.mkdtemp(prefix="vanto-runtime-"))
        self.addCleanup(shutil.rmtree, runtime, True)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(10)))
        address = bus.stdout.readline().strip()
        self.assertTrue(address)
        cases = (  # DBUS_SESSION_BUS_ADDRESS, processes made
            ("no session bus", None, False),
            ("a session bus", address, False),
            ("autolaunch asked for", "autolaunch:", True),
        )
        for name, bus_address, forks in cases:
            with self.subTest(name):
                self.file.write_text(RICH_FILE, encoding="utf-8")
                log = runtime / "strace.log"
                env = dict(self.desktop.env, XDG_RUNTIME_DIR=str(runtime))
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                if bus_address is not None:
                    env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
                proc = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", str(log), "-e", "signal=none",
                     "-e", "trace=fork,vfork,clone,clone3,openat", str(PROGRAM)],
                    cwd=self.folder, env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                window = self.desktop.wait_ready(TITLE, timeout=60)
                self.desktop.keys(window, "Return")
                self.assertEqual(proc.wait(60), 0)
                lines = log.read_text().splitlines()
                opened = next(i for i, line in enumerate(lines)
                              if f'"{SETTINGS}"' in line and "openat(" in line)
                made = [line for line in lines[opened:]
                        if ("fork(" in line or "clone" in line) and "CLONE_THREAD" not in line
                        and "resumed>" not in line]
                self.assertEqual(bool(made), forks, made)
                self.assertTrue(all(settings_values(self.file)))  # saved, readable

    def test_about_box_from_the_window_menu_changes_nothing(self):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        before = self.file.read_bytes()
        run, window = self.start()
        self.desktop.screenshot(ARTIFACTS / "linux-dialog.png", window)
        for opener in (("shift+F10",), ("Menu",)):
            self.desktop.keys(window, *opener)
            self.wait_popup(run, window)
            self.desktop.xdotool("key", "a")  # the About entry's access key
            about = self.desktop.wait_ready(ABOUT_TITLE)
            if opener == ("shift+F10",):
                self.desktop.screenshot(ARTIFACTS / "linux-about.png", about)
            self.desktop.keys(about, "Return")
            self.desktop.wait_gone(about)
        self.desktop.keys(window, "Escape")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(self.file.read_bytes(), before)

    def test_at_scale_2_the_dialog_and_about_box_have_the_icon_at_the_screens_pixels(self):
        run, window = self.start(env={"QT_SCALE_FACTOR": "2"})
        self.assert_icon_at_scale(window, 2)
        self.desktop.keys(window, "shift+F10")
        self.wait_popup(run, window)
        self.desktop.xdotool("key", "a")
        about = self.desktop.wait_window(ABOUT_TITLE)
        time.sleep(0.3)
        self.desktop.screenshot(ARTIFACTS / "linux-about-scale2.png", about)
        self.assert_icon_at_scale(about, 2)
        self.desktop.keys(about, "Return")
        self.desktop.wait_gone(about)
        self.desktop.keys(window, "Escape")
        self.assertEqual(run.wait(), 0)


if __name__ == "__main__":
    unittest.main()
