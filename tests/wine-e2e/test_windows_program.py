"""End-to-end tests of the real VantoConfig.exe under Wine on the harness's X desktop (Xvfb with
openbox), driven from outside: keys and clicks through X, window facts through a small helper
inside Wine (driver.cpp). The settings file is checked byte for byte afterwards. Each test is one
ctest entry."""
import json
import os
import shutil
import stat
import sys
import tempfile
import time
import unittest
import xml.dom.minidom
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from settings_fixtures import (ABOUT_TITLE, RICH_FILE, SETTINGS, TITLE, canonical,  # noqa: E402
                               element_text, settings_values)
from wine_desktop import DRIVER, WineDesktop  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig.exe"))
TEST_D3D9 = os.environ.get("VANTO_TEST_D3D9", "")
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))
SETTINGS_DIALOG, ABOUT_BOX = 102, 100
IDOK = 1


def centre(rect):
    return ((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)


BS_TYPEMASK, BS_AUTOCHECKBOX = 0x0F, 0x03
IDC_FORMAT, IDC_ADAPTER, IDC_USEYUV = 1000, 1001, 1002


def check_layout(test, dialog, fits=True, stretched=False):
    """The controls as the declared template places them, converted with MapDialogRect in the
    font the driver was told; with fits, every text inside what its control leaves for it. With
    stretched, the dialog may be wider, all its x positions in the same proportion."""
    client, expected = dialog["client"], dialog["expected_client"]
    test.assertEqual(client[3], expected[3])
    if stretched:
        test.assertGreaterEqual(client[2], expected[2])
    else:
        test.assertEqual(client[2], expected[2])
    across = client[2] / expected[2]
    test.assertEqual(len(dialog["controls"]), dialog["declared_count"])
    edge_x, edge_y = dialog["edge"]

    def same_place(actual, declared, coordinates):
        for i in coordinates:
            if i in (0, 2):  # across: within a pixel of each rounding
                test.assertLessEqual(abs(actual[i] - declared[i] * across), 2, (actual, declared))
            else:
                test.assertEqual(actual[i], declared[i], (actual, declared))

    for control in dialog["controls"]:
        declared = control["declared"]
        with test.subTest(control=declared["id"], text=declared["text"]):
            test.assertEqual(control["class"].lower(), declared["kind"].lower())
            test.assertEqual(control["id"], declared["id"])
            icon = declared["kind"] == "Static" and declared["text"] == ""
            if declared["kind"] != "ComboBox" and not icon:  # a combo box shows its entry
                test.assertEqual(control["text"], declared["text"])
            if declared["kind"] == "ComboBox":
                # The height in the template includes the dropped-down list.
                same_place(control["rect"], declared["rect"], (0, 1, 2))
            elif icon:
                # The icon control takes the icon's own size.
                same_place(control["rect"], declared["rect"], (0, 1))
            else:
                same_place(control["rect"], declared["rect"], (0, 1, 2, 3))
            if not fits or icon:
                continue
            width, height = control["text_extent"]
            room_x, room_y = control["client_size"]
            if declared["kind"] == "Static":
                # Its text, in the dialog's font, fits on the one line the control has.
                test.assertLessEqual(width, room_x)
                test.assertLessEqual(height, room_y)
            elif (declared["kind"] == "Button"
                  and declared["style"] & BS_TYPEMASK == BS_AUTOCHECKBOX):
                # Beside the box and the gap after it.
                test.assertLessEqual(width, room_x - dialog["check_box"] - dialog["check_gap"])
                test.assertLessEqual(height, room_y)
            elif declared["kind"] == "Button":
                # Inside the button's raised edges.
                test.assertLessEqual(width, room_x - 2 * edge_x)
                test.assertLessEqual(height, room_y - 2 * edge_y)
            elif declared["id"] == IDC_FORMAT:
                # Every entry inside the field, left of its drop-down button.
                test.assertTrue(control["items"])
                test.assertLessEqual(control["widest_item"],
                                     room_x - control["scroll_bar"] - 2 * edge_x)


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-wine-e2e-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.file = self.folder / SETTINGS
        self.assertEqual(self.desktop.windows(TITLE), [], "a dialog of an earlier run is open")

    # ---- helpers --------------------------------------------------------------------------

    def start(self, program=PROGRAM, overrides=None):
        # Arguments on the command line change nothing.
        proc = self.desktop.start(program, "--ignored-argument", "/x", cwd=self.folder,
                                  overrides=overrides)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def start_dialog(self):
        proc = self.start()
        return proc, self.desktop.wait_ready(TITLE)

    def wait(self, proc, timeout=30):
        try:
            return proc.wait(timeout)
        except Exception:
            proc.kill()
            raise

    def driver(self, *args):
        status, out = self.desktop.run(DRIVER, *args)
        self.assertEqual(status, 0, f"driver {args}")
        return json.loads(out)

    def adapters(self):
        names = self.driver("adapters")
        self.assertTrue(names, "Wine's Direct3D 9 reports no adapter")
        return names

    def folder_names(self):
        return sorted(p.name for p in self.folder.iterdir())

    # ---- the configuration run ------------------------------------------------------------

    def test_ok_without_file_creates_it_with_the_defaults(self):
        proc, window = self.start_dialog()
        self.desktop.keys(window, "Return")
        self.assertEqual(self.wait(proc), 0)
        self.assertEqual(settings_values(self.file), ("22", self.adapters()[0], "-1"))
        self.assertEqual(self.folder_names(), [SETTINGS])

    def test_cancel_escape_and_close_box_leave_the_file_as_it_was(self):
        ways = {
            "escape": lambda w: self.desktop.keys(w, "Escape"),
            "cancel button": lambda w: self.desktop.keys(w, "Tab", "space"),
            "close box": lambda w: self.desktop.click_close_box(w),
        }
        for existing in (True, False):
            for name, close in ways.items():
                with self.subTest(way=name, existing=existing):
                    if existing:
                        self.file.write_text(RICH_FILE, encoding="utf-8")
                        before = self.file.read_bytes()
                        mtime = self.file.stat().st_mtime_ns
                    elif self.file.exists():
                        self.file.unlink()
                    proc, window = self.start_dialog()
                    close(window)
                    self.assertEqual(self.wait(proc), 0)
                    self.desktop.wait_gone(window)
                    if existing:
                        self.assertEqual(self.file.read_bytes(), before)
                        self.assertEqual(self.file.stat().st_mtime_ns, mtime)
                    self.assertEqual(self.folder_names(), [SETTINGS] if existing else [])

    def test_changed_format_adapter_and_yuv_reach_the_file(self):
        names = self.adapters()
        self.file.write_text(
            "<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>"
            f"<DeviceName>{names[-1]}</DeviceName></DX9GraphicBase></Property>",
            encoding="utf-8")
        proc, window = self.start_dialog()
        # Tab order: OK, Cancel, format, adapter, check box. Down picks the next entry, Home
        # the first; Space toggles the box; Enter presses the default button.
        self.desktop.keys(window, "Tab", "Tab", "Down", "Tab", "Up", "Tab", "space", "Return")
        self.assertEqual(self.wait(proc), 0)
        self.assertEqual(settings_values(self.file), ("23", names[0], "0"))

    def test_text_typed_into_the_adapter_field_is_never_read(self):
        names = self.adapters()
        self.file.write_text("<Property><DX9GraphicBase><DeviceName>" + names[0] +
                             "</DeviceName></DX9GraphicBase></Property>", encoding="utf-8")
        proc, window = self.start_dialog()
        typed = "typed into the field, far more than its width can show"
        self.desktop.keys(window, "Tab", "Tab", "Tab", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "20", typed)
        # Until two reads agree: every key typed has been handled.
        texts, deadline = [None], time.time() + 30
        while time.time() < deadline:
            adapter = {c["id"]: c for c in self.driver("dialog", SETTINGS_DIALOG)["controls"]}[1001]
            if adapter["text"] == texts[-1]:
                break
            texts.append(adapter["text"])
        # The field takes no more than fits its width, and the list is as it was.
        self.assertTrue(typed.startswith(adapter["text"]) and adapter["text"], adapter["text"])
        self.assertLess(len(adapter["text"]), len(typed))
        self.assertEqual(adapter["items"], names)
        # Enter in the field presses the default button; the file keeps the listed adapter.
        self.desktop.keys(window, "Return")
        self.assertEqual(self.wait(proc), 0)
        self.assertEqual(settings_values(self.file), ("22", names[0], "-1"))

    def test_dialog_opens_preset_from_the_file(self):
        name = self.adapters()[0]
        cases = [
            # file, expected format selection, adapter selection, check state
            (None, 0, 0, 1),
            ("<Property><DX9GraphicBase><DeviceMode><Format> +23 </Format></DeviceMode>"
             f"<DeviceName>{name}</DeviceName></DX9GraphicBase><DX9DirectShow>"
             "<DX9DSMovieTexture><UseYUV>false</UseYUV></DX9DSMovieTexture></DX9DirectShow>"
             "</Property>", 1, 0, 0),
            ("<Property><DX9GraphicBase><DeviceMode><Format>24</Format></DeviceMode>"
             f"<DeviceName>{name.lower()}x</DeviceName></DX9GraphicBase></Property>", 0, 0, 1),
        ]
        for content, fmt, adapter, check in cases:
            with self.subTest(content=content):
                if content is None:
                    self.file.unlink(missing_ok=True)
                else:
                    self.file.write_text(content, encoding="utf-8")
                before = self.file.read_bytes() if content else None
                proc, window = self.start_dialog()
                controls = {c["id"]: c for c in self.driver("dialog", SETTINGS_DIALOG)["controls"]}
                self.assertEqual(controls[1000]["selection"], fmt)
                self.assertEqual(controls[1000]["items"], ["32Bit-X8R8G8B8フォーマット",
                                                           "16Bit-R5G6B5フォーマット"])
                self.assertEqual(controls[1001]["selection"], adapter)
                self.assertEqual(controls[1001]["items"], self.adapters())
                self.assertEqual(controls[1002]["check"], check)
                self.desktop.keys(window, "Escape")
                self.assertEqual(self.wait(proc), 0)
                if content is None:
                    self.assertFalse(self.file.exists())
                else:
                    self.assertEqual(self.file.read_bytes(), before)

    def test_the_rest_of_a_rich_file_survives(self):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        proc, window = self.start_dialog()
        self.desktop.keys(window, "Return")
        self.assertEqual(self.wait(proc), 0)

        expected = xml.dom.minidom.parseString(RICH_FILE.encode())
        name = expected.getElementsByTagName("DeviceName")[0]
        name.firstChild.data = self.adapters()[0]
        self.assertEqual(canonical(xml.dom.minidom.parse(str(self.file))), canonical(expected))
        self.assertEqual(self.folder_names(), [SETTINGS])

    def test_read_only_file_gives_the_message_and_exit_2(self):
        # Wine shows a file without write permission as read-only, whoever runs it.
        self.file.write_text(RICH_FILE, encoding="utf-8")
        os.chmod(self.file, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.addCleanup(os.chmod, self.file, stat.S_IRUSR | stat.S_IWUSR)
        before = self.file.read_bytes()
        proc, window = self.start_dialog()
        self.desktop.keys(window, "Return")
        self.desktop.wait_gone(window)
        message = self.desktop.wait_ready(TITLE, exclude=(window,))
        self.desktop.screenshot(ARTIFACTS / "wine-save-refused.png", message)
        self.assertIsNone(proc.poll(), "the message must wait for the user")
        self.desktop.keys(message, "Return")
        self.assertEqual(self.wait(proc), 2)
        self.assertEqual(self.file.read_bytes(), before)
        self.assertEqual(self.folder_names(), [SETTINGS])

    # ---- the test d3d9.dll beside the program ---------------------------------------------

    def program_with_test_d3d9(self, mode):
        """A copy of the program beside the test d3d9.dll in that mode."""
        if not TEST_D3D9:
            self.skipTest("the test d3d9.dll is not built (VANTO_TEST_D3D9)")
        programs = Path(tempfile.mkdtemp(prefix="vanto-wine-program-"))
        self.addCleanup(shutil.rmtree, programs, True)
        shutil.copy(PROGRAM, programs / PROGRAM.name)
        shutil.copy(TEST_D3D9, programs / "d3d9.dll")
        (programs / "vanto-test-d3d9.txt").write_text(mode)
        return programs / PROGRAM.name

    def test_japanese_and_twin_adapters_reach_the_file_and_come_back(self):
        program = self.program_with_test_d3d9("normal")
        names = ["Vanto Test Adapter", "Vanto 日本語アダプタ ①", "Vanto Test Adapter"]

        def run(keys):
            proc = self.start(program, overrides="d3d9=n")
            window = self.desktop.wait_ready(TITLE)
            adapter = {c["id"]: c for c in self.driver("dialog", SETTINGS_DIALOG)["controls"]}[1001]
            self.desktop.keys(window, *keys)
            self.assertEqual(self.wait(proc), 0)
            return adapter

        # Tab order: OK, Cancel, format, adapter. The description comes in code page 932 and
        # reaches the file as the same characters.
        adapter = run(["Tab", "Tab", "Tab", "Down", "Return"])
        self.assertEqual(adapter["items"], names)
        self.assertEqual(adapter["selection"], 0)
        self.assertEqual(settings_values(self.file)[1], names[1])
        self.assertIn(names[1].encode("utf-8"), self.file.read_bytes())

        # It reads back as that adapter; the second twin is stored by its text alone, so it
        # comes back as the first.
        adapter = run(["Tab", "Tab", "Tab", "Down", "Return"])
        self.assertEqual(adapter["selection"], 1)
        self.assertEqual(settings_values(self.file)[1], names[2])
        adapter = run(["Escape"])
        self.assertEqual(adapter["selection"], 0)

    def test_enumeration_failures_give_exit_1_and_no_window(self):
        for mode in ("no-object", "no-adapter", "failing-identifier"):
            program = self.program_with_test_d3d9(mode)
            for existing in (False, True):
                with self.subTest(mode=mode, existing=existing):
                    if existing:
                        self.file.write_text(RICH_FILE, encoding="utf-8")
                    else:
                        self.file.unlink(missing_ok=True)
                    proc = self.start(program, overrides="d3d9=n")
                    deadline = time.time() + 30
                    while proc.poll() is None and time.time() < deadline:
                        self.assertEqual(self.desktop.windows(TITLE), [], "a window showed")
                        time.sleep(0.05)
                    self.assertEqual(self.wait(proc), 1, proc.stderr.read().decode("utf-8", "replace"))
                    self.assertEqual(self.desktop.windows(TITLE), [])
                    if existing:
                        self.assertEqual(self.file.read_text(encoding="utf-8"), RICH_FILE)
                    self.assertEqual(self.folder_names(), [SETTINGS] if existing else [])

    def test_adapter_drop_down_is_as_wide_as_its_longest_description(self):
        # The field keeps the template's width (check_layout); the list that drops down from it
        # is as wide as the longest description, its borders and a scroll bar need, up to the
        # work area's width.
        for mode, capped in (("long-description", False), ("overlong-description", True)):
            with self.subTest(mode=mode):
                proc = self.start(self.program_with_test_d3d9(mode), overrides="d3d9=n")
                window = self.desktop.wait_ready(TITLE)
                dialog = self.driver("dialog", SETTINGS_DIALOG)
                check_layout(self, dialog)
                adapter = {c["id"]: c for c in dialog["controls"]}[1001]
                field = adapter["rect"][2] - adapter["rect"][0]
                room = dialog["work_area"][2] - dialog["work_area"][0]
                self.assertGreater(adapter["widest_item"], field)
                if capped:
                    self.assertGreater(adapter["widest_item"], room)
                    self.assertEqual(adapter["dropped_width"], room)
                else:
                    self.assertGreaterEqual(adapter["dropped_width"],
                                            adapter["widest_item"] + adapter["scroll_bar"])
                    self.assertLess(adapter["dropped_width"], room)
                self.desktop.keys(window, "Escape")
                self.assertEqual(self.wait(proc), 0)

    # ---- the window: layout, window menu, About box ---------------------------------------

    def test_control_rectangles_equal_the_templates(self):
        proc, window = self.start_dialog()
        self.desktop.screenshot(ARTIFACTS / "wine-dialog.png", window)
        dialog = self.driver("dialog", SETTINGS_DIALOG)
        check_layout(self, dialog)
        # Centred in the work area; the focus on OK; a task-bar button of its own.
        for got, want in zip(centre(dialog["window"]), centre(dialog["work_area"])):
            self.assertAlmostEqual(got, want, delta=1)
        self.assertEqual(dialog["focus_id"], IDOK)
        self.assertTrue(dialog["ex_style"] & 0x00040000)  # WS_EX_APPWINDOW
        self.assertIsNone(dialog["owner"])

        self.desktop.run(DRIVER, "syscommand", SETTINGS_DIALOG, 16)
        about_window = self.desktop.wait_ready(ABOUT_TITLE)
        self.desktop.screenshot(ARTIFACTS / "wine-about.png", about_window)
        about = self.driver("dialog", ABOUT_BOX)
        check_layout(self, about)
        self.assertEqual(about["owner"], dialog["window"])
        self.assertFalse(about["owner_enabled"], "the settings dialog takes no input meanwhile")
        for got, want in zip(centre(about["window"]), centre(dialog["window"])):
            self.assertAlmostEqual(got, want, delta=1)
        self.assertEqual(about["focus_id"], IDOK)
        self.desktop.keys(about_window, "Return")
        self.desktop.wait_gone(about_window)
        self.desktop.keys(window, "Escape")
        self.assertEqual(self.wait(proc), 0)

    def check_accessible(self, dialog, title):
        """What Active Accessibility tells a screen reader. Wine's oleacc names a window by its
        text alone (a list by its entry) and gives every control the role "client", so only the
        names of the dialog, its buttons and its check box are checked here; a list's name on
        Windows is the static text before it, which the list's place in the order shows."""
        self.assertEqual(dialog["accessible"]["name"], title)
        controls = dialog["controls"]
        for i, control in enumerate(controls):
            declared = control["declared"]
            with self.subTest(control=declared["id"], text=declared["text"]):
                if declared["kind"] == "Button":
                    self.assertEqual(control["accessible"]["name"], declared["text"])
                elif declared["kind"] == "ComboBox":
                    label = controls[i - 1]
                    self.assertEqual(label["class"], "Static")
                    self.assertTrue(label["text"])
                    self.assertEqual(label["text"], label["declared"]["text"])

    def test_screen_readers_hear_the_dialogs_buttons_and_check_box(self):
        proc, window = self.start_dialog()
        self.check_accessible(self.driver("dialog", SETTINGS_DIALOG), TITLE)
        self.desktop.run(DRIVER, "syscommand", SETTINGS_DIALOG, 16)
        about_window = self.desktop.wait_ready(ABOUT_TITLE)
        self.check_accessible(self.driver("dialog", ABOUT_BOX), ABOUT_TITLE)
        self.desktop.keys(about_window, "Escape")
        self.desktop.wait_gone(about_window)
        self.desktop.keys(window, "Escape")
        self.assertEqual(self.wait(proc), 0)

    def test_about_box_from_the_window_menu_changes_nothing(self):
        self.file.write_text(RICH_FILE, encoding="utf-8")
        before = self.file.read_bytes()
        proc, window = self.start_dialog()
        # Something to keep: the format changed, the box unchecked.
        self.desktop.keys(window, "Tab", "Tab", "Up", "Tab", "Tab", "space")
        state = self.driver("dialog", SETTINGS_DIALOG)["controls"]

        # Through the real window menu, three times in a row: Alt+Space, then the last entry.
        # (Its access key A would pick Wine's own "About Wine" entry, which Wine puts above it.)
        # Each way of closing the box returns to the dialog as it was.
        closers = {
            "OK": lambda about: self.desktop.keys(about, "Return"),
            "Escape": lambda about: self.desktop.keys(about, "Escape"),
            "close box": lambda about: self.desktop.click_close_box(about),
        }
        for name, close in closers.items():
            with self.subTest(closed_by=name):
                self.desktop.keys(window, "alt+space")
                self.desktop.wait_ready(TITLE, menu=True)
                self.desktop.keys(window, "Up", "Return")
                about = self.desktop.wait_ready(ABOUT_TITLE)
                self.assertEqual(len(self.desktop.windows(ABOUT_TITLE)), 1)
                close(about)
                self.desktop.wait_gone(about)

        # Every system command whose id without its low four bits is 16 opens it, over the
        # dialog; the ids around them do not.
        opened = self.driver("opens", SETTINGS_DIALOG, ABOUT_BOX, *range(14, 34))
        self.assertEqual([(o["id"], o["opened"], o["owned"]) for o in opened],
                         [(i, 16 <= i <= 31, 16 <= i <= 31) for i in range(14, 34)])
        self.assertEqual(self.desktop.windows(ABOUT_TITLE), [])

        self.assertEqual(self.driver("dialog", SETTINGS_DIALOG)["controls"], state)
        self.desktop.keys(window, "Escape")
        self.assertEqual(self.wait(proc), 0)
        self.assertEqual(self.file.read_bytes(), before)

    def test_right_click_and_menu_keys_open_the_window_menu(self):
        proc, window = self.start_dialog()
        dialog = self.driver("dialog", SETTINGS_DIALOG)
        state = dialog["controls"]
        ox, oy = dialog["client_origin"]
        rects = {c["id"]: c["rect"] for c in dialog["controls"]}
        check_box, ok, adapter = rects[IDC_USEYUV], rects[IDOK], rects[IDC_ADAPTER]
        label = next(c["rect"] for c in dialog["controls"] if c["class"] == "Static")

        def right_click(x, y):
            def click():
                self.desktop.xdotool("mousemove", "--sync", ox + x, oy + y)
                time.sleep(0.1)
                self.desktop.xdotool("click", 3)
            return click

        # The background between the check box and the buttons, a static text, and the
        # keyboard's two keys (the focus is on OK): each opens the window menu, whose last entry
        # opens the About box.
        openers = {
            "background": right_click(4, (check_box[3] + ok[1]) // 2),
            "static text": right_click(*centre(label)),
            "Shift+F10": lambda: self.desktop.keys(window, "shift+F10"),
            "Menu key": lambda: self.desktop.keys(window, "Menu"),
        }
        for name, open_menu in openers.items():
            with self.subTest(opened_by=name):
                open_menu()
                self.desktop.wait_ready(TITLE, menu=True)
                if name == "background":
                    self.desktop.screenshot(ARTIFACTS / "wine-window-menu.png")
                self.desktop.keys(window, "Up", "Return")
                about = self.desktop.wait_ready(ABOUT_TITLE, timeout=10)
                self.desktop.keys(about, "Return")
                self.desktop.wait_gone(about)

        # The adapter field keeps its own edit menu: its last entry selects the field's text,
        # and no About box opens.
        right_click(*centre(adapter))()
        self.desktop.wait_ready(TITLE, menu=True)
        self.desktop.keys(window, "Up", "Return")
        time.sleep(1.5)  # no About box may come: nothing to wait for but time
        self.assertEqual(self.desktop.windows(ABOUT_TITLE), [])
        self.assertEqual(self.driver("dialog", SETTINGS_DIALOG)["controls"], state)
        self.desktop.keys(window, "Escape")
        self.assertEqual(self.wait(proc), 0)


IPAPGOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"
VL_PGOTHIC = "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf"
VL_GOTHIC = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf"  # Wine's fallback face
TEMPLATE_FACE = "ＭＳ Ｐゴシック"


class FreshPrefix(unittest.TestCase):
    """A player's prefix, without the harness's font substitutes, and of the host's fonts only
    those named: the dialogs are laid out in the first stand-in face there is, and their texts
    fit; with none, in the template's own face (whatever Wine falls back to)."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = WineDesktop(fresh=True)

    def face_made(self, name):
        status, out = self.desktop.run(DRIVER, "face", name)
        self.assertEqual(status, 0)
        return json.loads(out)["made"]

    def test_dialogs_take_the_first_stand_in_face_there_is(self):
        cases = (  # fonts shown, the face the dialogs are laid out in, texts fit
            ("IPAPGothic", [IPAPGOTHIC, VL_PGOTHIC, VL_GOTHIC], "IPAPGothic", True),
            # VL PGothic's kana and kanji are all full width (12 px at 9 pt): "使用する画面モード"
            # takes 108 px of the 103 its 59 units give, and the check box's text 156 of 154;
            # the program stretches the dialog across for them.
            ("VL PGothic only", [VL_PGOTHIC, VL_GOTHIC], "VL PGothic", True),
            ("no stand-in", [VL_GOTHIC], TEMPLATE_FACE, False),
        )
        for name, fonts, face, fits in cases:
            with self.subTest(fonts=name):
                folder = Path(tempfile.mkdtemp(prefix="vanto-wine-fresh-"))
                self.addCleanup(shutil.rmtree, folder, True)
                self.addCleanup(shutil.rmtree, self.desktop.show_only_fonts(fonts), True)
                # The premises: the template's face is missing, the expected one is there.
                self.assertNotEqual(self.face_made(TEMPLATE_FACE), TEMPLATE_FACE)
                if face != TEMPLATE_FACE:
                    self.assertEqual(self.face_made(face), face)

                proc = self.desktop.start(PROGRAM, cwd=folder)
                self.addCleanup(proc.stderr.close)
                self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
                window = self.desktop.wait_ready(TITLE)
                shot = {"IPAPGothic": "", "VL PGothic only": "-vl-pgothic"}.get(name)
                if shot is not None:
                    self.desktop.screenshot(ARTIFACTS / f"wine-fresh-prefix{shot}.png", window)
                check_layout(self, self.driver("dialog", SETTINGS_DIALOG, face), fits, stretched=True)
                self.desktop.run(DRIVER, "syscommand", SETTINGS_DIALOG, 16)
                about = self.desktop.wait_ready(ABOUT_TITLE)
                check_layout(self, self.driver("dialog", ABOUT_BOX, face), fits, stretched=True)
                self.desktop.keys(about, "Return")
                self.desktop.wait_gone(about)
                self.desktop.keys(window, "Escape")
                self.assertEqual(proc.wait(30), 0)

    def driver(self, *args):
        status, out = self.desktop.run(DRIVER, *args)
        self.assertEqual(status, 0, f"driver {args}")
        return json.loads(out)


if __name__ == "__main__":
    unittest.main()
