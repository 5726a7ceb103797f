"""Fault tests of the installed Linux program in a real X server: the save broken from outside
(SIGKILL at random moments, a full file system, failing calls through fault_shim.c) and the
settings file checked byte for byte. Each test is one ctest entry."""
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from kill_rounds import KillRounds, large_settings_file, others  # noqa: E402
from program import DesktopTest, Program  # noqa: E402
from settings_fixtures import RICH_FILE, SETTINGS  # noqa: E402

FAULT_SHIM = os.environ.get("VANTO_FAULT_SHIM", "")
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))
SEED = int(os.environ.get("VANTO_KILL_SEED", "20261218"))
KILLS = int(os.environ.get("VANTO_KILL_ROUNDS", "100"))


class Faults(DesktopTest):
    folder_prefix = "vanto-faults-"

    def test_sigkill_during_a_large_save_leaves_the_old_or_the_new_file(self):
        def start():
            program = Program(self, self.desktop, self.folder)
            return program.proc, program.proc.pid, program.press_ok

        began = time.monotonic()
        rounds = KillRounds(self, self.folder, large_settings_file(), start)
        spans = rounds.calibrate()
        print("from OK to exit, clean runs:", ", ".join(f"{s:.3f} s" for s in spans))
        done = rounds.run(KILLS, SEED, max_rounds=KILLS * 2)
        summary = rounds.report("Linux program", SEED, done, time.monotonic() - began)
        print(summary)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / "linux-kill-rounds.txt").write_text(summary + "\n", encoding="utf-8")
        self.assertGreaterEqual(rounds.killed(), KILLS, "too few rounds were killed in time")
        self.assertEqual(rounds.failures, [])

    def test_full_file_system_gives_the_message_and_keeps_the_file(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        # 1 MiB holds the old file of 600 kB, but not a second copy of it beside.
        game = self.folder / "game"
        game.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs",
                                  str(game)], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"no tmpfs may be mounted here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(game)], check=False)
        file = game / SETTINGS
        file.write_bytes(large_settings_file(600 << 10))
        before = file.read_bytes()

        program = Program(self, self.desktop, game)
        program.press_ok()
        message, _ = program.refused(self)
        self.assertEqual(file.read_bytes(), before)
        self.assertEqual(others(game), [])

    def test_failing_fsync_rename_and_link_give_the_message_and_keep_the_file(self):
        if not FAULT_SHIM:
            self.skipTest("the fault shim is not built (VANTO_FAULT_SHIM)")
        # fault_shim.c's faults, and the call that must fail; "no-tmpfile" takes the named
        # temporary file's way, as on a file system without unnamed ones. Only a save through an
        # unnamed temporary file names it with linkat: where the program makes none, that case
        # has no fault to meet and must save.
        cases = [("fsync", "fsync"), ("rename", "rename"), ("linkat", "linkat"),
                 ("no-tmpfile,fsync", "fsync"), ("no-tmpfile,rename", "rename"),
                 ("no-tmpfile", None)]
        for faults, call in cases:
            with self.subTest(faults=faults):
                self.file.write_text(RICH_FILE, encoding="utf-8")
                before = self.file.read_bytes()
                program = Program(self, self.desktop, self.folder,
                                  env={"LD_PRELOAD": FAULT_SHIM, "VANTO_FAULT": faults})
                program.press_ok()
                if program.message_or_exit() is None:
                    err = program.proc.stderr.read().decode(errors="replace")
                    self.assertEqual(program.proc.returncode, 0, err)
                    self.assertTrue(call is None or call == "linkat" and "vanto-fault" not in err,
                                    f"{faults}: saved although {call} failed\n{err}")
                    self.assertNotEqual(self.file.read_bytes(), before)
                    if call:
                        print(f"{faults}: the program names no unnamed temporary file")
                else:
                    self.assertIsNotNone(call, f"{faults}: refused with no fault injected")
                    _, err = program.refused(self)
                    self.assertIn(f"vanto-fault: {call}", err, "the fault was never met")
                    self.assertEqual(self.file.read_bytes(), before)
                self.assertEqual(others(self.folder), [])

if __name__ == "__main__":
    unittest.main()
