"""The rare save paths of the installed Linux program, broken from outside: a write that the file
system refuses in each encoding (a full tmpfs, a file-size limit, a failing disk), and the save in
place where the folder takes no new file (an immutable folder on tmpfs) with a failing write, a
failing read-back, a failed restore and SIGKILL, each followed by the next start. Root only: the
tmpfs mounts and chattr need it."""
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
from desktop import Desktop  # noqa: E402
from kill_rounds import large_settings_file, others  # noqa: E402
from settings_fixtures import SETTINGS, TITLE  # noqa: E402
from program import Program  # noqa: E402
from test_faults import FAULT_SHIM  # noqa: E402

SEED = int(os.environ.get("VANTO_KILL_SEED", "20261218"))
IN_PLACE_KILLS = int(os.environ.get("VANTO_IN_PLACE_KILL_ROUNDS", "12"))


def settings_text(declaration, note, size):
    """A settings file of about size characters, with a note beyond ASCII."""
    lines = [declaration, "<Property>", f"  <Note>{note}</Note>",
             "  <DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode></DX9GraphicBase>"]
    i = 0
    while sum(len(line) + 1 for line in lines) < size:
        lines.append(f'  <Other n="{i}">some other setting</Other>')
        i += 1
    return "\n".join(lines + ["</Property>", ""])


def encoded_files(size):
    """One settings file in each encoding the table covers: (name, bytes)."""
    def declared(encoding):
        return f'<?xml version="1.0" encoding="{encoding}"?>'
    return [
        ("UTF-8", settings_text(declared("UTF-8"), "café", size).encode("utf-8")),
        # Its UTF-8 form is half as long: a second try as UTF-8 would fit where this does not.
        ("UTF-16", settings_text(declared("UTF-16"), "café", size).encode("utf-16")),
        ("Shift_JIS", settings_text(declared("Shift_JIS"), "内蔵 GPU", size).encode("shift_jis")),
        ("ISO-8859-1", settings_text(declared("ISO-8859-1"), "café", size).encode("latin-1")),
    ]


def mount_tmpfs(test, folder, size):
    folder.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                              str(folder)], capture_output=True, text=True)
    if mounted.returncode != 0:
        test.skipTest(f"no tmpfs may be mounted here: {mounted.stderr.strip()}")
    test.addCleanup(subprocess.run, ["umount", "-l", str(folder)], check=False)


def file_size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes beyond fail with EFBIG instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class SavePaths(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("tmpfs mounts and immutable folders need root")
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.root = Path(tempfile.mkdtemp(prefix="vanto-save-paths-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.state = self.root / "state"
        self.state.mkdir()

    def start(self, folder, env=None, preexec=None):
        env = dict(env or {}, XDG_STATE_HOME=str(self.state))
        return Program(self, self.desktop, folder, env=env, preexec=preexec)

    def recovery_copies(self):
        """What the state folder holds: the recovery copy and the note of the new document."""
        folder = self.state / "vantoconfig"
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def immutable_game_folder(self, content):
        """A game folder on its own tmpfs holding content as the settings file, made immutable
        (chattr +i): the file may be written, but no new file made beside it."""
        game = self.root / "game"
        mount_tmpfs(self, game, "64m")
        (game / SETTINGS).write_bytes(content)
        made = subprocess.run(["chattr", "+i", str(game)], capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest(f"chattr +i refused: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-i", str(game)], check=False)
        return game

    def wait_for_complete_note(self, proc, timeout):
        """Until the note beside the recovery copy is complete: the last of the three files that
        a save in place writes before it overwrites the settings file."""
        folder = self.state / "vantoconfig"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                if any(p.name.endswith(".note") and p.read_bytes().endswith(b"end\n")
                       for p in folder.iterdir()):
                    return
            except FileNotFoundError:
                pass

    def restored_at_the_next_start(self, game, old):
        """Starts the program on a file that a save in place tore: the old bytes are back before
        anything is shown, the first window is the message that says so, and the dialog follows
        it (Escape then ends the run with the file as restored)."""
        program = self.start(game)
        self.assertTrue((game / SETTINGS).read_bytes() == old, "restored at the start")
        self.assertEqual(self.recovery_copies(), [])
        message = program.window
        self.desktop.keys(message, "Return")
        dialog = self.desktop.wait_ready(TITLE, exclude=(message,))
        self.desktop.keys(dialog, "Escape")
        self.assertEqual(program.proc.wait(30), 0)
        self.assertTrue((game / SETTINGS).read_bytes() == old)

    # A write that fails ends the save as refused, in every encoding: no second try as UTF-8.
    def test_failed_write_in_any_encoding_keeps_the_file(self):
        if not FAULT_SHIM:
            self.skipTest("the fault shim is not built (VANTO_FAULT_SHIM)")
        for fault in ("full disk", "file-size limit", "EIO"):
            for encoding, content in encoded_files(600 << 10):
                with self.subTest(fault=fault, encoding=encoding):
                    game = self.root / f"game-{len(os.listdir(self.root))}"
                    env, preexec = None, None
                    if fault == "full disk":
                        # Room for the old file, but not for a second copy of it as it is.
                        mount_tmpfs(self, game, len(content) * 5 // 3)
                    else:
                        game.mkdir()
                    if fault == "file-size limit":
                        preexec = file_size_limit(len(content) * 3 // 4)
                    if fault == "EIO":
                        env = {"LD_PRELOAD": FAULT_SHIM, "VANTO_FAULT": "write-once"}
                    (game / SETTINGS).write_bytes(content)
                    program = self.start(game, env, preexec)
                    program.press_ok()
                    _, err = program.refused(self)
                    self.assertTrue((game / SETTINGS).read_bytes() == content, "file changed")
                    self.assertEqual(others(game), [])
                    if fault == "EIO":
                        self.assertIn("vanto-fault: write-once", err)

    def test_in_place_save_writes_the_file_where_it_is_and_leaves_no_copy(self):
        old = settings_text('<?xml version="1.0" encoding="UTF-8"?>', "café", 4000).encode()
        game = self.immutable_game_folder(old)
        (game / SETTINGS).chmod(0o640)
        inode = (game / SETTINGS).stat().st_ino
        program = self.start(game)
        program.press_ok()
        self.assertEqual(program.proc.wait(30), 0, program.proc.stderr.read().decode())
        saved = (game / SETTINGS).read_bytes()
        self.assertIn(b"<Format>22</Format>", old)
        self.assertIn("<Note>café</Note>".encode(), saved)
        self.assertEqual((game / SETTINGS).stat().st_ino, inode, "written where it is")
        self.assertEqual((game / SETTINGS).stat().st_mode & 0o7777, 0o640)
        self.assertEqual(others(game), [])
        self.assertEqual(self.recovery_copies(), [])

    def test_in_place_save_that_fails_puts_the_old_bytes_back(self):
        if not FAULT_SHIM:
            self.skipTest("the fault shim is not built (VANTO_FAULT_SHIM)")
        old = settings_text('<?xml version="1.0" encoding="UTF-8"?>', "café", 4000).encode()
        # A write that tears the file, then the old bytes written back; a read-back that fails
        # before any byte of the file is touched.
        for faults in ("overwrite-once", "memfd-read"):
            with self.subTest(faults=faults):
                game = self.root / "game"
                if game.exists():
                    subprocess.run(["chattr", "-i", str(game)], check=True)
                    subprocess.run(["umount", "-l", str(game)], check=True)
                    game.rmdir()
                game = self.immutable_game_folder(old)
                program = self.start(game, {"LD_PRELOAD": FAULT_SHIM, "VANTO_FAULT": faults})
                program.press_ok()
                _, err = program.refused(self)
                self.assertIn(f"vanto-fault: {faults}", err)
                self.assertTrue((game / SETTINGS).read_bytes() == old, "the old bytes are back")
                self.assertEqual(others(game), [])
                self.assertEqual(self.recovery_copies(), [])

    def test_failed_restore_keeps_the_copy_and_the_next_start_puts_it_back(self):
        if not FAULT_SHIM:
            self.skipTest("the fault shim is not built (VANTO_FAULT_SHIM)")
        old = settings_text('<?xml version="1.0" encoding="UTF-8"?>', "café", 4000).encode()
        game = self.immutable_game_folder(old)
        program = self.start(game, {"LD_PRELOAD": FAULT_SHIM, "VANTO_FAULT": "overwrite"})
        program.press_ok()
        _, err = program.refused(self)
        self.assertIn("vanto-fault: overwrite", err)
        self.assertFalse((game / SETTINGS).read_bytes() == old, "the shim tears the file")
        copies = [c for c in self.recovery_copies() if c.endswith(".recovery")]
        self.assertEqual(len(copies), 1, self.recovery_copies())
        self.assertTrue((self.state / "vantoconfig" / copies[0]).read_bytes() == old)

        # The next start: the file does not load, so the copy goes back, with a word.
        self.restored_at_the_next_start(game, old)

    def test_sigkill_in_place_leaves_the_old_file_the_new_one_or_the_copy(self):
        old = large_settings_file(20 << 20)
        game = self.immutable_game_folder(old)
        rng = random.Random(SEED)
        # A clean run, to time the kills.
        program = self.start(game)
        pressed = program.press_ok()
        self.assertEqual(program.proc.wait(120), 0)
        span = time.monotonic() - pressed
        new = (game / SETTINGS).read_bytes()
        self.assertNotEqual(new, old)
        outcomes = {"old": 0, "new": 0, "torn, restored at the next start": 0}
        for number in range(IN_PLACE_KILLS):
            subprocess.run(["chattr", "-i", str(game)], check=True)
            (game / SETTINGS).write_bytes(old)
            subprocess.run(["chattr", "+i", str(game)], check=True)
            program = self.start(game)
            program.press_ok()
            if number % 2 == 0:
                time.sleep(rng.uniform(0, span))
            else:
                # Soon after the recovery copy, the new document and the note are all written:
                # the overwrite is next.
                self.wait_for_complete_note(program.proc, span * 4)
                time.sleep(rng.uniform(0, 0.03))
            program.proc.send_signal(signal.SIGKILL)
            program.proc.wait(30)
            now = (game / SETTINGS).read_bytes()
            self.assertEqual(others(game), [])
            if now == old or now == new:
                outcomes["old" if now == old else "new"] += 1
                continue
            copies = [c for c in self.recovery_copies() if c.endswith(".recovery")]
            self.assertEqual(len(copies), 1, "a torn file has its copy")
            self.restored_at_the_next_start(game, old)
            outcomes["torn, restored at the next start"] += 1
        print("in-place kills:", outcomes)


if __name__ == "__main__":
    unittest.main()
