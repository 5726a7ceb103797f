// Settings files in the encodings that Windows' MSXML keeps and Wine's does not: on Windows they
// are saved in their own encoding; under Wine the outcome is still sound, nothing is lost.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SettingsFixture.h"
#include "UnitSupport.h"
#include "WineSupport.h"

namespace vanto::test {
namespace {

using Names = std::set<std::string>;

std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// What OK does after the dialog: the three settings written, then the save.
void ChangeAndSave(CSettingsFile& settings) {
  settings.SetFormatIndex(1);
  settings.SetAdapterIndex(2);
  settings.SetUseYUV(0);
  settings.Save();
}

using EncodingTest = SettingsTest;

TEST_F(EncodingTest, Utf16FileIsSavedAsUtf16OrAsUtf8UnderWine) {
  const std::string before = Utf16LeWithBom(
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Property><Note>日本語</Note></Property>");
  WriteSettings(before);
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  if (UnderWine()) {
    // Wine's MSXML writes such a document as UTF-8 under its UTF-16 declaration, a file that
    // loads no more: the read-back sees it, and the document is written again as UTF-8, under a
    // declaration that says so.
    ChangeAndSave(settings);
    const std::string saved = SettingsBytes();
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved;
    EXPECT_NE(saved.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), std::string::npos);
    const LoadedFile reloaded(kSettings);
    EXPECT_EQ(reloaded.Text(u"//Note"), u"日本語");
    EXPECT_EQ(reloaded.Text(u"//Format"), u"23");
    EXPECT_EQ(reloaded.Text(u"//DeviceName"), u"Gamma Card");
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
    return;
  }
  ChangeAndSave(settings);
  EXPECT_TRUE(SettingsBytes().starts_with("\xFF\xFE"));
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Text(u"//Note"), u"日本語");
  EXPECT_EQ(saved.Text(u"//Format"), u"23");
}

TEST_F(EncodingTest, ShiftJisFileStaysShiftJisOrIsConvertedToUtf8UnderWine) {
  const std::string before =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
      "<!-- \x90\xDD\x92\xE8 -->\n<Property><Note>\x93\xFA\x96\x7B\x8C\xEA</Note>"
      "<Width>1280</Width><Height>720</Height><Windowed>1</Windowed>"
      "<DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode></DX9GraphicBase></Property>\n";
  if (UnderWine()) {
    // Wine's MSXML reads no Shift_JIS, nor can the game's: the file is read converted, with
    // every setting in it, and OK keeps the player's bytes as the backup and saves it as UTF-8.
    // Cancel writes nothing.
    WriteSettings(before);
    {
      CSettingsFile cancelled(&m_adapters);
      ASSERT_EQ(cancelled.Open(), 1);
      EXPECT_EQ(cancelled.GetFormatIndex(), 0);
    }
    EXPECT_EQ(SettingsBytes(), before);
    EXPECT_EQ(m_folder.Names(), Names{kSettings});

    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetFormatIndex(), 0);
    ChangeAndSave(settings);
    EXPECT_EQ(settings.GetSaveNote(), CSettingsFile::SaveNote::ConvertedToUtf8);
    EXPECT_EQ(ReadBytes(kBackup), before);
    const std::string saved = SettingsBytes();
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved;
    EXPECT_NE(saved.find("<!-- \xE8\xA8\xAD\xE5\xAE\x9A -->"), std::string::npos) << saved;
    const LoadedFile reloaded(kSettings);
    EXPECT_EQ(reloaded.Text(u"//Note"), u"日本語");
    EXPECT_EQ(reloaded.Text(u"//Width"), u"1280");
    EXPECT_EQ(reloaded.Text(u"//Height"), u"720");
    EXPECT_EQ(reloaded.Text(u"//Windowed"), u"1");
    EXPECT_EQ(reloaded.Text(u"//Format"), u"23");
    EXPECT_EQ(m_folder.Names(), (Names{kSettings, kBackup}));
    return;
  }
  WriteSettings(before);
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  ChangeAndSave(settings);
  const std::string saved = SettingsBytes();
  EXPECT_NE(saved.find("encoding=\"Shift_JIS\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\x93\xFA\x96\x7B\x8C\xEA"), std::string::npos) << saved;
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(EncodingTest, Latin1FileKeepsItsTextAndTheChosenAdapter) {
  // Windows' MSXML writes the characters that Latin-1 lacks as references; Wine's writes UTF-8
  // under the Latin-1 declaration, which reads back as other text ("cafÃ©") and, where the
  // adapter's name is beyond ASCII, another adapter: the read-back sees either, and the file is
  // written again as UTF-8.
  struct Case {
    const char* why;
    std::int32_t adapter;
  };
  for (const Case c : {Case{"an adapter that Latin-1 lacks", 1}, Case{"an ASCII adapter", 0}}) {
    SCOPED_TRACE(c.why);
    // 日本 GPU in the ANSI code page (932), as the adapter query gives it.
    UseAdapters({"Alpha", "\x93\xFA\x96\x7B GPU"});
    WriteSettings(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Property><Note>caf\xE9</Note>"
        "<DX9GraphicBase><DeviceName>Beta</DeviceName></DX9GraphicBase></Property>\n");
    {
      CSettingsFile settings(&m_adapters);
      ASSERT_EQ(settings.Open(), 1);
      settings.SetAdapterIndex(c.adapter);
      settings.Save();
    }
    if (UnderWine()) {
      EXPECT_TRUE(SettingsBytes().starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
          << SettingsBytes();
    }
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), c.adapter) << SettingsBytes();
    EXPECT_EQ(LoadedFile(kSettings).Text(u"//Note"), u"caf\u00E9");
    EXPECT_EQ(m_folder.Names(), Names{kSettings});
  }
}

}  // namespace
}  // namespace vanto::test
