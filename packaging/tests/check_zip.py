"""The players' zip: exactly the program and its README at the top, the program the very file
the Windows tests run (stripped at link time, so no symbol table), and the README as Notepad
reads it (UTF-8 with a byte order mark, CRLF line ends), and the licence.
    check_zip.py ZIP BUILT_EXE CONFIGURED_README LICENCE"""
import struct
import sys
import unittest
import zipfile
from pathlib import Path

ZIP, EXE, README, LICENCE = (Path(p) for p in sys.argv[1:5])


class PlayerZip(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(ZIP)
        self.addCleanup(self.zip.close)

    def test_holds_the_program_and_its_readme_and_nothing_else(self):
        self.assertEqual(sorted(self.zip.namelist()),
                         ["LICENSE.txt", "README.txt", "VantoConfig.exe"])
        licence = self.zip.read("LICENSE.txt")
        self.assertEqual(licence, LICENCE.read_bytes())
        self.assertIn(b"MIT License\r\n", licence)
        self.assertIsNone(self.zip.testzip())

    def test_the_program_is_the_tested_build_and_stripped(self):
        shipped = self.zip.read("VantoConfig.exe")
        self.assertEqual(shipped, EXE.read_bytes(), f"not the bytes of {EXE}")
        pe = struct.unpack_from("<I", shipped, 0x3C)[0]
        self.assertEqual(shipped[pe:pe + 4], b"PE\0\0")
        symbols, count = struct.unpack_from("<II", shipped, pe + 4 + 8)
        self.assertEqual((symbols, count), (0, 0), "a COFF symbol table: not stripped")

    def test_readme_is_utf8_with_bom_and_crlf_in_both_languages(self):
        text = self.zip.read("README.txt")
        self.assertEqual(text, README.read_bytes())
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line end without CR")
        self.assertNotIn(b"\r\r", text)
        body = text[3:].decode("utf-8")
        self.assertNotIn("@", body, "a variable left unconfigured")
        for words in ("ゲームのフォルダ", "game's folder", "VantoConfig.xml.bak", "Unblock",
                      "Shift_JIS", "終了コード", "Exit status", "protontricks-launch --appid N",
                      "Run EXE inside Wine prefix", "Bottles"):
            self.assertIn(words, body)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
