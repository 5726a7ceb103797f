"""The save in place of the real VantoConfig.exe under Wine, where the game folder takes no new file
(made immutable with chattr +i, so root only): a save that goes through, a written document that
does not read back, a write that the file system refuses (a file-size limit on the program), and
SIGKILL while the old bytes are being overwritten, each with the recovery copy in
%LOCALAPPDATA%\\VantoConfig\\ checked, and the next start putting a torn file back."""
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from kill_rounds import large_settings_file  # noqa: E402
from settings_fixtures import SETTINGS, TITLE  # noqa: E402
from wine_desktop import DRIVER, WineDesktop  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig.exe"))
SEED = int(os.environ.get("VANTO_KILL_SEED", "20261218"))
KILLS = int(os.environ.get("VANTO_WINE_IN_PLACE_KILL_ROUNDS", "6"))

REFUSED = "設定ファイル VantoConfig.xml を保存できませんでした。ファイルは変更していません。"
RESTORED = "前回の保存が中断されたため、VantoConfig.xml を保存前の内容に戻しました。"


def small_settings(extra=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Property>\n  <Note>café</Note>\n'
            "  <DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode></DX9GraphicBase>\n"
            f"{extra}</Property>\n").encode()


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write beyond fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def desktop_processes(prefix):
    """Wine's desktop process (explorer.exe /desktop) of prefix, while it runs."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or b"explorer.exe" not in (entry / "cmdline").read_bytes():
                continue
            if f"WINEPREFIX={prefix}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


class InPlace(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()
        users = Path(cls.desktop.env["WINEPREFIX"]) / "drive_c" / "users"
        cls.copies = [p for p in users.glob("*/AppData/Local") if p.parent.parent.name != "Public"]

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("an immutable folder (chattr +i) needs root")
        self.assertEqual(self.desktop.windows(TITLE), [], "a dialog of an earlier run is open")
        # A program started while the desktop process of the last one is ending may never get
        # a window: the next test starts once it has gone.
        deadline = time.monotonic() + 15
        while desktop_processes(self.desktop.env["WINEPREFIX"]) and time.monotonic() < deadline:
            time.sleep(0.1)
        root = Path(tempfile.mkdtemp(prefix="vanto-wine-in-place-"))
        self.addCleanup(shutil.rmtree, root, True)
        self.game = root / "game"
        self.game.mkdir()
        self.file = self.game / SETTINGS
        self.assertEqual(len(self.copies), 1, f"one user profile in the prefix: {self.copies}")
        self.recovery = self.copies[0] / "VantoConfig"
        shutil.rmtree(self.recovery, ignore_errors=True)

    def immutable(self, content):
        """The game folder holding content, made immutable: the file may be written, but no new
        file made beside it."""
        subprocess.run(["chattr", "-i", str(self.game)], check=False)
        self.file.write_bytes(content)
        made = subprocess.run(["chattr", "+i", str(self.game)], capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f"chattr +i refused: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-i", str(self.game)], check=False)

    def recovery_copies(self):
        return sorted(p.name for p in self.recovery.iterdir()) if self.recovery.exists() else []

    def beside(self):
        return sorted(p.name for p in self.game.iterdir() if p.name != SETTINGS)

    def start(self, preexec=None):
        proc = subprocess.Popen([self.desktop.wine, str(PROGRAM)], cwd=self.game,
                                env=self.desktop.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=preexec)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.desktop.wait_ready(TITLE, timeout=60)
        return proc, window

    def messages(self):
        status, out = self.desktop.run(DRIVER, "message", TITLE)
        self.assertEqual(status, 0)
        return json.loads(out)

    def ok_then_refused(self, proc, window):
        """OK, then the refused save's message, answered: the exit status 2."""
        self.desktop.keys(window, "Return")
        self.desktop.wait_gone(window)
        message = self.desktop.wait_ready(TITLE, exclude=(window,))
        texts = self.messages()
        self.assertEqual(len(texts), 1, texts)
        self.assertTrue(texts[0].startswith(REFUSED + "\n"), texts[0])
        self.assertGreater(len(texts[0]), len(REFUSED) + 1, "with the reason")
        self.desktop.keys(message, "Return")
        self.assertEqual(proc.wait(30), 2)
        return texts[0]

    def test_save_goes_through_written_where_the_file_is(self):
        old = small_settings()
        self.immutable(old)
        inode = self.file.stat().st_ino
        proc, window = self.start()
        self.desktop.keys(window, "Return")
        self.assertEqual(proc.wait(30), 0)
        saved = self.file.read_bytes()
        self.assertNotEqual(saved, old)
        self.assertIn("<Note>café</Note>".encode(), saved)
        self.assertIn(b"<Format>22</Format>", saved)
        self.assertEqual(self.file.stat().st_ino, inode, "written where it is")
        self.assertEqual(self.beside(), [])
        self.assertEqual(self.recovery_copies(), [])

    def test_document_that_does_not_read_back_leaves_every_byte(self):
        # Wine's MSXML writes the namespace name's "<" unescaped, as UTF-8 too: the written
        # document does not parse, and the old in-place save had already overwritten the file.
        old = small_settings('  <Extra xmlns:a="x&lt;y"/>\n')
        self.immutable(old)
        proc, window = self.start()
        reason = self.ok_then_refused(proc, window)
        self.assertIn("does not parse", reason)
        self.assertTrue(self.file.read_bytes() == old, "the file is as it was")
        self.assertEqual(self.beside(), [])
        self.assertEqual(self.recovery_copies(), [])

    def test_write_that_fails_puts_the_old_bytes_back(self):
        # The new document is longer than the old file: a file-size limit between the two lets
        # the recovery copy and the putting back through, and fails the overwrite part way.
        old = small_settings()
        self.immutable(old)
        proc, window = self.start(preexec=file_size_limit(len(old) + 40))
        reason = self.ok_then_refused(proc, window)
        print("refused:", reason.split("\n", 1)[1])
        self.assertNotIn("read back", reason, "refused for the write, not the document")
        self.assertTrue(self.file.read_bytes() == old, "the old bytes are back")
        self.assertEqual(self.beside(), [])
        self.assertEqual(self.recovery_copies(), [])

    @staticmethod
    def wait_until(proc, condition, timeout=120):
        deadline = time.monotonic() + timeout
        while proc.poll() is None and time.monotonic() < deadline:
            try:
                if condition():
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.002)

    def next_start(self, old, torn):
        """The start after a kill: a torn file is put back from the copy before anything is
        shown, with a message that says so; any copy is gone afterwards."""
        proc, window = self.start()
        if torn:
            self.assertTrue(self.file.read_bytes() == old, "restored at the start")
            self.assertEqual(self.messages(), [RESTORED])
            self.desktop.keys(window, "Return")
            window = self.desktop.wait_ready(TITLE, exclude=(window,))
        self.assertEqual(self.messages(), [], "the dialog, with no message")
        self.desktop.keys(window, "Escape")
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(self.recovery_copies(), [])

    def test_sigkill_leaves_the_old_file_the_new_one_or_a_copy_that_the_next_start_puts_back(self):
        old = large_settings_file(20 << 20)
        self.immutable(old)
        proc, window = self.start()
        self.desktop.keys(window, "Return")
        self.assertEqual(proc.wait(120), 0)
        new = self.file.read_bytes()
        self.assertNotEqual(new, old)
        rng = random.Random(SEED)
        outcomes = {"old": 0, "new": 0, "torn": 0}
        for number in range(KILLS):
            with self.subTest(round=number):
                self.immutable(old)
                proc, window = self.start()
                self.desktop.keys(window, "Return")
                if number % 2 == 0:
                    # Soon after the recovery copy, the new document and the note are all
                    # written: the overwrite is next.
                    self.wait_until(proc, lambda: any(
                        p.read_bytes().endswith(b"end\n") for p in self.recovery.glob("*.note")))
                    time.sleep(rng.uniform(0, 0.02))
                else:
                    # As soon as the overwrite has begun.
                    mtime = self.file.stat().st_mtime_ns
                    self.wait_until(proc, lambda: self.file.stat().st_mtime_ns != mtime)
                if proc.poll() is None:
                    proc.send_signal(signal.SIGKILL)
                proc.wait(30)
                now = self.file.read_bytes()
                self.assertEqual(self.beside(), [])
                outcome = "old" if now == old else "new" if now == new else "torn"
                outcomes[outcome] += 1
                if outcome == "torn":
                    copies = [c for c in self.recovery_copies() if c.endswith(".recovery")]
                    self.assertEqual(len(copies), 1, "a torn file has its copy")
                self.next_start(old, outcome == "torn")
        print("in-place kills under Wine:", outcomes)
        self.assertGreater(outcomes["torn"], 0, "no kill fell inside the overwrite")


if __name__ == "__main__":
    unittest.main()
