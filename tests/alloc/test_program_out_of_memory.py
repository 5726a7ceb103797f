"""The real Linux program when memory runs out while it loads a large settings file: the
message, exit 2 and the file as it was. Allocations of half the size of that file's text fail
through a preloaded shim (large_alloc_shim.cpp)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from desktop import Desktop  # noqa: E402
from settings_fixtures import SETTINGS, TITLE  # noqa: E402

PROGRAM = os.environ.get("VANTO_PROGRAM", "VantoConfig")
SHIM = os.environ["VANTO_LARGE_ALLOC_SHIM"]
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))


class OutOfMemory(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-oom-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.settings = self.folder / SETTINGS
        # Well formed, with one text far larger than the limit: its node needs an allocation that
        # fails.
        self.settings.write_bytes(b'<?xml version="1.0" encoding="UTF-8"?>\n<Property><Filler>'
                                  + b"a" * (8 << 20) + b"</Filler></Property>\n")
        self.before = self.settings.read_bytes()

    def assert_file_kept(self):
        self.assertEqual(self.settings.read_bytes(), self.before)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [SETTINGS],
                         "no .bak: running out is not a file that does not load")

    def test_running_out_while_loading_gives_the_message_and_exit_2(self):
        folder = self.folder
        with Desktop() as desktop:
            env = dict(desktop.env, LD_PRELOAD=SHIM, VANTO_ALLOC_LIMIT=str(4 << 20))
            proc = subprocess.Popen([PROGRAM], cwd=folder, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                # The message comes without the dialog: the file is read before it is shown.
                message = desktop.wait_window(TITLE)
                desktop.screenshot(ARTIFACTS / "linux-out-of-memory.png", message)
                self.assertIsNone(proc.poll(), "the message must wait for the user")
                desktop.keys(message, "Return")
                self.assertEqual(proc.wait(30), 2, proc.stderr.read().decode(errors="replace"))
            finally:
                if proc.poll() is None:
                    proc.kill()
        self.assert_file_kept()

    def test_with_no_memory_even_for_the_message_the_exit_is_still_2(self):
        with Desktop() as desktop:
            env = dict(desktop.env, LD_PRELOAD=SHIM, VANTO_ALLOC_LIMIT=str(4 << 20),
                       VANTO_ALLOC_STICKY="1")
            run = subprocess.run([PROGRAM], cwd=self.folder, env=env, capture_output=True,
                                 timeout=60)
            self.assertEqual(desktop.windows(TITLE), [], "no window could be made")
        self.assertEqual(run.returncode, 2, run.stderr.decode(errors="replace"))
        self.assert_file_kept()


if __name__ == "__main__":
    unittest.main()
