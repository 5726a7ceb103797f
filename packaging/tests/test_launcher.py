"""VantoConfig-launcher from the installed tree: the per-game menu entry it writes is valid, and
a start of that entry through the desktop's own launcher (gio launch) runs the real program in
the game's folder, on that folder's VantoConfig.xml and on no other, also for folder names with
spaces, Japanese, quotes, a dollar sign, back-quotes and backslashes, in the game's path and in
the program's own."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.dom.minidom
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from settings_fixtures import RICH_FILE, SETTINGS, TITLE, canonical  # noqa: E402

# The folder holding the installed VantoConfig and VantoConfig-launcher.
BINDIR = Path(os.environ.get("VANTO_BINDIR", "/usr/games"))
ADAPTER_NAMES = os.environ.get("VANTO_ADAPTER_NAMES", "vanto_adapter_names")

# Folder names that break a careless writer of desktop entries: the Exec quoting (" ` $ \),
# the string escapes (\ and a leading or trailing space), a field code (%f) and non-ASCII.
TRICKY_NAMES = [
    "Talverin",
    "My Games タルヴェリン",
    "it's \"quoted\"",
    "$HOME `id` \\back\\slash %f",
    " spaces at both ends ",
]


def first_adapter():
    out = subprocess.run([ADAPTER_NAMES], capture_output=True, text=True, check=True).stdout
    return out.splitlines()[0]


class Launcher(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="vanto-launcher-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        # The installed programs copied under a tricky folder name: the Exec path needs quoting.
        self.bin = self.root / "pre fix 'q' \"d\" $x `y` \\z 日本" / "bin"
        self.bin.mkdir(parents=True)
        for name in ("VantoConfig", "VantoConfig-launcher"):
            shutil.copy2(BINDIR / name, self.bin / name)
        self.home = self.root / "home"
        self.home.mkdir()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env["HOME"] = str(self.home)
        self.applications = self.home / ".local" / "share" / "applications"

    def launcher(self, *args, env=None):
        return subprocess.run([str(self.bin / "VantoConfig-launcher"), *map(str, args)],
                              env=env or self.env, capture_output=True, text=True, timeout=30,
                              cwd=self.root)

    def write_entry(self, folder, env=None):
        r = self.launcher(folder, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        entry = Path(r.stdout.strip().removeprefix("Wrote "))
        self.assertTrue(entry.is_file(), r.stdout)
        return entry

    def game_folder(self, name):
        folder = self.root / "games" / name
        folder.mkdir(parents=True)
        return folder

    def test_entries_are_valid_one_per_folder_and_replaced_by_a_rerun(self):
        entries = {}
        for name in TRICKY_NAMES:
            with self.subTest(name=name):
                folder = self.game_folder(name)
                entry = self.write_entry(folder)
                self.assertEqual(entry.parent, self.applications)
                r = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                                   text=True)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
                self.assertEqual(self.write_entry(folder), entry, "a rerun writes another file")
                # The same folder reached through a relative path and a symbolic link.
                link = self.root / f"link-{len(entries)}"
                link.symlink_to(folder)
                self.assertEqual(self.write_entry(os.path.relpath(link, self.root)), entry)
                entries[name] = entry
        self.assertEqual(len(set(entries.values())), len(TRICKY_NAMES))
        self.assertEqual(sorted(p.name for p in self.applications.iterdir()),
                         sorted(e.name for e in entries.values()), "a stray file")

    def test_xdg_data_home_is_respected_unless_relative(self):
        folder = self.game_folder("Talverin")
        data = self.root / "data home"
        entry = self.write_entry(folder, env=dict(self.env, XDG_DATA_HOME=str(data)))
        self.assertEqual(entry.parent, data / "applications")
        relative = self.write_entry(folder, env=dict(self.env, XDG_DATA_HOME="rel"))
        self.assertEqual(relative.parent, self.applications)

    def test_refuses_a_missing_folder_and_removes_an_entry(self):
        r = self.launcher(self.root / "no such game")
        self.assertEqual(r.returncode, 1)
        self.assertIn("no such folder", r.stderr)
        self.assertFalse(self.applications.exists())

        kept = self.write_entry(self.game_folder("Kept"))
        folder = self.game_folder(TRICKY_NAMES[3])
        entry = self.write_entry(folder)
        r = self.launcher("--remove", folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(str(entry), r.stdout)
        self.assertFalse(entry.exists())
        self.assertTrue(kept.exists(), "removed another game's entry")
        self.assertEqual(self.launcher("--remove", folder).returncode, 1)
        # A game folder already deleted still loses its entry.
        gone = self.game_folder("Gone")
        entry = self.write_entry(gone)
        gone.rmdir()
        self.assertEqual(self.launcher("--remove", gone).returncode, 0)
        self.assertFalse(entry.exists())

    def test_gio_launch_runs_the_program_on_the_game_folders_file_only(self):
        decoy = RICH_FILE.replace("No Such Adapter", "Decoy Adapter")
        (self.home / SETTINGS).write_text(decoy, encoding="utf-8")
        here = self.root / "started from here"
        here.mkdir()
        (here / SETTINGS).write_text(decoy, encoding="utf-8")
        with Desktop() as desktop:
            for name in TRICKY_NAMES[1:]:
                with self.subTest(name=name):
                    folder = self.game_folder(name)
                    (folder / SETTINGS).write_text(RICH_FILE, encoding="utf-8")
                    entry = self.write_entry(folder)
                    env = {k: v for k, v in desktop.env.items() if not k.startswith("XDG_")}
                    env["HOME"] = str(self.home)
                    # gio hands its output on to the program it starts: files, not pipes, so
                    # that only gio is waited for.
                    with tempfile.TemporaryFile() as err:
                        code = subprocess.run(["gio", "launch", str(entry)], env=env, cwd=here,
                                              stdout=subprocess.DEVNULL, stderr=err,
                                              timeout=30).returncode
                        err.seek(0)
                        self.assertEqual(code, 0, err.read().decode(errors="replace"))
                    window = desktop.wait_window(TITLE)
                    time.sleep(0.3)
                    desktop.keys(window, "Return")
                    desktop.wait_gone(window)
                    self.wait_written(folder / SETTINGS)

                    expected = xml.dom.minidom.parseString(RICH_FILE.encode())
                    device = expected.getElementsByTagName("DeviceName")[0]
                    device.firstChild.data = first_adapter()
                    self.assertEqual(canonical(xml.dom.minidom.parse(str(folder / SETTINGS))),
                                     canonical(expected))
                    for other in (self.home, here):
                        self.assertEqual((other / SETTINGS).read_text(encoding="utf-8"), decoy)
                        # (HOME gains the caches of Qt and the GPU driver, .cache and the like)
                        self.assertEqual(sorted(p.name for p in other.iterdir()
                                                if not p.name.startswith(".")), [SETTINGS])
                    self.assertEqual(sorted(p.name for p in folder.iterdir()), [SETTINGS])

    def wait_written(self, path, timeout=20):
        """Until the program has replaced the file (the window closes before the save ends)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if "No Such Adapter" not in path.read_text(encoding="utf-8"):
                return
            time.sleep(0.05)
        self.fail(f"{path} not written")


if __name__ == "__main__":
    unittest.main()
