"""The real VantoConfig.exe under Wine on the player's file as other programs and Wine leave it:
changed while the dialog is open, a FIFO in the file's place, and started in the Windows folder
(where Wine puts a program whose folder's path is too long for a Windows current folder). Each
test is one ctest entry."""
import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from settings_fixtures import RICH_FILE, SETTINGS, TITLE, settings_values  # noqa: E402
from wine_desktop import WineDesktop  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig.exe"))

THEIRS = RICH_FILE.replace("<Format>23</Format>", "<Format>22</Format>").replace(
    "</Property>", "  <Theirs>written by the game</Theirs>\n</Property>")


class PlayerFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-wine-player-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.file = self.folder / SETTINGS
        self.assertEqual(self.desktop.windows(TITLE), [], "a dialog of an earlier run is open")

    def start(self, cwd=None):
        proc = self.desktop.start(PROGRAM, cwd=cwd or self.folder)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def message_then_exit_2(self, proc):
        """The run's one window is the message; Enter on it ends the run with exit 2."""
        message = self.desktop.wait_ready(TITLE)
        self.assertIsNone(proc.poll(), "the message must wait for the player")
        self.desktop.keys(message, "Return")
        self.assertEqual(proc.wait(60), 2)
        self.desktop.wait_gone(message)

    def test_changes_made_while_the_dialog_is_open_are_kept(self):
        for by_rename in (False, True):
            with self.subTest(by_rename=by_rename):
                self.file.write_text(RICH_FILE, encoding="utf-8")
                proc = self.start()
                window = self.desktop.wait_ready(TITLE)
                if by_rename:
                    other = self.folder / "game.tmp"
                    other.write_text(THEIRS, encoding="utf-8")
                    os.replace(other, self.file)
                else:
                    with open(self.file, "r+", encoding="utf-8") as f:
                        f.write(THEIRS)
                        f.truncate()
                self.desktop.keys(window, "Return")
                self.assertEqual(proc.wait(60), 0)
                self.desktop.wait_gone(window)
                self.assertIn("<Theirs>written by the game</Theirs>",
                              self.file.read_text(encoding="utf-8"))
                values = settings_values(self.file)
                self.assertEqual((values[0], values[2]), ("23", "0"))  # the dialog's, over theirs
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [SETTINGS])

    def test_a_fifo_in_the_files_place_gives_the_message_and_exit_2(self):
        os.mkfifo(self.file)
        proc = self.start()
        self.message_then_exit_2(proc)
        self.assertTrue(self.file.is_fifo())
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [SETTINGS])

    def test_the_windows_folder_is_never_the_game_folder(self):
        windows = Path(self.desktop.env["WINEPREFIX"]) / "drive_c" / "windows"
        # As Z:\..., over 260 characters: Wine starts the program in the Windows folder instead.
        deep = self.folder
        while len("Z:" + str(deep)) <= 300:
            deep = deep / ("a-long-game-folder-name-" + "x" * 20)
        deep.mkdir(parents=True)
        (deep / SETTINGS).write_text(RICH_FILE, encoding="utf-8")
        for name, cwd in (("the Windows folder", windows), ("system32", windows / "system32"),
                          ("a folder too deep for Windows", deep)):
            with self.subTest(name):
                proc = self.start(cwd=cwd)
                self.message_then_exit_2(proc)
                self.assertFalse((windows / SETTINGS).exists())
                self.assertFalse((windows / "system32" / SETTINGS).exists())
                self.assertEqual((deep / SETTINGS).read_text(encoding="utf-8"), RICH_FILE)


if __name__ == "__main__":
    unittest.main()
