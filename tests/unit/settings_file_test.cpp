// CSettingsFile as a document: loading, the lookups along element paths, saving, and the
// errors it raises. On the real DOM, in a fresh current folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SettingsFixture.h"

namespace vanto::test {
namespace {

using Names = std::set<std::string>;

// Lookups start below the root Property, so a leading slash changes nothing: "/C" is the C inside
// Property, not the root of the document. Empty parts between slashes fall away too, so "//A//B//"
// and "A/B" both step to A and then to B.
TEST_F(SettingsTest, PathFormsAddressTheSameElement) {
  WriteSettings("<Property><A><B>b</B></A><C>c</C></Property>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  struct Case {
    std::u16string path;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {u"A/B", u"b"}, {u"A//B", u"b"}, {u"A/B/", u"b"}, {u"/A//B/", u"b"}, {u"//A//B//", u"b"},
      {u"C", u"c"},   {u"/C", u"c"},   {u"C/", u"c"},   {u"//C//", u"c"},
  };
  for (const auto& c : cases) {
    auto list = settings.SelectSetting(c.path);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetLength(), 1);
    EXPECT_EQ(list->GetItem(0)->GetText(), c.text);
  }
  ASSERT_EQ(settings.Save(), 1);
  // The four are Property, A, B and C from the file. A path part taken wrongly, such as an empty
  // name, would have appended a fifth, since a lookup creates what it misses.
  EXPECT_EQ(LoadedFile(kSettings).Count(u"//*"), 4) << "the lookups created nothing";
}

TEST_F(SettingsTest, EmptyPathGivesNothingAndCreatesOnlyTheRoot) {
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  // A path without a name in it gives null, while a missing element gives a list holding the new
  // one. Callers have to tell the two apart. The root is made all the same, which the counts after
  // the save show.
  for (const auto* path : {u"", u"/", u"///"}) EXPECT_EQ(settings.SelectSetting(path), nullptr);
  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property"), 1);
  EXPECT_EQ(saved.Count(u"/Property/node()"), 0);
}

// Open returning 0 for a missing file is no failure: it leaves an empty document that lookups fill
// and Save writes. Without the call to Open there is no document at all, and a lookup raises.
TEST_F(SettingsTest, MissingFileLookupCreatesThePathAndSaveCreatesTheFile) {
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  auto list = settings.SelectSetting(u"A/B");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetLength(), 1);
  EXPECT_FALSE(std::filesystem::exists(kSettings)) << "nothing reaches the disk before Save";

  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property/A/B"), 1);
  // Property, A and B: the root is created along with the path.
  EXPECT_EQ(saved.Count(u"//*"), 3);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SettingsTest, LookupWalksBelowTheFirstOfSeveralSiblings) {
  WriteSettings("<Property><A><N>1</N></A><A><N>2</N><B>second</B></A></Property>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);

  auto both = settings.SelectSetting(u"A");
  ASSERT_EQ(both->GetLength(), 2);
  EXPECT_EQ(both->GetItem(0)->GetText(), u"1");
  // The text of an element is that of all its descendants run together, here "2" from N and
  // "second" from B.
  EXPECT_EQ(both->GetItem(1)->GetText(), u"2second");

  // Siblings are listed at the last part of a path only; on the way there the walk goes into the
  // first match and doesn't turn back. The first A has no B, so one is created there, although the
  // second A has a B with text.
  EXPECT_EQ(TextAt(settings, u"A/B"), u"") << "a new B below the first A";
  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property/A"), 2);
  EXPECT_EQ(saved.Count(u"/Property/A[1]/B"), 1);
  EXPECT_EQ(saved.Text(u"/Property/A[2]/B"), u"second");
}

// Both existing elements have the local name that the adapter path asks for, one through a default
// namespace and one through a prefix. Neither counts as a match, so the lookup builds its own
// branch beside them.
TEST_F(SettingsTest, ElementInANamespaceIsNotFoundAndOneInNoneIsAppended) {
  WriteSettings(
      "<Property xmlns:p=\"urn:p\"><DX9GraphicBase xmlns=\"urn:x\"><DeviceName>ns</DeviceName>"
      "</DX9GraphicBase><p:DX9GraphicBase/></Property>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  EXPECT_EQ(TextAt(settings, kAdapterPath), u"");
  ASSERT_EQ(settings.Save(), 1);

  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property/*"), 3);
  // In XPath 1.0 a name without a prefix means no namespace, so this matches the appended element
  // alone. The one in urn:x has to be asked for with the prefix x below.
  EXPECT_EQ(saved.Count(u"/Property/node()[last()][self::DX9GraphicBase]"), 1);
  EXPECT_EQ(saved.Text(u"/Property/x:DX9GraphicBase/x:DeviceName"), u"ns");
}

TEST_F(SettingsTest, MissingElementIsAppendedAfterTextAndComments) {
  WriteSettings("<Property>text<!--comment--><?tool data?></Property>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  // The returned list isn't needed: the lookup itself appends A. That makes four nodes with the
  // text, the comment and the processing instruction.
  settings.SelectSetting(u"A");
  ASSERT_EQ(settings.Save(), 1);
  const LoadedFile saved(kSettings);
  EXPECT_EQ(saved.Count(u"/Property/node()"), 4);
  EXPECT_EQ(saved.Count(u"/Property/node()[last()][self::A]"), 1);
  EXPECT_EQ(saved.Text(u"/Property/comment()"), u"comment");
}

TEST_F(SettingsTest, ReadingAFileThatHasEverythingChangesNothing) {
  WriteSettings(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<Property game=\"1\">"
      "<DX9GraphicBase><DeviceMode><Format>23</Format><Width>1024</Width></DeviceMode>"
      "<DeviceName>Beta</DeviceName></DX9GraphicBase><Sound volume=\"3\"/><DX9DirectShow>"
      "<DX9DSMovieTexture><UseYUV>0</UseYUV></DX9DSMovieTexture></DX9DirectShow></Property>\n");
  // The first run opens and saves without a lookup, so this holds the file as the writer puts it
  // out. Comparing the second run with it, and not with the text above, keeps differences of mere
  // formatting out of the check.
  std::string untouched;
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    ASSERT_EQ(settings.Save(), 1);
    untouched = SettingsBytes();
  }
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  // Format 23 is index 1, and "Beta" is found at index 1 of the adapters.
  EXPECT_EQ(settings.GetFormatIndex(), 1);
  EXPECT_EQ(settings.GetAdapterIndex(), 1);
  EXPECT_EQ(settings.GetUseYUV(), 0);
  for (const auto* path : {kFormatPath, kAdapterPath, kUseYUVPath}) settings.SelectSetting(path);
  ASSERT_EQ(settings.Save(), 1);
  EXPECT_EQ(SettingsBytes(), untouched);
}

// Single quotes, CRLF line ends and odd spacing are details that parsing and writing tend to
// change, so even a save with no new values would show here. Each settings object is gone before
// its check, which covers its destructor as well.
TEST_F(SettingsTest, CancelLeavesTheFileByteForByte) {
  const std::string file =
      "<?xml version='1.0'?>\r\n<Property>\r\n\t<Other a='1'/>   <!-- odd -->\r\n</Property>";
  WriteSettings(file);
  {
    CSettingsFile settings(&m_adapters);
    ASSERT_EQ(settings.Open(), 1);
    settings.GetFormatIndex();
    settings.GetAdapterIndex();
    settings.GetUseYUV();
  }
  EXPECT_EQ(SettingsBytes(), file);
  EXPECT_EQ(m_folder.Names(), Names{kSettings});

  std::filesystem::remove(kSettings);
  {
    CSettingsFile settings(&m_adapters);
    EXPECT_EQ(settings.Open(), 0);
    // This read creates its path in the document in memory; the folder must still be empty
    // afterwards.
    settings.GetFormatIndex();
  }
  EXPECT_TRUE(m_folder.Names().empty());
}

TEST_F(SettingsTest, WithoutADocumentSaveWritesNothingAndALookupRaises) {
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Save(), 0);
  EXPECT_TRUE(m_folder.Names().empty());
  try {
    settings.SelectSetting(u"A");
    FAIL() << "a lookup without a document returned";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetStatus(), kPointer);
    EXPECT_EQ(e.GetKind(), ErrorKind::Dom);
  }
}

// Open accepts any well-formed file; the root is checked at the first read of a setting.
// "property" fails by its case, and the last two fail by their namespace though their local name
// is right.
TEST_F(SettingsTest, RootOtherThanPropertyRaisesWrongRootAndTheFileStays) {
  for (const std::string file : {"<Other/>", "<property/>", "<Property xmlns=\"urn:x\"/>",
                                 "<p:Property xmlns:p=\"urn:p\"/>"}) {
    WriteSettings(file);
    {
      CSettingsFile settings(&m_adapters);
      ASSERT_EQ(settings.Open(), 1) << file;
      try {
        settings.GetFormatIndex();
        ADD_FAILURE() << file << ": read a setting below a foreign root";
      } catch (const CStatusError& e) {
        EXPECT_EQ(e.GetKind(), ErrorKind::WrongRoot) << file;
        EXPECT_LT(e.GetStatus(), 0);
      }
    }
    EXPECT_EQ(SettingsBytes(), file);
  }
}

TEST_F(SettingsTest, UnreadableFileIsKeptAsBackupBeforeTheSave) {
  const std::string broken = "<Property><DX9GraphicBase>unclosed";
  WriteSettings(broken);
  // The older backup is there to be replaced: the copy kept must be the file that this save
  // overwrites.
  WriteBytes(kBackup, "an older copy");
  CSettingsFile settings(&m_adapters);
  EXPECT_EQ(settings.Open(), 0);
  EXPECT_EQ(settings.GetFormatIndex(), 0);
  // With nothing stored the answer is the default.
  EXPECT_EQ(settings.GetUseYUV(), 1);
  settings.SetFormatIndex(1);
  ASSERT_EQ(settings.Save(), 1);

  EXPECT_TRUE(settings.KeptUnreadableCopy());
  EXPECT_EQ(ReadBytes(kBackup), broken);
  // The index isn't what gets stored: index 1 is written as format 23.
  EXPECT_EQ(LoadedFile(kSettings).Text(u"/Property/DX9GraphicBase/DeviceMode/Format"), u"23");
  EXPECT_EQ(m_folder.Names(), (Names{kSettings, kBackup}));
}

TEST_F(SettingsTest, FileThatLoadedIsSavedWithoutABackup) {
  WriteSettings("<Property/>");
  CSettingsFile settings(&m_adapters);
  ASSERT_EQ(settings.Open(), 1);
  ASSERT_EQ(settings.Save(), 1);
  EXPECT_FALSE(settings.KeptUnreadableCopy());
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

TEST_F(SettingsTest, FolderInPlaceOfTheFileIsRefusedAtOpenAndNothingChanges) {
  std::filesystem::create_directory(kSettings);
  CSettingsFile settings(&m_adapters);
  try {
    // Open raises here and doesn't return 0, which would pass the folder off as a missing file
    // that a later Save may create.
    settings.Open();
    FAIL() << "opened a folder as the settings file";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetKind(), ErrorKind::NotRegularFile);
  }
  EXPECT_TRUE(std::filesystem::is_directory(kSettings));
  EXPECT_EQ(m_folder.Names(), Names{kSettings});
}

}  // namespace
}  // namespace vanto::test
