"""The README's commands as a new user types them, in a clean clone made for the test (not the
build folder of the suites, where they would pass anyway): the run command on a display, up to
the dialog and OK writing the folder's file; its answer to a missing folder; and the install for
a user with the launcher's menu entry. A README line that changes must change here too: each
command is looked up in the README word for word first. Standard library, Xvfb and xdotool."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from settings_fixtures import SETTINGS, TITLE  # noqa: E402

RUN = "bash scripts/run.sh"
USER_INSTALL = ("cmake --preset linux-programs && cmake --build build/linux-programs && "
                "cmake --install build/linux-programs --prefix ~/.local")
LAUNCHER = "VantoConfig-launcher GAME_FOLDER"
BUILD_TIMEOUT = 3600


def readme():
    return (ROOT / "README.md").read_text(encoding="utf-8")


class ReadmeCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="vanto-readme-"))
        cls.clone = cls.tmp / "clone"
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", str(ROOT), str(cls.clone)],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_1_run_command_refuses_a_missing_folder(self):
        self.assertIn(f"    {RUN} [FOLDER]\n", readme())
        missing = self.tmp / "no-such-game"
        done = subprocess.run(["bash", "-c", f"{RUN} {missing}"], cwd=self.clone,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stderr, f"run.sh: no such folder: {missing}\n")

    def test_2_run_command_builds_shows_the_dialog_and_ok_writes_the_file(self):
        game = self.tmp / "Talverin"
        game.mkdir()
        with Desktop() as desktop:
            log = (self.tmp / "run.log").open("wb")
            proc = subprocess.Popen(["bash", "-c", f"{RUN} {game}"], cwd=self.clone,
                                    env=desktop.env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT)
            try:
                window = desktop.wait_window(TITLE, timeout=BUILD_TIMEOUT)
                desktop.keys(window, "Return")
                status = proc.wait(60)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                log.close()
        self.assertEqual(status, 0, (self.tmp / "run.log").read_text(errors="replace")[-4000:])
        saved = (game / SETTINGS).read_text(encoding="utf-8")
        self.assertIn("<Format>22</Format>", saved)
        self.assertIn("<UseYUV>-1</UseYUV>", saved)

    def test_3_user_install_and_the_launcher_entry(self):
        self.assertIn(f"    {USER_INSTALL}\n", readme())
        self.assertIn(f"`{LAUNCHER}`", readme())
        home = self.tmp / "home"
        home.mkdir()
        env = dict(os.environ, HOME=str(home))
        env.pop("XDG_DATA_HOME", None)
        command = USER_INSTALL.replace("\n", " ")
        done = subprocess.run(["bash", "-c", command], cwd=self.clone, env=env,
                              capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr[-4000:])
        bindir = home / ".local" / "bin"
        for program in ("VantoConfig", "VantoConfig-launcher", "VantoConfig-chooser"):
            self.assertTrue((bindir / program).is_file(), program)
        game = self.tmp / "Games" / "Talverin"
        game.mkdir(parents=True)
        done = subprocess.run([str(bindir / "VantoConfig-launcher"), str(game)], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        entries = list((home / ".local" / "share" / "applications").glob("*.desktop"))
        made = [e for e in entries if f"Path={game}" in e.read_text(encoding="utf-8")]
        self.assertEqual(len(made), 1, [e.name for e in entries])


if __name__ == "__main__":
    unittest.main(verbosity=2)
