// The three settings of CSettingsFile and their text forms, from the file's text to the dialog's
// values and back, on the real DOM in a fresh current folder per test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "platform/text/NarrowText.h"

namespace vanto::test {
namespace {

// Checks how the text of three settings becomes indexes and a flag, and how those become text
// again. A test writes a file with WriteSettings or starts without one, opens a CSettingsFile over
// the fixture's adapters, and compares what the getters return. What the setters stored is read
// from the open document through TextAt, or from disk through LoadedFile once Save has run. Text
// that a getter can't use gives a default instead of an error, so many rows pin that default.
TEST_F(SettingsTest, WithoutAFileTheReadersGiveTheDefaultsAndOkWritesThem) {
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  const std::int32_t format = settings.GetFormatIndex();
  const std::int32_t adapter = settings.GetAdapterIndex();
  const std::int32_t yuv = settings.GetUseYUV();
  EXPECT_EQ(format, 0);
  EXPECT_EQ(adapter, 0);
  // The default is 1, while a true text reads as -1, so the two stay distinguishable.
  EXPECT_EQ(yuv, 1);

  EXPECT_EQ(settings.SetFormatIndex(format), 1);
  EXPECT_EQ(settings.SetAdapterIndex(adapter), 1);
  EXPECT_EQ(settings.SetUseYUV(yuv), 1);
  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Text(u"/Property/DX9GraphicBase/DeviceMode/Format"), u"22");
  EXPECT_EQ(saved.Text(u"/Property/DX9GraphicBase/DeviceName"), u"Alpha");
  // The default 1 is stored as -1, so the next read gives -1 instead of 1.
  EXPECT_EQ(saved.Text(u"/Property/DX9DirectShow/DX9DSMovieTexture/UseYUV"), u"-1");
}

TEST_F(SettingsTest, FormatTextGivesTheFormatIndex) {
  struct Case {
    std::string text;
    std::int32_t index;
  };
  // White space around the number, a plus sign and leading zeros are accepted. 4294967319 is 2^32
  // + 23: a conversion that wrapped to 32 bits would give 23 and so index 1, but the row demands
  // 0.
  const std::vector<Case> cases = {
      {"23", 1},         {" 23 ", 1},       {"\t23\n", 1},      {"+23", 1},  {"023", 1},
      {"22", 0},         {"24", 0},         {"-23", 0},         {"0", 0},    {"", 0},
      {"abc", 0},        {"2 3", 0},        {"23.0", 0},        {"0x17", 0}, {"+-23", 0},
      {"4294967319", 0}, {"2147483648", 0}, {"-2147483649", 0},
  };
  for (const auto& c : cases) {
    WriteSettings(SettingsWith(c.text, "", ""));
    CSettingsFile settings(&m_adapters);
    // Must be an assertion: an unread file would also give the default 0, and the rows that expect
    // 0 would pass without testing their text.
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetFormatIndex(), c.index) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, YuvTextGivesTheFlag) {
  struct Case {
    std::string text;
    std::int32_t flag;
  };
  // A nonzero number of any size counts as true: 99999999999 doesn't fit in 32 bits and still
  // gives -1, so the flag can't be read with the range check that the format number gets. The
  // words match in any letter case but only whole, and unusable text such as 1.0 gives the default
  // 1.
  const std::vector<Case> cases = {
      {"-1", -1},   {"1", -1},    {"2", -1},  {" -1 ", -1}, {"99999999999", -1}, {"True", -1},
      {"tRuE", -1}, {"TRUE", -1}, {"0", 0},   {"+0", 0},    {"-0", 0},           {"False", 0},
      {"fALSE", 0}, {"", 1},      {"yes", 1}, {"on", 1},    {"Truee", 1},        {"1.0", 1},
  };
  for (const auto& c : cases) {
    WriteSettings(SettingsWith("", "", c.text));
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetUseYUV(), c.flag) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, WritersStoreOnlyTheirTextForms) {
  CSettingsFile settings(&m_adapters);
  settings.Open();
  // Only index 1 stores 23. Other indexes, even negative ones, store 22 and still report success,
  // unlike SetAdapterIndex, which refuses an index out of range.
  for (const auto& [index, text] : std::vector<std::pair<std::int32_t, std::u16string>>{
           {1, u"23"}, {0, u"22"}, {-1, u"22"}, {2, u"22"}, {INT_MIN, u"22"}}) {
    EXPECT_EQ(settings.SetFormatIndex(index), 1);
    EXPECT_EQ(TextAt(settings, kFormatPath), text) << index;
  }
  for (const auto& [flag, text] : std::vector<std::pair<std::int32_t, std::u16string>>{
           {1, u"-1"}, {-1, u"-1"}, {2, u"-1"}, {INT_MIN, u"-1"}, {0, u"0"}}) {
    EXPECT_EQ(settings.SetUseYUV(flag), 1);
    EXPECT_EQ(TextAt(settings, kUseYUVPath), text) << flag;
  }
}

TEST_F(SettingsTest, TypedOperationsConvertAsTheirTablesSay) {
  CSettingsFile settings(&m_adapters);
  settings.Open();
  const xml::NodePtr node = settings.SelectSetting(u"Value")->GetItem(0);

  // No row's text spells 77, so that result can only be the fallback. Both 32-bit limits convert
  // and one step past either falls back. The last two rows hold digits outside ASCII, which must
  // not count as digits.
  const std::vector<std::pair<std::u16string, std::int32_t>> ints = {
      {u"-2147483648", INT_MIN},
      {u"2147483647", INT_MAX},
      {u"2147483648", 77},
      {u"-2147483649", 77},
      {u" -5 ", -5},
      {u"+0", 0},
      {u"", 77},
      {u"5x", 77},
      {u"\u0663", 77},
      {u"\uFF11\uFF12", 77},
  };
  for (const auto& [text, value] : ints) {
    node->PutText(text);
    EXPECT_EQ(CSettingsFile::GetNodeInt(node, 77), value);
  }
  // The fallback 5 is neither 0 nor -1, which shows that it comes back as given and isn't turned
  // into a flag. A lone minus sign has no digits and falls back too.
  const std::vector<std::pair<std::u16string, std::int32_t>> bools = {
      {u"TRUE", -1}, {u"false", 0}, {u"0", 0}, {u"7", -1}, {u"yes", 5}, {u"", 5}, {u"-", 5},
  };
  for (const auto& [text, value] : bools) {
    node->PutText(text);
    EXPECT_EQ(CSettingsFile::GetNodeBool(node, 5), value);
  }
  // INT_MIN has no positive counterpart in 32 bits, so a writer that flipped the sign first would
  // fail on this row.
  for (const auto& [value, text] :
       std::vector<std::pair<std::int32_t, std::u16string>>{{INT_MIN, u"-2147483648"},
                                                            {-7, u"-7"},
                                                            {0, u"0"},
                                                            {42, u"42"},
                                                            {INT_MAX, u"2147483647"}}) {
    CSettingsFile::SetNodeInt(node, value);
    EXPECT_EQ(node->GetText(), text);
  }
  CSettingsFile::SetNodeBool(node, 3);
  EXPECT_EQ(node->GetText(), u"-1");
  CSettingsFile::SetNodeBool(node, 0);
  EXPECT_EQ(node->GetText(), u"0");
}

TEST_F(SettingsTest, TypedOperationsRaiseOnAnEmptyNode) {
  // True only for a CStatusError with status kPointer. A normal return or another status gives
  // false, and an exception of another type escapes and fails the test.
  const auto raisesPointer = [](auto call) {
    try {
      call();
    } catch (const CStatusError& e) {
      return e.GetStatus() == kPointer;
    }
    return false;
  };
  // An empty node is an error even for the readers: they must not answer with the fallback, as
  // they do for unusable text.
  EXPECT_TRUE(raisesPointer([] { CSettingsFile::GetNodeInt(nullptr, 0); }));
  EXPECT_TRUE(raisesPointer([] { CSettingsFile::GetNodeBool(nullptr, 0); }));
  EXPECT_TRUE(raisesPointer([] { CSettingsFile::SetNodeInt(nullptr, 0); }));
  EXPECT_TRUE(raisesPointer([] { CSettingsFile::SetNodeBool(nullptr, 0); }));
}

TEST_F(SettingsTest, DeviceNameGivesTheFirstAdapterWithExactlyThatDescription) {
  // Adapters: Alpha, Beta, Gamma Card, Beta.
  struct Case {
    std::string content;
    std::int32_t index;
  };
  // The comparison is case-sensitive and covers the whole name, so a shorter or longer name
  // misses. A miss gives 0, which is also Alpha's index. Beta stands at 1 and 3, and the first one
  // wins.
  const std::vector<Case> cases = {
      {"Gamma Card", 2},
      {"gamma card", 0},
      {"Gamma Car", 0},
      {"Gamma Cardx", 0},
      {"Beta", 1},
      {"", 0},
      {"Delta", 0},
      {"\n  Gamma Card\t", 2},           // white space around it, added by hand
      {"Gam<b>ma</b> Card<!--c-->", 2},  // nested markup reads as its text
  };
  for (const auto& c : cases) {
    WriteSettings(SettingsWith("22", c.content, "-1"));
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), c.index) << '"' << c.content << '"';
  }
}

TEST_F(SettingsTest, SetAdapterIndexOutOfRangeWritesAndCreatesNothing) {
  WriteSettings(SettingsWith("22", "Old", "-1"));
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.SetAdapterIndex(-1), 0);
    // With four adapters, 4 is the first index past the end.
    EXPECT_EQ(settings.SetAdapterIndex(4), 0);
    EXPECT_EQ(TextAt(settings, kAdapterPath), u"Old");
    EXPECT_EQ(settings.SetAdapterIndex(3), 1);
    // The name is stored, not the index: choosing 3 writes Beta, which a later read resolves to 1.
    EXPECT_EQ(TextAt(settings, kAdapterPath), u"Beta");
  }

  // This document lacks the setting's whole path, so the index has to be checked before any
  // element is created.
  WriteSettings("<Property><Other/></Property>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  EXPECT_EQ(settings.SetAdapterIndex(-1), 0);
  EXPECT_EQ(settings.SetAdapterIndex(INT_MIN), 0);
  EXPECT_EQ(settings.SetAdapterIndex(4), 0);
  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"//DX9GraphicBase"), 0);
  EXPECT_EQ(saved.Count(u"/Property/*"), 1);
}

TEST_F(SettingsTest, DescriptionBeyondAsciiIsStoredAsUnicodeAndReadsBackEqual) {
  const std::u16string japanese = u"ＧＰＵ 日本語 ①";
  UseAdapters({"Radeon", text::Utf16ToNarrow(japanese)});
  {
    CSettingsFile settings(&m_adapters);
    settings.Open();
    EXPECT_EQ(settings.SetAdapterIndex(1), 1);
    ASSERT_EQ(settings.Save(), 1);
  }
  // The adapter's description is narrow text, but the file must hold the original UTF-16
  // characters.
  EXPECT_EQ(LoadedFile(kSettings).Text(u"/Property/DX9GraphicBase/DeviceName"), japanese);
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  // The stored name has to convert back to an equal description; a lossy conversion would miss and
  // give 0.
  EXPECT_EQ(settings.GetAdapterIndex(), 1);
}

TEST_F(SettingsTest, DeviceNameLongerThan511BytesMatchesNoAdapter) {
  UseAdapters({"Alpha", std::string(511, 'x'), std::string(600, 'y')});
  struct Case {
    std::string content;
    std::int32_t index;
  };
  // A name that is too long is not cut before comparing: 512 x's shortened to 511 would match
  // adapter 1, but the row demands 0.
  const std::vector<Case> cases = {
      {std::string(511, 'x'), 1}, {std::string(512, 'x'), 0}, {std::string(600, 'x'), 0},
      {std::string(511, 'y'), 2},  // the third adapter's text ends with its field
      {std::string(600, 'y'), 0},  // cutting the text would fake that match
  };
  for (const auto& c : cases) {
    WriteSettings(SettingsWith("22", c.content, "-1"));
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), c.index) << c.content.size() << " bytes";
  }
}

TEST_F(SettingsTest, OnlyTheFirstOfTwoSettingElementsIsReadAndWritten) {
  // The second element holds text that is no flag, so reading it by mistake would give the default
  // 1 instead of 0.
  WriteSettings(
      "<Property><DX9DirectShow><DX9DSMovieTexture><UseYUV>0</UseYUV><UseYUV>keep</UseYUV>"
      "</DX9DSMovieTexture></DX9DirectShow></Property>");
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    EXPECT_EQ(settings.GetUseYUV(), 0);
    EXPECT_EQ(settings.SetUseYUV(1), 1);
    ASSERT_EQ(settings.Save(), 1);
  }
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Text(u"//DX9DSMovieTexture/UseYUV[1]"), u"-1");
  EXPECT_EQ(saved.Text(u"//DX9DSMovieTexture/UseYUV[2]"), u"keep");
}

TEST_F(SettingsTest, WritingASettingWithNestedMarkupReplacesAllOfIt) {
  WriteSettings(SettingsWith("2<i>3</i>", "Gam<b>ma</b> Card<!--c-->", "-1"));
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    // The text around and inside the nested element joins to 23, hence index 1.
    EXPECT_EQ(settings.GetFormatIndex(), 1);
    EXPECT_EQ(settings.GetAdapterIndex(), 2);
    settings.SetFormatIndex(0);
    settings.SetAdapterIndex(0);
    ASSERT_EQ(settings.Save(), 1);
  }
  const LoadedFile saved(kSettings);
  // node() also counts comments and elements, so 1 means that a single text node replaced the old
  // content.
  EXPECT_EQ(saved.Count(u"//DeviceName/node()"), 1);
  EXPECT_EQ(saved.Text(u"//DeviceName"), u"Alpha");
  EXPECT_EQ(saved.Count(u"//Format/node()"), 1);
  EXPECT_EQ(saved.Text(u"//Format"), u"22");
}

TEST_F(SettingsTest, EntityBombInASettingNeitherMatchesNorBlowsUp) {
  // 200 references to 100 references to 10,000 characters: 200 MB if expanded in full.
  std::string file =
      "<!DOCTYPE Property [<!ENTITY w0 \"" + std::string(10000, 'w') + "\"><!ENTITY w1 \"";
  for (int i = 0; i < 100; ++i) file += "&w0;";
  file += "\">]><Property><DX9GraphicBase><DeviceName>";
  for (int i = 0; i < 200; ++i) file += "&w1;";
  file += "</DeviceName></DX9GraphicBase></Property>";
  WriteSettings(file);
  {
    CSettingsFile settings(&m_adapters);
    // Refusing the file and accepting it are both allowed. Once it is open, the read must either
    // find no match or raise a DOM error with a description.
    if (settings.Open() == 1) {
      try {
        EXPECT_EQ(settings.GetAdapterIndex(), 0);
      } catch (const CStatusError& e) {
        EXPECT_EQ(e.GetKind(), ErrorKind::Dom);
        EXPECT_FALSE(e.GetDescription().empty());
      }
    }
  }
  // Save was never called, so opening and reading must leave the file's bytes as they were.
  EXPECT_EQ(SettingsBytes(), file);
}

}  // namespace
}  // namespace vanto::test
