// Files on which a save once wrote a settings file that no parser reads: the libxml2 writer
// puts some encodings out in a form that their reader cannot take back. Each one is the whole
// settings run (open, three reads, three writes, save); afterwards the saved file loads and
// gives back what was written, with the rest of its content, or the save was refused and the
// file is byte for byte as it was. The cases came from fuzzing the settings run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "SettingsFixture.h"

namespace vanto::test {
namespace {

struct ReadBackCase {
  const char* name;
  std::string file;
  std::vector<std::string> adapters;  // narrow (UTF-8) descriptions
  bool utf8Narrow;                    // the descriptions need UTF-8 as the narrow text
  std::int32_t formatIndex, adapterIndex, useYUV;
  std::vector<std::pair<std::u16string, std::u16string>> kept;  // XPath, text
};

std::vector<ReadBackCase> Cases() {
  return {
      // iconv writes UTF-7 with "<" as "+ADw-", declaration included: nothing reads that.
      {"Utf7Declared",
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<!-- kept -->\n"
       "<Property game=\"1\"><Other a=\"1\">x</Other></Property>\n",
       {"Alpha", "Beta"},
       false,
       1,
       1,
       0,
       {{u"/Property/Other", u"x"}, {u"/Property/@game", u"1"}, {u"//comment()", u" kept "}}},
      // A character that Shift_JIS lacks (here beyond the BMP) can make libxml2's iconv output
      // put the references of later characters in the wrong places, up to a "<" of markup.
      {"ShiftJisAndACharacterItLacks",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
       "<Property><A>\x93\xFA\x96\x7B\x8C\xEA</A><B>C:\\Games</B></Property>\n",
       {"GPU \xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xC3\x84 \xC3\x9F \xC3\xA9"},  // 𠮷野家 Ä ß é
       true,
       0,
       0,
       1,
       {{u"/Property/A", u"日本語"}, {u"/Property/B", u"C:\\Games"}}},
      // The same under a name of Shift_JIS that the CP932 alias does not cover: libxml2 takes
      // another converter, whose output goes wrong that way.
      {"XSjisAndACharacterItLacks",
       "<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n"
       "<Property><A>\x93\xFA\x96\x7B\x8C\xEA</A></Property>\n",
       {"GPU \xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xC3\x84 \xC3\x9F \xC3\xA9"},
       true,
       1,
       0,
       0,
       {{u"/Property/A", u"日本語"}}},
      // And where that text is no setting: the file still loads, with characters lost from
      // text that nothing wrote.
      {"XSjisKeepsOtherTextWithACharacterItLacks",
       "<?xml version=\"1.0\" encoding=\"x-sjis\"?>\n"
       "<Property><Note>&#x20BB7;\x96\xEC\x89\xC6 GPU</Note></Property>\n",
       {"Alpha"},
       false,
       0,
       0,
       1,
       {{u"/Property/Note", u"\U00020BB7野家 GPU"}}},
      // A file whose declared encoding iconv takes (it ignores the stray "-") with bytes that
      // are no UTF-8: reading the written file back failed without a word from libxml2, and the
      // save was refused as memory running out, which it was not, and not written as UTF-8.
      {"OddlySpeltUtf8WithStrayBytes",
       "<?xml version=\"1.0\" encoding=\"UTF8-\"?>\n"
       "<!-- \xE3\x83\xBC"
       "2\xA0\xEF\xBD\x9E; dited y hand -->\n"
       "<?ol version=\"*\"?>\n"
       "<Property build=\"1234\">\n"
       " <DX9GraphicBase>\n"
       "   ame>\n"
       "    <Note><![CDATA[a < b & c]]></Note>\n"
       "  </DX9GraphicBase><DX9DirectShow>\n"
       "ure>\n"
       "  </DX9DirectShow>\n"
       "  <Player name=\"\xE3\x82\xBF\xE3\x83\xAB\xE3\x83\xB4\xE3\x82\xE6\x97\xA5\xE3\x83\xB3\">"
       "\xE6\x97\xA5\xE6\x9C\xAC\">\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\x82\xB9"
       "ayer "
       "name=\"\xE3\x82\xBF\xE3>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\x82\xB9\xE3\x83\x88"
       "</Player>\n"
       "</Property>\n\n",
       {"Alpha", "Beta",
        // 表示 & <アダプター> "2" 'x' ①～∥－
        "\xE8\xA1\xA8\xE7\xA4\xBA & <\xE3\x82\xA2\xE3\x83\x80\xE3\x83\x97\xE3\x82\xBF\xE3\x83\xBC> "
        "\"2\" 'x' \xE2\x91\xA0\xEF\xBD\x9E\xE2\x88\xA5\xEF\xBC\x8D"},
       true,
       1,
       2,
       1,
       {{u"/Property/DX9GraphicBase/Note", u"a < b & c"}}},
      // The same label on a file longer than one read of the parser: iconv's converter fails
      // where a read ends inside a character. The file loads as a whole, and the written file,
      // which a reader takes in pieces too, is not taken for read back where a piece failed.
      {"OddlySpeltUtf8LongerThanOneRead",
       [] {
         std::string file = "<?xml version=\"1.0\" encoding=\"UTF8-\"?>\n<Property>\n";
         for (int i = 0; i < 1000; ++i) {
           file += "  <E>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E " + std::to_string(i) + "</E>\n";
         }
         return file + "</Property>\n";
       }(),
       {"Alpha", "Beta"},
       false,
       1,
       1,
       1,
       {{u"/Property/E[1000]", u"日本語 999"}}},
  };
}

void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << c.name; }

class SavedFileReadsBack : public SettingsTest,
                           public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(SavedFileReadsBack, OrTheSaveIsRefusedAndTheFileKept) {
  const ReadBackCase& c = GetParam();
#ifdef _WIN32
  if (c.utf8Narrow) GTEST_SKIP() << "narrow text is the ANSI code page here";
#endif
  UseAdapters(c.adapters);
  WriteSettings(c.file);
  {
    CSettingsFile settings(&m_adapters);
    const BOOL opened = settings.Open();
#ifdef _WIN32
    // Encoding labels that only libxml2's iconv knows: MSXML takes such a file for one that does
    // not load, which the settings tests cover.
    const std::string_view name = c.name;
    if (opened == 0 && (name == "Utf7Declared" || name.starts_with("OddlySpeltUtf8"))) {
      GTEST_SKIP() << "MSXML does not read the encoding " << name;
    }
#endif
    ASSERT_EQ(opened, 1);
    (void)settings.GetFormatIndex();
    (void)settings.GetAdapterIndex();
    (void)settings.GetUseYUV();
    settings.SetFormatIndex(c.formatIndex);
    settings.SetAdapterIndex(c.adapterIndex);
    settings.SetUseYUV(c.useYUV);
    try {
      settings.Save();
    } catch (const CStatusError& e) {
      ASSERT_EQ(e.GetKind(), ErrorKind::SaveRefused);
      EXPECT_NE(e.GetStatus(), kOutOfMemory) << "refused for memory, which did not run out";
      EXPECT_EQ(SettingsBytes(), c.file) << "a refused save changed the file";
      EXPECT_EQ(m_folder.Names(), (std::set<std::string>{kSettings}));
      return;
    }
    // A file in an encoding that the game's DOM cannot read is kept beside, as it was.
    if (settings.GetSaveNote() == CSettingsFile::SaveNote::ConvertedToUtf8) {
      EXPECT_EQ(ReadBytes(kBackup), c.file);
      std::filesystem::remove(kBackup);
    }
  }
  EXPECT_EQ(m_folder.Names(), (std::set<std::string>{kSettings}));
  CSettingsFile reloaded(&m_adapters);
  ASSERT_EQ(reloaded.Open(), 1) << "the saved file does not load:\n" << SettingsBytes();
  EXPECT_EQ(reloaded.GetFormatIndex(), c.formatIndex);
  EXPECT_EQ(reloaded.GetAdapterIndex(), c.adapterIndex);
  EXPECT_EQ(reloaded.GetUseYUV(), c.useYUV != 0 ? -1 : 0);
  const LoadedFile saved(kSettings);
  for (const auto& [xpath, text] : c.kept) EXPECT_EQ(saved.Text(xpath), text);
}

INSTANTIATE_TEST_SUITE_P(FuzzFindings, SavedFileReadsBack, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A prefix that no declaration binds: libxml2 loads <p:DX9DirectShow> as an element of that
// whole name, which the lookup passes by and the save adds a DX9DirectShow beside. The streaming
// read-back of the written file once took the prefixed one for it, so that every save of this
// file was refused (found by fuzzing). MSXML refuses such a file as malformed.
TEST_F(SettingsTest, SaveBesideAnElementWithAPrefixDeclaredNowhereGoesThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "MSXML does not load the file (DOM suite: PrefixDeclaredNowhereIsPartOfThe...)";
#endif
  WriteSettings("<Property><p:DX9DirectShow/></Property>");
  {
    CSettingsFile settings(&m_adapters);
    ChangeAndSave(settings);
  }
  EXPECT_EQ(m_folder.Names(), (std::set<std::string>{kSettings}));
  CSettingsFile reloaded(&m_adapters);
  ASSERT_EQ(reloaded.Open(), 1) << SettingsBytes();
  EXPECT_EQ(reloaded.GetFormatIndex(), 1);
  EXPECT_EQ(reloaded.GetAdapterIndex(), 2);
  EXPECT_EQ(reloaded.GetUseYUV(), 0);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property/*[name()='p:DX9DirectShow']"), 1) << SettingsBytes();
}

}  // namespace
}  // namespace vanto::test
