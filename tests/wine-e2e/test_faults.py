"""Fault tests of the real VantoConfig.exe under Wine on the harness's X desktop: SIGKILL at
random moments of a large save, and the settings file checked byte for byte, with nothing left
beside it by the kill itself. (Failing calls are injected into the Linux program only: under Wine
the wineserver performs renames.)"""
import os
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from kill_rounds import PHASES, KillRounds, large_settings_file, open_in, press_enter  # noqa: E402
from settings_fixtures import SETTINGS, TITLE  # noqa: E402
from wine_desktop import WineDesktop  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig.exe"))
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))
SEED = int(os.environ.get("VANTO_KILL_SEED", "20261218"))
KILLS = int(os.environ.get("VANTO_WINE_KILL_ROUNDS", "10"))


def wineservers(prefix):
    """The process ids of the wineserver of prefix."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().strip().startswith("wineserver"):
                continue
            environ = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"WINEPREFIX={prefix}".encode() in environ:
            pids.append(int(entry.name))
    return pids


def held_by(pids, folder):
    """Files in folder that the processes pids hold open."""
    return [name for pid in pids for name in open_in(pid, folder)]


class SettledProcess:
    """A program under Wine whose wait() returns once the process has ended and the wineserver
    has closed the handles that it held in folder: a killed process's files are closed by the
    server, a moment after the process is gone, and only then is a file that was to be deleted
    with its handle gone. The wait is for the handles, never for the files."""

    def __init__(self, proc, folder, servers):
        self.proc, self.folder, self.servers = proc, folder, servers
        self.pid, self.stderr = proc.pid, proc.stderr

    def poll(self):
        return self.proc.poll()

    def kill(self):
        self.proc.kill()

    def wait(self, timeout=None):
        status = self.proc.wait(timeout)
        deadline = time.monotonic() + 10
        while held_by(self.servers, self.folder) and time.monotonic() < deadline:
            time.sleep(0.02)
        return status


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-wine-faults-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.assertEqual(self.desktop.windows(TITLE), [], "a dialog of an earlier run is open")

    def start(self):
        servers = wineservers(self.desktop.env["WINEPREFIX"])
        self.assertTrue(servers, "the harness's wineserver is not running")
        proc = SettledProcess(self.desktop.start(PROGRAM, cwd=self.folder), self.folder, servers)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.desktop.wait_window(TITLE, timeout=60)
        time.sleep(0.3)  # let the dialog take the focus it starts with

        def press_ok():
            pressed, key = press_enter(self.desktop, window)
            self.addCleanup(key.wait, 20)
            return pressed

        # Wine runs the program in the process that it was started as.
        return proc, proc.pid, press_ok

    def test_sigkill_during_a_large_save_leaves_the_old_or_the_new_file(self):
        began = time.monotonic()
        rounds = KillRounds(self, self.folder, large_settings_file(), self.start)
        spans = rounds.calibrate(runs=2)
        print("from OK to exit, clean runs:", ", ".join(f"{s:.3f} s" for s in spans))
        done = rounds.run(KILLS, SEED, max_rounds=KILLS * 3)
        summary = rounds.report("Windows program under Wine", SEED, done,
                                time.monotonic() - began)
        print(summary)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / "wine-kill-rounds.txt").write_text(summary + "\n", encoding="utf-8")
        self.assertGreaterEqual(rounds.killed(), KILLS, "too few rounds were killed in time")
        self.assertEqual(rounds.failures, [])
        # The temporary file goes with the killed process, in whichever phase the kill fell;
        # the next save's clean-up is for a power loss alone.
        self.assertGreater(rounds.phases[PHASES[1]], 0, "no kill fell while the file was written")
        self.assertEqual(dict(rounds.left_after_kill), {}, "left beside the file by a kill")


if __name__ == "__main__":
    unittest.main()
