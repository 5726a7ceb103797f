"""VantoConfig-launcher from the installed tree: the per-game menu entry it writes is valid, and
a start of that entry through the desktop's own launcher (gio launch) runs the real program in
the game's folder, on that folder's VantoConfig.xml and on no other, also for folder names with
spaces, Japanese, quotes, a dollar sign, back-quotes and backslashes, in the game's path and in
the program's own. Its options: --help, --version, --list, --env (which reaches the program
as given, never a shell), and its messages in the user's language."""
import os
import re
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


VERSION = re.search(r"project\(VantoConfig VERSION ([0-9.]+)",
                    (HERE.parents[1] / "CMakeLists.txt").read_text()).group(1)


def unescape(value):
    """A desktop entry's string value, decoded."""
    return re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), value)


def entry_keys(entry):
    return dict(line.split("=", 1) for line in entry.read_text(encoding="utf-8").splitlines()
                if "=" in line)


def written(stdout):
    """The entry file that the launcher's message names."""
    m = re.search(r'": (/.*?vantoconfig-game-[0-9a-f]{16}\.desktop)\n?$', stdout)
    assert m, stdout
    return Path(m.group(1))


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
        for name in ("VantoConfig", "VantoConfig-launcher", "VantoConfig-chooser"):
            shutil.copy2(BINDIR / name, self.bin / name)
        self.home = self.root / "home"
        self.home.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "LC_", "LANG"))}
        self.env["HOME"] = str(self.home)
        self.applications = self.home / ".local" / "share" / "applications"

    def launcher(self, *args, env=None):
        return subprocess.run([str(self.bin / "VantoConfig-launcher"), *map(str, args)],
                              env=env or self.env, capture_output=True, text=True, timeout=30,
                              cwd=self.root)

    def write_entry(self, folder, env=None):
        r = self.launcher(folder, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        entry = written(r.stdout)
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
                    window = desktop.wait_ready(TITLE)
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

    def test_help_version_and_wrong_usage(self):
        folder = self.game_folder("Talverin")
        cases = [
            (["--help"], 0, "Usage:"),
            (["-h"], 0, "--env NAME=VALUE"),
            (["--version"], 0, f"VantoConfig-launcher {VERSION}\n"),
            ([], 2, "one GAME_FOLDER"),
            (["--bogus", folder], 2, "unknown option: --bogus"),
            ([folder, folder], 2, "one GAME_FOLDER"),
            (["--env"], 2, "--env needs"),
            (["--env", "1ABC=x", folder], 2, "not an environment variable"),
            (["--env", "A-B=x", folder], 2, "not an environment variable"),
            (["--env", "A B=x", folder], 2, "not an environment variable"),
            (["--env", "NOVALUE", folder], 2, "not an environment variable"),
            (["--env", "=x", folder], 2, "not an environment variable"),
            (["--list", folder], 2, "--list takes no folder"),
            (["--env", "A=b", "--remove", folder], 2, "--env goes with a new entry only"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = self.launcher(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, r.stdout if code == 0 else r.stderr)
                if code == 2:
                    self.assertIn("Usage:", r.stderr)
        self.assertFalse(self.applications.exists(), "wrong usage wrote an entry")

    def test_messages_in_japanese_under_ja_locales_only(self):
        missing = self.root / "no such game"
        cases = [
            ({"LANG": "ja_JP.UTF-8"}, True),
            ({"LC_MESSAGES": "ja_JP.eucJP", "LANG": "C.UTF-8"}, True),
            ({"LC_ALL": "ja_JP.UTF-8", "LANG": "en_US.UTF-8"}, True),
            ({"LC_ALL": "C.UTF-8", "LANG": "ja_JP.UTF-8"}, False),
            ({"LANG": "en_GB.UTF-8"}, False),
            ({}, False),
        ]
        for i, (extra, japanese) in enumerate(cases):
            with self.subTest(env=extra):
                env = dict(self.env, **extra)
                r = self.launcher(missing, env=env)
                self.assertEqual(r.returncode, 1)
                expected = "フォルダがありません" if japanese else "no such folder"
                self.assertIn(f"{expected}: {missing}", r.stderr)
                usage = self.launcher("--help", env=env).stdout
                self.assertIn("使い方:" if japanese else "Usage:", usage)
                done = self.launcher(self.game_folder(f"game {i}"), env=env)
                self.assertTrue(done.stdout.startswith(
                    f"メニュー項目「TALVERIN 設定プログラム (game {i})」を書き込みました: "
                    if japanese else f'Wrote the menu entry "TALVERIN Config (game {i})": '),
                    done.stdout)
                # A folder without the settings file is no failure, but a word.
                self.assertEqual(done.returncode, 0)
                self.assertIn("まだ VantoConfig.xml がありません" if japanese
                              else "holds no VantoConfig.xml yet", done.stderr)

    def test_two_copies_entries_name_their_store(self):
        cases = {
            "Steam": self.root / "lib/steamapps/common/Talverin",
            "Proton": self.root / "lib/steamapps/compatdata/42/pfx/drive_c/Program Files/M/Talverin",
            "Bottles": self.home / ".local/share/bottles/bottles/T/drive_c/Games/Talverin",
            "Lutris": self.home / "Games/talverin/drive_c/Games/Talverin",
            "Wine": self.home / ".wine/drive_c/Program Files/Talverin",
        }
        names = set()
        for store, folder in cases.items():
            with self.subTest(store):
                folder.mkdir(parents=True)
                keys = entry_keys(self.write_entry(folder))
                self.assertEqual(keys["Name"], f"TALVERIN Config (Talverin, {store})")
                self.assertEqual(keys["Name[ja]"], f"TALVERIN 設定プログラム (Talverin, {store})")
                names.add(keys["Name"])
        self.assertEqual(len(names), len(cases))

    def test_list_gives_each_folder_and_its_entry_on_one_line(self):
        self.assertEqual(self.launcher("--list").stdout, "", "no entries, no lines")
        names = TRICKY_NAMES + ["tab\tand\nnewline"]
        written = {}
        for name in names:
            folder = self.game_folder(name)
            written[str(folder)] = str(self.write_entry(folder))
        # A file of another program beside the entries is not one of them.
        (self.applications / "other.desktop").write_text("[Desktop Entry]\nPath=/x\n")
        r = self.launcher("--list")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), len(names), lines)
        listed = dict(tuple(unescape(f) for f in line.split("\t")) for line in lines)
        self.assertEqual(listed, written)

        self.launcher("--remove", self.root / "games" / names[0])
        self.assertEqual(len(self.launcher("--list").stdout.splitlines()), len(names) - 1)

    def test_env_reaches_the_program_as_given_and_entries_name_their_program_and_window(self):
        # A stand-in for VantoConfig that logs its arguments and two variables, to see what a
        # start through the desktop's own launcher hands it.
        log = self.root / "log"
        (self.bin / "VantoConfig").write_text(
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$(pwd -P)\" \"$VANTO_A\" \"${VANTO_B-unset}\" "
            f">>'{log}'\n")
        value = "$(touch pwned) `touch pwned` \"q\" 'a' \\ %f; x=y\ttab"
        folder = self.game_folder(TRICKY_NAMES[3])
        entry = self.write_entry_with("--env", f"VANTO_A={value}", "--env", "VANTO_B=", folder)
        r = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        keys = entry_keys(entry)
        # The entry starts the chooser, which starts VantoConfig in the folder.
        self.assertEqual(unescape(keys["TryExec"]), str(self.bin / "VantoConfig-chooser"))
        self.assertEqual(keys["StartupWMClass"], "VantoConfig")
        with Desktop() as desktop:
            env = dict(self.env, VANTO_B="from outside", DISPLAY=desktop.env["DISPLAY"])
            r = subprocess.run(["gio", "launch", str(entry)], env=env, cwd=self.root,
                               capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            # Until the stand-in program has written its whole log (its last line ends it).
            expected = ["0", str(folder), value, "", ""]
            deadline = time.time() + 20
            while time.time() < deadline:
                if log.exists() and log.read_text().split("\n") == expected:
                    break
                time.sleep(0.05)
        self.assertEqual(log.read_text().split("\n"), expected)
        self.assertFalse(any(self.root.rglob("pwned")), "a shell ran the value")

    def write_entry_with(self, *args):
        r = self.launcher(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return written(r.stdout)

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
