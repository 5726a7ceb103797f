"""The package's menu entry as a player starts it: the installed desktop entry launched through
the desktop's own launcher (gio launch), in Xvfb under openbox, with the package's programs on
PATH. The first start asks for the game's folder (offering the one found under ~/Games), the
chosen folder gets its own entry and the real VantoConfig starts there; the next start goes
straight to VantoConfig, until a second copy is installed: then it asks again. Every window has
the WM_CLASS class that the entries name.
    VANTO_PACKAGE_ROOT=UNPACKED_DEB python3 -m unittest -v test_menu_entry
Pictures of the chooser's questions are kept in VANTO_ARTIFACTS (default artifacts/)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from settings_fixtures import RICH_FILE, SETTINGS, TITLE  # noqa: E402

PACKAGE = Path(os.environ.get("VANTO_PACKAGE_ROOT", "/"))
APP_ID = "invalid.vantoconfig.vantoconfig"
ENTRY = PACKAGE / "usr/share/applications" / f"{APP_ID}.desktop"
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts")).resolve()


class MenuEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vanto-menu-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = self.root / "home"
        self.game = self.home / "Games" / "Talverin"
        self.game.mkdir(parents=True)
        (self.game / SETTINGS).write_text(RICH_FILE, encoding="utf-8")
        self.env = {k: v for k, v in self.desktop.env.items()
                    if not k.startswith(("XDG_", "LC_", "LANG"))}
        self.env.update(HOME=str(self.home), LANG="ja_JP.UTF-8",
                        PATH=f"{PACKAGE / 'usr/games'}:{os.environ['PATH']}")
        self.applications = self.home / ".local/share/applications"

    def launch(self):
        with tempfile.TemporaryFile() as err:
            code = subprocess.run(["gio", "launch", str(ENTRY)], env=self.env, cwd=self.root,
                                  stdout=subprocess.DEVNULL, stderr=err, timeout=30).returncode
            err.seek(0)
            self.assertEqual(code, 0, err.read().decode(errors="replace"))

    def wm_class(self, window):
        out = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], env=self.desktop.env,
                             capture_output=True, text=True).stdout
        return re.findall(r'"([^"]*)"', out)

    def wait_one_window(self, exclude=()):
        window = self.desktop.wait_window(TITLE, exclude=exclude)
        self.desktop.wait_focus(window)
        return window

    def ok_in_the_game(self, exclude):
        """VantoConfig's own dialog, OK pressed: it writes the adapter into the game's file."""
        dialog = self.wait_one_window(exclude=exclude)
        self.assertEqual(self.wm_class(dialog), ["VantoConfig", "VantoConfig"])
        self.desktop.keys(dialog, "Return")
        self.desktop.wait_gone(dialog)
        deadline = time.time() + 20
        while "No Such Adapter" in (self.game / SETTINGS).read_text(encoding="utf-8"):
            self.assertLess(time.time(), deadline, f"OK wrote nothing into {self.game}")
            time.sleep(0.05)

    def test_first_start_asks_and_cancel_writes_nothing(self):
        self.launch()
        window = self.wait_one_window()
        self.assertEqual(self.wm_class(window), ["VantoConfig-chooser", "VantoConfig"])
        self.desktop.screenshot(ARTIFACTS / "chooser-first-start.png", window)
        self.desktop.keys(window, "Escape")
        self.desktop.wait_gone(window)
        time.sleep(0.5)
        self.assertEqual(self.desktop.windows(TITLE), [])
        self.assertFalse(self.applications.exists(), "cancel wrote an entry")
        self.assertEqual((self.game / SETTINGS).read_text(encoding="utf-8"), RICH_FILE)

    def test_the_chosen_folder_gets_an_entry_and_the_next_start_goes_straight_to_it(self):
        self.launch()
        chooser = self.wait_one_window()
        self.desktop.keys(chooser, "Return")  # the first row: the folder found under ~/Games
        for start in ("chosen", "next start"):
            with self.subTest(start=start):
                if start == "next start":
                    (self.game / SETTINGS).write_text(RICH_FILE, encoding="utf-8")
                    self.launch()
                # The next start shows VantoConfig's own window first: it did not ask.
                self.ok_in_the_game(exclude=(chooser,))
                entries = list(self.applications.glob("vantoconfig-game-*.desktop"))
                self.assertEqual(len(entries), 1)
                self.assertIn(f"Path={self.game}\n", entries[0].read_text(encoding="utf-8"))

    def test_a_copy_installed_later_is_offered_beside_the_one_with_an_entry(self):
        subprocess.run([str(PACKAGE / "usr/games/VantoConfig-launcher"), str(self.game)],
                       env=self.env, check=True, capture_output=True)
        # Installed later: a Steam copy and one in a Wine prefix, where installers put it.
        steam = self.home / ".local/share/Steam/steamapps/common/TALVERIN"
        prefix = self.home / ".wine/drive_c/Program Files (x86)/Vanto Games/TALVERIN"
        for copy in (steam, prefix):
            copy.mkdir(parents=True)
            (copy / SETTINGS).write_text(RICH_FILE, encoding="utf-8")
        self.launch()
        chooser = self.wait_one_window()
        # The chooser asks, not the game's dialog.
        self.assertEqual(self.wm_class(chooser), ["VantoConfig-chooser", "VantoConfig"])
        self.desktop.screenshot(ARTIFACTS / "chooser-several-games.png", chooser)
        # The folder with an entry comes preselected: Return starts VantoConfig there.
        self.desktop.keys(chooser, "Return")
        self.ok_in_the_game(exclude=(chooser,))
        for copy in (steam, prefix):
            self.assertEqual((copy / SETTINGS).read_text(encoding="utf-8"), RICH_FILE)

    def test_no_display_adapter_gives_the_message(self):
        subprocess.run([str(PACKAGE / "usr/games/VantoConfig-launcher"), str(self.game)],
                       env=self.env, check=True, capture_output=True)
        icd = self.root / "no-icd.json"
        env = dict(self.env, VK_ICD_FILENAMES=str(icd), VK_DRIVER_FILES=str(icd))
        chooser = subprocess.Popen([str(PACKAGE / "usr/games/VantoConfig-chooser")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            box = self.wait_one_window()
            self.assertEqual(self.wm_class(box), ["VantoConfig-chooser", "VantoConfig"])
            self.desktop.keys(box, "Return")
            self.assertEqual(chooser.wait(20), 1)
        finally:
            chooser.kill()
            chooser.wait()
        self.assertEqual((self.game / SETTINGS).read_text(encoding="utf-8"), RICH_FILE)

        # The game's own entry, as the desktop starts it, says the same.
        entry = next(self.applications.glob("vantoconfig-game-*.desktop"))
        with tempfile.TemporaryFile() as err:
            code = subprocess.run(["gio", "launch", str(entry)], env=env, cwd=self.root,
                                  stdout=subprocess.DEVNULL, stderr=err, timeout=30).returncode
            err.seek(0)
            self.assertEqual(code, 0, err.read().decode(errors="replace"))
        box = self.wait_one_window()
        self.assertEqual(self.wm_class(box), ["VantoConfig-chooser", "VantoConfig"])
        self.desktop.keys(box, "Return")
        self.desktop.wait_gone(box)
        self.assertEqual((self.game / SETTINGS).read_text(encoding="utf-8"), RICH_FILE)


if __name__ == "__main__":
    unittest.main()
