"""What the Linux end-to-end tests share: the installed program started from outside (with its
dialog, or without one when it is to end before showing it), and the desktop and fresh game
folder that each test gives it. Standard library only."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from desktop import Desktop
from kill_rounds import press_enter
from settings_fixtures import SETTINGS, TITLE

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig"))


class Program:
    """The program started in folder on desktop; with dialog, its dialog's window is waited for
    (a window of TITLE not in exclude) and the dialog given the time to take its first focus.
    user runs it as that user (setpriv); args are passed on (the program ignores them)."""

    def __init__(self, test, desktop, folder, env=None, preexec=None, exclude=(), user=None,
                 program=PROGRAM, args=(), dialog=True):
        self.desktop = desktop
        cmd = [str(program), *args]
        if user is not None:
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *cmd]
        self.proc = subprocess.Popen(cmd, cwd=folder, env=dict(desktop.env, **(env or {})),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=preexec)
        self.key = None
        test.addCleanup(self._end)
        self.window = None
        if dialog:
            self.window = desktop.wait_window(TITLE, exclude=exclude)
            desktop.wait_focus(self.window)

    def _end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        if self.key is not None:
            self.key.wait(20)

    def wait(self, timeout=30):
        """The exit status, the process killed when it has not ended in time."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise

    def errors(self):
        """What the program wrote to stderr, once it has ended."""
        return self.proc.stderr.read().decode(errors="replace")

    def press_ok(self):
        """Enter on the dialog; the moment the key was sent."""
        pressed, self.key = press_enter(self.desktop, self.window)
        return pressed

    def message_or_exit(self, timeout=30):
        """After OK: the message window, or None once the program has ended without one."""
        self.desktop.wait_gone(self.window)
        deadline = time.time() + timeout
        while time.time() < deadline:
            shown = [w for w in self.desktop.windows(TITLE) if w != self.window]
            if shown:
                return shown[0]
            if self.proc.poll() is not None:
                return None
            time.sleep(0.05)
        raise TimeoutError("neither a message nor the end of the run")

    def refused(self, test):
        """After OK: the message waits for the user, and Enter on it ends the run with exit 2."""
        self.desktop.wait_gone(self.window)
        message = self.desktop.wait_ready(TITLE, exclude=(self.window,))
        test.assertIsNone(self.proc.poll(), "the message must wait for the user")
        self.desktop.keys(message, "Return")
        try:
            status = self.proc.wait(30)
        finally:
            err = self.errors()
        test.assertEqual(status, 2, err)
        return message, err


class DesktopTest(unittest.TestCase):
    """A test with a desktop of its own (Xvfb under openbox) and a fresh game folder, whose
    settings file is self.file."""

    folder_prefix = "vanto-e2e-"

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.folder = Path(tempfile.mkdtemp(prefix=self.folder_prefix))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.file = self.folder / SETTINGS

    def names(self):
        """What the game folder holds."""
        return sorted(p.name for p in self.folder.iterdir())
