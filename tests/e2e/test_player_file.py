"""The installed Linux program on the player's file as other programs, Wine and file systems
leave it: changed while the dialog is open, by another copy of the program too; named in another
case; no regular file at all; on a file system that holds no permission bits or locks. Each test
is one ctest entry."""
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from program import PROGRAM, DesktopTest, Program  # noqa: E402
from settings_fixtures import RICH_FILE, SETTINGS, TITLE, settings_values  # noqa: E402

ADAPTER_NAMES = os.environ.get("VANTO_ADAPTER_NAMES", "vanto_adapter_names")

# What "the game" writes while the dialog is open: its own element, and another format.
THEIRS = RICH_FILE.replace("<Format>23</Format>", "<Format>22</Format>").replace(
    "</Property>", "  <Theirs>written by the game</Theirs>\n</Property>")


def first_adapter():
    out = subprocess.run([ADAPTER_NAMES], capture_output=True, text=True, check=True).stdout
    return out.splitlines()[0]


def write_as_another_program(path, text, by_rename):
    if by_rename:
        temporary = path.with_name(path.name + ".game-tmp")
        temporary.write_text(text, encoding="utf-8")
        os.replace(temporary, path)
    else:
        with open(path, "r+", encoding="utf-8") as f:
            f.write(text)
            f.truncate()


class PlayerFile(DesktopTest):
    folder_prefix = "vanto-player-"

    def start(self, **kw):
        return Program(self, self.desktop, self.folder, **kw)

    def test_changes_made_while_the_dialog_is_open_are_kept(self):
        for by_rename in (False, True):
            with self.subTest(by_rename=by_rename):
                self.file.write_text(RICH_FILE, encoding="utf-8")
                program = self.start()
                write_as_another_program(self.file, THEIRS, by_rename)
                program.press_ok()
                self.assertIsNone(program.message_or_exit())
                self.assertEqual(program.proc.wait(30), 0)
                text = self.file.read_text(encoding="utf-8")
                self.assertIn("<Theirs>written by the game</Theirs>", text)
                # The dialog's values (read at the start: format 23, YUV off) over the game's.
                self.assertEqual(settings_values(self.file), ("23", first_adapter(), "0"))
                self.assertEqual(self.names(), [SETTINGS])

    def test_a_change_that_does_not_load_is_left_as_it_is(self):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        program = self.start()
        half = THEIRS[: len(THEIRS) // 2]
        write_as_another_program(self.file, half, by_rename=False)
        program.press_ok()
        program.refused(self)
        self.assertEqual(self.file.read_text(encoding="utf-8"), half)
        self.assertEqual(self.names(), [SETTINGS])

    def test_two_copies_on_one_folder_keep_each_others_settings(self):
        """OK writes the three settings its dialog shows; everything else the other copy's save
        left (here: the game's element that came meanwhile) stays."""
        self.file.write_text(RICH_FILE, encoding="utf-8")
        first = self.start()
        second = Program(self, self.desktop, self.folder, exclude=(first.window,))
        self.assertNotEqual(first.window, second.window)
        # Tab order: OK, Cancel, format, adapter, check box.
        self.desktop.keys(first.window, "Tab", "Tab", "Up")  # format 22 in the first
        first.press_ok()
        self.assertEqual(first.proc.wait(30), 0)
        self.assertEqual(settings_values(self.file), ("22", first_adapter(), "0"))
        write_as_another_program(
            self.file, self.file.read_text(encoding="utf-8").replace(
                "</Property>", "<Theirs>written by the game</Theirs></Property>"), True)
        self.desktop.keys(second.window, "Tab", "Tab", "Tab", "Tab", "space")  # YUV on
        second.press_ok()
        self.assertEqual(second.proc.wait(30), 0)
        self.assertEqual(settings_values(self.file), ("23", first_adapter(), "-1"))
        self.assertIn("<Theirs>written by the game</Theirs>", self.file.read_text("utf-8"))
        self.assertEqual(self.names(), [SETTINGS])

    def test_a_settings_file_in_another_case_is_the_one_the_game_opens(self):
        for name in ("vantoconfig.xml", "VANTOCONFIG.XML"):
            with self.subTest(name=name):
                for p in self.folder.iterdir():
                    p.unlink()
                other = self.folder / name
                other.write_text(RICH_FILE, encoding="utf-8")
                program = self.start()
                program.press_ok()
                self.assertIsNone(program.message_or_exit())
                self.assertEqual(program.proc.wait(30), 0)
                self.assertEqual(self.names(), [name])
                self.assertEqual(settings_values(other), ("23", first_adapter(), "0"))
        # One that does not load keeps its name, with ".bak" after it.
        for p in self.folder.iterdir():
            p.unlink()
        (self.folder / "VANTOCONFIG.XML").write_text("<Property><cut", encoding="utf-8")
        program = self.start()
        program.press_ok()
        message = program.message_or_exit()
        self.assertIsNotNone(message)
        self.desktop.keys(message, "Return")
        self.assertEqual(program.proc.wait(30), 0)
        self.assertEqual(self.names(), ["VANTOCONFIG.XML", "VANTOCONFIG.XML.bak"])

    def test_a_file_that_is_no_regular_file_gives_the_message_and_exit_2(self):
        def fifo(path):
            os.mkfifo(path)

        def link_to(device, minor):
            # As root, a device node of the test's own: a program that wrongly replaced the
            # link's target would otherwise replace the system's /dev/null.
            def make(path):
                target = device
                if os.geteuid() == 0:
                    target = self.folder.parent / f"{self.folder.name}-{Path(device).name}"
                    if not target.exists():
                        os.mknod(target, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
                        self.addCleanup(target.unlink)
                os.symlink(target, path)
            return make

        kinds = {"a FIFO": fifo, "a link to /dev/zero": link_to("/dev/zero", 5),
                 "a link to /dev/null": link_to("/dev/null", 3), "a folder": os.mkdir}
        for kind, make in kinds.items():
            with self.subTest(kind):
                for p in self.folder.iterdir():
                    p.rmdir() if p.is_dir() and not p.is_symlink() else p.unlink()
                make(self.file)
                before = os.lstat(self.file)
                proc = subprocess.Popen([str(PROGRAM)], cwd=self.folder, env=self.desktop.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
                self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                message = self.desktop.wait_ready(TITLE)
                self.assertIsNone(proc.poll(), "the message must wait for the player")
                self.desktop.keys(message, "Return")
                self.assertEqual(proc.wait(30), 2, proc.stderr.read().decode(errors="replace"))
                proc.stderr.close()
                after = os.lstat(self.file)
                self.assertEqual(stat.S_IFMT(after.st_mode), stat.S_IFMT(before.st_mode))
                self.assertEqual(self.names(), [SETTINGS])
        # A failed enumeration still ends with exit 1 and nothing shown.
        icd = self.folder.parent / f"{self.folder.name}-no-icd.json"
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder, timeout=60,
                              env=dict(self.desktop.env, VK_ICD_FILENAMES=str(icd),
                                       VK_DRIVER_FILES=str(icd)), capture_output=True)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertEqual(self.desktop.windows(TITLE), [])

    def test_metadata_the_file_system_cannot_hold_does_not_refuse_the_save(self):
        if shutil.which("strace") is None:
            self.skipTest("needs strace")
        cases = [  # what fails, the file's permission bits, saved
            ("fchmod:error=EPERM", 0o600, True),   # the new file has the bits already
            ("fchmod:error=EPERM", 0o644, False),  # it has not: refused as before
            ("fchmod:error=EOPNOTSUPP", 0o600, True),
            ("flock:error=ENOLCK", 0o644, True),   # NFS without its lock service
            ("flock:error=ENOSYS", 0o644, True),
        ]
        for inject, mode, saved in cases:
            with self.subTest(inject=inject, mode=oct(mode)):
                self.file.write_text(RICH_FILE, encoding="utf-8")
                os.chmod(self.file, mode)
                before = self.file.read_bytes()
                # Only the save's calls: the process's own start has taken no such call by then.
                proc_env = dict(self.desktop.env)
                proc = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" +
                     inject.split(":")[0], "-e", "inject=" + inject, str(PROGRAM)],
                    cwd=self.folder, env=proc_env, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                window = self.desktop.wait_ready(TITLE, timeout=60)
                self.desktop.keys(window, "Return")
                self.desktop.wait_gone(window)
                deadline = time.time() + 30
                message = None
                while time.time() < deadline and proc.poll() is None and message is None:
                    shown = [w for w in self.desktop.windows(TITLE) if w != window]
                    message = shown[0] if shown else None
                    time.sleep(0.05)
                if saved:
                    self.assertIsNone(message, "refused")
                    self.assertEqual(proc.wait(30), 0)
                    self.assertNotEqual(self.file.read_bytes(), before)
                    self.assertEqual(stat.S_IMODE(self.file.stat().st_mode), mode)
                else:
                    self.assertIsNotNone(message, "saved")
                    self.desktop.wait_focus(message)
                    self.desktop.keys(message, "Return")
                    self.assertEqual(proc.wait(30), 2)
                    self.assertEqual(self.file.read_bytes(), before)
                proc.stderr.close()
                self.assertEqual(self.names(), [SETTINGS])

    def test_a_driver_that_hangs_ends_the_run_as_no_adapter_does(self):
        icd = os.environ.get("VANTO_HANGING_ICD")
        if not icd:
            self.skipTest("the hanging driver is not built (VANTO_HANGING_ICD)")
        self.file.write_text(RICH_FILE, encoding="utf-8")
        # A copy of its own, so that what is left running can be told from other tests' runs.
        programs = Path(tempfile.mkdtemp(prefix="vanto-hang-"))
        self.addCleanup(shutil.rmtree, programs, True)
        program = shutil.copy2(PROGRAM, programs / PROGRAM.name)
        began = time.monotonic()
        proc = subprocess.run([str(program)], cwd=self.folder, timeout=120, capture_output=True,
                              env=dict(self.desktop.env, VK_ICD_FILENAMES=icd,
                                       VK_DRIVER_FILES=icd))
        took = time.monotonic() - began
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertEqual(self.desktop.windows(TITLE), [])
        self.assertEqual(self.file.read_text(encoding="utf-8"), RICH_FILE)
        print(f"given up after {took:.1f} s")
        # Nothing of the query is left running.
        left = subprocess.run(["pgrep", "-f", str(program)], capture_output=True, text=True)
        self.assertEqual(left.stdout.strip(), "", "a query process is still running")

    def test_memory_running_out_gives_the_message_and_keeps_the_file(self):
        """Under an address-space limit a little below what the loaded run needs (measured
        first, with the same environment): the message is the run's first and only window, it
        waits for the player, and the run ends with exit 2, the file byte for byte."""
        from kill_rounds import large_settings_file
        self.file.write_bytes(large_settings_file(20 << 20))
        before = self.file.read_bytes()
        # What grows with the number of processors, pinned: lavapipe's threads, malloc's arenas.
        env = {"LP_NUM_THREADS": "1", "MALLOC_ARENA_MAX": "2"}

        def limited(megabytes):
            def apply():
                limit = megabytes << 20
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            return apply

        # The baseline: the dialog shown on the loaded file, under a limit that still allows it
        # and that takes the same allocation paths as a lower one (no large reservation).
        program = Program(self, self.desktop, self.folder, env=env, preexec=limited(4096))
        dialog_size = self.desktop.geometry(program.window)[2:]
        with open(f"/proc/{program.proc.pid}/status") as status:
            peak = next(int(line.split()[1]) >> 10 for line in status if line.startswith("VmPeak"))
        self.desktop.keys(program.window, "Escape")
        self.assertEqual(program.proc.wait(30), 0)
        print(f"the loaded run's peak address space: {peak} MB")

        proc = subprocess.Popen([str(PROGRAM)], cwd=self.folder, env=dict(self.desktop.env, **env),
                                preexec_fn=limited(peak - 48), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        message = self.desktop.wait_window(TITLE, timeout=60)
        self.assertNotEqual(self.desktop.geometry(message)[2:], dialog_size, "the dialog came up")
        time.sleep(1)
        self.assertIsNone(proc.poll(), "the message must wait for the player")
        self.desktop.keys(message, "Return")
        self.assertEqual(proc.wait(60), 2, proc.stderr.read().decode(errors="replace"))
        proc.stderr.close()
        self.assertEqual(self.file.read_bytes(), before)
        self.assertEqual(self.names(), [SETTINGS])


if __name__ == "__main__":
    unittest.main()
