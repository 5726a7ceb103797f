// The DOM that the settings document stands on, checked through platform/xml/Dom.h alone: the
// same source runs against every backend. Where backends may differ, DomBackendTraits says
// which outcome to expect, and the sound outcome (nothing lost, nothing read from outside) is
// checked either way.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DomBackendTraits.h"
#include "OpenTestFile.h"
#include "TempFolder.h"
#include "platform/xml/Dom.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vanto::xml::test {
namespace {

// Puts the mark FF FE first and then each code unit with its low byte leading: u'A' (0x0041)
// becomes 41 00. A character beyond 16 bits passes as its two surrogate units.
std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Gives each test a folder of its own and the helpers around it: bytes are written there, loaded
// into a fresh document, edited, saved and read again. Locals of a test body, such as documents
// and open files, are destroyed before the fixture, so the folder is removed last.
class DomTest : public ::testing::Test {
 protected:
  // A document set up as the settings document sets it up.
  static std::unique_ptr<Document> NewDocument() {
    // Starts as a failure, so that a CreateDocument that never sets its status fails the check
    // below.
    Status status = kFail;
    auto doc = CreateDocument(status);
    EXPECT_EQ(status, kOk);
    // Thrown, because the ASSERT macros cannot be used in a function that returns a value.
    // GoogleTest reports the exception as the test's failure, and no caller goes on with a null
    // document.
    if (!doc) throw std::runtime_error("no DOM document");
    doc->PutAsync(false);
    doc->PutValidateOnParse(false);
    doc->PutResolveExternals(false);
    doc->SetProperty(u"SelectionLanguage", u"XPath");
    doc->SetProperty(u"SelectionNamespaces", u"xmlns:x='urn:x'");
    return doc;
  }

  // Loads bytes from a file of the given name in the test's folder.
  std::unique_ptr<Document> LoadBytes(std::string_view bytes, LoadResult expected,
                                      std::string_view name = "doc.xml") {
    WriteBytes(m_folder / name, bytes);
    auto doc = NewDocument();
    // An unexpected result is recorded but does not stop the test; the document is returned either
    // way. The message shows at most 200 bytes, since some inputs run to thousands.
    EXPECT_EQ(doc->Load(m_folder / name), expected) << bytes.substr(0, 200);
    return doc;
  }

  // Saves doc, and returns the saved bytes.
  std::string Save(Document& doc, std::string_view name = "saved.xml") {
    doc.SaveTo(m_folder / name);
    return ReadBytes(m_folder / name);
  }

  // Saves doc and loads what was written into a fresh document.
  std::unique_ptr<Document> Reloaded(Document& doc, LoadResult expected = LoadResult::Loaded) {
    // Saved under a name of its own, so doc.xml stays as the test wrote it. A second call in the
    // same test overwrites the first one's file.
    doc.SaveTo(m_folder / "reloaded.xml");
    auto again = NewDocument();
    EXPECT_EQ(again->Load(m_folder / "reloaded.xml"), expected)
        << ReadBytes(m_folder / "reloaded.xml");
    return again;
  }

  // The context is the document node, so a bare name counts root elements and an expression with
  // "/" inside walks down from there.
  static long Count(Document& doc, const std::u16string& expression) {
    return doc.GetDocumentNode()->SelectNodes(expression)->GetLength();
  }
  static long Count(const NodePtr& node, const std::u16string& expression) {
    return node->SelectNodes(expression)->GetLength();
  }
  // Relies on GetItem giving null beyond the end of the list. An empty selection becomes an
  // exception, so the tests can dereference the result without a check of their own.
  static NodePtr First(Document& doc, const std::u16string& expression) {
    auto node = doc.GetDocumentNode()->SelectNodes(expression)->GetItem(0);
    if (!node) throw std::runtime_error("nothing selected");
    return node;
  }
  static std::u16string TextOf(Document& doc, const std::u16string& expression) {
    return First(doc, expression)->GetText();
  }

  TempFolder m_folder;
};

// --- Loading ---------------------------------------------------------------------------------

TEST_F(DomTest, WellFormedFileLoads) {
  auto doc = LoadBytes("<?xml version=\"1.0\"?><Property><A>x</A></Property>", LoadResult::Loaded);
  EXPECT_EQ(Count(*doc, u"Property"), 1);
  EXPECT_EQ(TextOf(*doc, u"/Property/A"), u"x");
}

// Absence is a result and not an exception, and the document must remain usable afterwards. node()
// also matches comments and processing instructions, so a count of zero means that the tree holds
// nothing at all.
TEST_F(DomTest, MissingFileGivesMissingAndAnEmptyDocument) {
  auto doc = NewDocument();
  EXPECT_EQ(doc->Load(m_folder / "absent.xml"), LoadResult::Missing);
  EXPECT_EQ(Count(*doc, u"node()"), 0);
}

// Nothing half read may remain after a failed parse. In "<Property/><Property/>" the first root is
// complete before the fault appears at the second, yet the count must be zero.
TEST_F(DomTest, FileThatDoesNotParseGivesMalformedAndAnEmptyDocument) {
  const std::vector<std::string> inputs = {
      "",                                                                // empty file
      "  \n",                                                            // white space alone
      "<Property>",                                                      // unclosed
      "<Property></property>",                                           // mismatched case
      "<Property/><Property/>",                                          // two root elements
      "just text",                                                       // no markup
      "<Property>\xFF\xFE\xFD</Property>",                               // not UTF-8
      "<Property>&undeclared;</Property>",                               // undeclared entity
      "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><Property/>",  // unknown encoding
  };
  for (const auto& input : inputs) {
    auto doc = LoadBytes(input, LoadResult::Malformed);
    EXPECT_EQ(Count(*doc, u"node()"), 0) << input;
  }
}

TEST_F(DomTest, FolderInPlaceOfTheFileIsNoFileToLoad) {
  std::filesystem::create_directory(m_folder / "folder.xml");
  auto doc = NewDocument();
  try {
    doc->Load(m_folder / "folder.xml");
    ADD_FAILURE() << "a folder loaded";
  } catch (const CStatusError& e) {
    EXPECT_EQ(e.GetKind(), ErrorKind::NotRegularFile);
  }
  EXPECT_EQ(Count(*doc, u"node()"), 0);
}

TEST_F(DomTest, ANulByteAfterTheRootEndsWhatIsReadAsTheGamesDomEndsIt) {
  // Measured with the game's DOM under Wine (MSXML 3.0): a NUL after the root element loads the
  // tree before it and drops the rest; one inside the root element is a file that does not load.
  using namespace std::string_literals;
  auto doc = LoadBytes("<?xml version=\"1.0\"?>\n<Property><A>1</A></Property>\n\0<!-- gone -->"s,
                       LoadResult::LoadedCutAtNul);
  EXPECT_EQ(TextOf(*doc, u"/Property/A"), u"1");
  EXPECT_EQ(Count(*doc, u"/comment()"), 0);
  LoadBytes("<Property><A>1</A>\0<B>2</B></Property>"s, LoadResult::Malformed);
}

TEST_F(DomTest, LoadTellsWhatTheFileHeldWhetherOrNotItLoaded) {
  const std::string cases[] = {"<Property><A>1</A></Property>", "<Property><A>1</A></Prop"};
  std::optional<file::Fingerprint> seen[2];
  for (int i = 0; i < 2; ++i) {
    WriteBytes(m_folder / "f.xml", cases[i]);
    auto doc = NewDocument();
    doc->Load(m_folder / "f.xml");
    seen[i] = doc->LoadedBytes();
    ASSERT_TRUE(seen[i]);
    EXPECT_EQ(seen[i]->size, cases[i].size());
  }
  EXPECT_NE(seen[0], seen[1]);
  auto doc = NewDocument();
  EXPECT_EQ(doc->Load(m_folder / "missing.xml"), LoadResult::Missing);
  EXPECT_EQ(doc->LoadedBytes(), std::nullopt);
}

TEST_F(DomTest, Utf16FileWithByteOrderMarkLoadsAndSavesBackAsUtf16) {
  const std::u16string withDeclaration =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Property><A>日本語 ①</A></Property>";
  auto doc = LoadBytes(Utf16LeWithBom(withDeclaration), LoadResult::Loaded);
  EXPECT_EQ(TextOf(*doc, u"/Property/A"), u"日本語 ①");

  const std::string saved = Save(*doc);
  // Either byte order will do, as the backend chooses it. The reload below then shows that mark,
  // declaration and bytes agree with one another.
  EXPECT_TRUE(saved.starts_with("\xFF\xFE") || saved.starts_with("\xFE\xFF"));
  EXPECT_EQ(TextOf(*Reloaded(*doc), u"/Property/A"), u"日本語 ①");

  // With the byte order mark alone it reads too, and stays UTF-16.
  auto bare = LoadBytes(Utf16LeWithBom(u"<Property><A>日本語</A></Property>"), LoadResult::Loaded);
  // Here there is no declaration to carry the encoding, so the document has to remember it from
  // the mark that it was loaded with.
  const std::string bareSaved = Save(*bare);
  EXPECT_TRUE(bareSaved.starts_with("\xFF\xFE") || bareSaved.starts_with("\xFE\xFF"));
  EXPECT_EQ(TextOf(*Reloaded(*bare), u"/Property/A"), u"日本語");
}

TEST_F(DomTest, ShiftJisFileStaysShiftJis) {
  // 日本語 in Shift_JIS, a backslash, and ① from code page 932's NEC row, as Windows writes it.
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
      "<Property><A>\x93\xFA\x96\x7B\x8C\xEA</A><B>C:\\Games \x87\x40</B></Property>\n";
  // Without a decoder the load must fail as a whole and not give wrong characters. Comparing the
  // bytes shows that the failed Load wrote nothing to the file either.
  if (!Backend().readsShiftJis) {
    auto doc = LoadBytes(file, LoadResult::Malformed);
    EXPECT_EQ(ReadBytes(m_folder / "doc.xml"), file) << "a file the DOM cannot read is untouched";
    return;
  }
  // Still Shift_JIS, which the game's MSXML under Wine cannot read: the load says so.
  const LoadResult foreign =
      Backend().reportsForeignEncodings ? LoadResult::LoadedForeignEncoding : LoadResult::Loaded;
  auto doc = LoadBytes(file, foreign);
  EXPECT_EQ(TextOf(*doc, u"/Property/A"), u"日本語");
  EXPECT_EQ(TextOf(*doc, u"/Property/B"), u"C:\\Games ①");

  // 設定 is in Shift_JIS; the emoji is not and must survive as a character reference.
  First(*doc, u"/Property/A")->PutText(u"設定 😀");
  const std::string saved = Save(*doc);
  // The label and the bytes are checked separately: a file that keeps the label but holds bytes of
  // another encoding would be misread at the next load.
  EXPECT_TRUE(Contains(saved, "encoding=\"Shift_JIS\"")) << saved;
  EXPECT_TRUE(Contains(saved, "\x90\xDD\x92\xE8")) << "設定 as Shift_JIS bytes";
  // These three bytes are 設 in UTF-8.
  EXPECT_FALSE(Contains(saved, "\xE8\xA8\xAD")) << "no UTF-8 bytes";
  // This element was not edited, so ① must go back to the same two bytes, 87 40, and the backslash
  // must stay a backslash.
  EXPECT_TRUE(Contains(saved, "C:\\Games \x87\x40"));

  auto again = Reloaded(*doc, foreign);
  EXPECT_EQ(TextOf(*again, u"/Property/A"), u"設定 😀");
  EXPECT_EQ(TextOf(*again, u"/Property/B"), u"C:\\Games ①");
}

// A file in an encoding that the game's MSXML under Wine cannot read loads with its content and
// says so; written as UTF-8 it loads as any other file. Other encodings load as they always did.
TEST_F(DomTest, EncodingsThatWineCannotReadLoadAsForeign) {
  if (!Backend().reportsForeignEncodings) GTEST_SKIP() << "this DOM does not tell them apart";
  struct Case {
    const char* encoding;
    std::string text;  // 日本語, or café where the encoding has no kanji
    std::u16string read;
    LoadResult result;
  };
  // The two spellings of Shift_JIS show that the label is compared without regard to letter case.
  // The last three rows keep the foreign result from being given to encodings merely because they
  // are not UTF-8.
  const Case cases[] = {
      {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", u"日本語", LoadResult::LoadedForeignEncoding},
      {"shift_jis", "\x93\xFA\x96\x7B\x8C\xEA", u"日本語", LoadResult::LoadedForeignEncoding},
      {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC", u"日本語", LoadResult::LoadedForeignEncoding},
      {"windows-1252", "caf\xE9", u"café", LoadResult::Loaded},
      {"ISO-8859-1", "caf\xE9", u"café", LoadResult::Loaded},
      {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"日本語", LoadResult::Loaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto doc = LoadBytes(std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                             "\"?>\n<Property><A>" + c.text + "</A></Property>\n",
                         c.result);
    EXPECT_EQ(TextOf(*doc, u"/Property/A"), c.read);
    {
      // The inner block ends the open file's lifetime before the bytes are read by path below.
      const OpenTestFile out(m_folder / "utf8.xml");
      doc->SaveTo(out.Get(), SaveEncoding::Utf8);
    }
    // The declaration has to change together with the bytes: under the old label, the reload would
    // decode UTF-8 bytes with the old encoding's table and give other text.
    EXPECT_TRUE(Contains(ReadBytes(m_folder / "utf8.xml"), "encoding=\"UTF-8\""));
    auto again = NewDocument();
    EXPECT_EQ(again->Load(m_folder / "utf8.xml"), LoadResult::Loaded);
    EXPECT_EQ(TextOf(*again, u"/Property/A"), c.read);
  }
}

TEST_F(DomTest, DocumentsLiveSideBySideAndGoInAnyOrder) {
  // Each loaded tree is its own, however many are loaded, edited and released in between; a
  // node held keeps its tree after the document object is gone.
  const auto file = [](int n) {
    // n marks which file an element came from, so a tree that took over another one's content
    // would show up in the saved attributes.
    std::string text = "<Property>";
    for (int i = 0; i < 200; ++i) {
      text += "\n  <E n=\"" + std::to_string(n) + "\">" + std::to_string(i) + " text</E>";
    }
    return text + "\n</Property>";
  };
  auto a = LoadBytes(file(1), LoadResult::Loaded, "a.xml");
  auto b = LoadBytes(file(2), LoadResult::Loaded, "b.xml");
  First(*b, u"/Property/E")->PutText(u"edited after load");
  // Released before c is loaded, so that c's tree may be built in memory that a gave back while b
  // is still in use and already edited.
  a.reset();
  auto c = LoadBytes(file(3), LoadResult::Loaded, "c.xml");
  First(*b, u"/Property")->AppendChild(b->CreateElement(u"Added"))->PutText(u"new");
  // XPath counts from 1 and the file's texts from 0, so E[200] is the last element and reads "199
  // text".
  NodePtr held = First(*c, u"/Property/E[200]");
  c.reset();
  EXPECT_EQ(held->GetText(), u"199 text");
  const std::string saved = Save(*b);
  EXPECT_TRUE(Contains(saved, "<E n=\"2\">edited after load</E>")) << saved.substr(0, 300);
  EXPECT_TRUE(Contains(saved, "<E n=\"2\">199 text</E>"));
  EXPECT_TRUE(Contains(saved, "<Added>new</Added>"));
  // The last document object goes here; held still has to answer from the tree that it keeps.
  b.reset();
  EXPECT_EQ(held->GetText(), u"199 text");
}

TEST_F(DomTest, APreloadedFileLoadsAsItIsAtTheLoadWhateverHappenedToItMeanwhile) {
  // Reading ahead changes nothing that Load gives: the file as it is then. Each change comes
  // while the read ahead may still be going, or after it ended.
  const auto file = [](std::string_view value) {
    std::string text = "<Property><A>" + std::string(value) + "</A>";
    // About 469,000 bytes in all (20 to 24 for each element), which gives the read ahead something
    // to be busy with when the change comes.
    for (int i = 0; i < 20000; ++i) text += "\n  <E n=\"" + std::to_string(i) + "\">text</E>";
    return text + "\n</Property>\n";
  };
  const std::filesystem::path path = m_folder / "VantoConfig.xml";
  struct Case {
    const char* change;
    bool existsBefore;
    std::function<void()> apply;
    LoadResult result;
    const char16_t* text;  // of /Property/A, where it loaded
  };
  // "old" and "new" are equally long, so the file's size cannot reveal the first rewrite. The
  // rename puts a different file at the same path, and the last row creates one after the read
  // ahead found none.
  const Case cases[] = {
      {"none", true, [] {}, LoadResult::Loaded, u"old"},
      {"rewritten in place, same length", true, [&] { WriteBytes(path, file("new")); },
       LoadResult::Loaded, u"new"},
      {"replaced by another file", true,
       [&] {
         WriteBytes(m_folder / "other.xml", file("another"));
         std::filesystem::rename(m_folder / "other.xml", path);
       },
       LoadResult::Loaded, u"another"},
      {"cut short", true, [&] { WriteBytes(path, file("new").substr(0, 5000)); },
       LoadResult::Malformed, nullptr},
      {"removed", true, [&] { std::filesystem::remove(path); }, LoadResult::Missing, nullptr},
      {"made where there was none", false, [&] { WriteBytes(path, file("new")); },
       LoadResult::Loaded, u"new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Removing a file that is not there returns false without an exception, so the first round and
    // the one after "removed" pass through here as well.
    std::filesystem::remove(path);
    if (c.existsBefore) WriteBytes(path, file("old"));
    // Must come after the old content is in place and before the change; swapped with either, the
    // case would no longer put stale content in Load's way.
    PreloadDocument(path);
    c.apply();
    auto doc = NewDocument();
    // Fatal on purpose: the checks below read a tree that exists only after the expected result,
    // and TextOf would throw on an empty one.
    ASSERT_EQ(doc->Load(path), c.result);
    if (c.text != nullptr) {
      EXPECT_EQ(TextOf(*doc, u"/Property/A"), c.text);
      EXPECT_EQ(Count(*doc, u"/Property/E"), 20000);
    } else {
      EXPECT_EQ(Count(*doc, u"node()"), 0);
    }
  }
}

// --- Selection -------------------------------------------------------------------------------

TEST_F(DomTest, BareNameSelectsChildElementsOfExactlyThatNameInDocumentOrder) {
  // Each neighbour rules out a wrong match: "a" a comparison without letter case, "AB" a match by
  // prefix, and the A inside s a search among descendants. What remains is 1, 2, 3 in document
  // order.
  auto doc = LoadBytes(
      "<r><A>1</A><a>lower</a><AB>longer</AB><B/><A>2</A><s><A>grandchild</A></s><A>3</A></r>",
      LoadResult::Loaded);
  const NodePtr r = First(*doc, u"r");
  auto list = r->SelectNodes(u"A");
  ASSERT_EQ(list->GetLength(), 3);
  EXPECT_EQ(list->GetItem(0)->GetText(), u"1");
  EXPECT_EQ(list->GetItem(1)->GetText(), u"2");
  EXPECT_EQ(list->GetItem(2)->GetText(), u"3");
  // Positions outside the list give null on both sides instead of raising an error; First depends
  // on that for an empty selection.
  EXPECT_EQ(list->GetItem(3), nullptr);
  EXPECT_EQ(list->GetItem(-1), nullptr);
  EXPECT_EQ(Count(r, u"a"), 1);
  EXPECT_EQ(Count(r, u"Missing"), 0);
}

TEST_F(DomTest, ElementsInANamespaceDoNotMatchABareName) {
  auto doc = LoadBytes(
      "<r xmlns:p=\"urn:p\"><A xmlns=\"urn:d\">default</A><p:A>prefixed</p:A><A>plain</A></r>",
      LoadResult::Loaded);
  // The first A has no prefix but lies in urn:d through its own default namespace, so comparing
  // the written names would wrongly count it.
  auto list = First(*doc, u"r")->SelectNodes(u"A");
  ASSERT_EQ(list->GetLength(), 1);
  EXPECT_EQ(list->GetItem(0)->GetText(), u"plain");

  auto namespaced = LoadBytes("<Property xmlns=\"urn:d\"><A/></Property>", LoadResult::Loaded);
  EXPECT_EQ(Count(*namespaced, u"Property"), 0);
  // "*" takes an element of any namespace. It proves that the root was loaded and that the zero
  // above comes from its namespace alone.
  EXPECT_EQ(Count(*namespaced, u"*"), 1);
}

TEST_F(DomTest, DocumentNodeServesAsContext) {
  auto doc = LoadBytes("<?pi data?><!--c--><Property><Property/></Property>", LoadResult::Loaded);
  // One and not two: the nested element of the same name is a grandchild of the document node.
  EXPECT_EQ(Count(*doc, u"Property"), 1);
  // A processing instruction's target is not an element name, so "pi" selects nothing.
  EXPECT_EQ(Count(*doc, u"pi"), 0);
}

TEST_F(DomTest, OtherExpressionsAreXPathWithTheSelectionNamespaces) {
  auto doc = LoadBytes("<r xmlns:q=\"urn:x\"><A>1</A><q:A>x</q:A><A>2</A></r>", LoadResult::Loaded);
  // The file binds urn:x to q; the prefix x comes from the SelectionNamespaces that NewDocument
  // set. The match therefore goes by namespace name and not by prefix.
  EXPECT_EQ(TextOf(*doc, u"/r/x:A"), u"x");
  EXPECT_EQ(TextOf(*doc, u"r/A[2]"), u"2");
  // An expression that cannot be compiled must raise an error and not pass for an empty selection,
  // which a caller would read as a missing element.
  EXPECT_THROW(doc->GetDocumentNode()->SelectNodes(u"r/[["), CStatusError);
  // The declaration lacks "xmlns:", and a property value that cannot be understood is refused at
  // once, not at the next selection.
  EXPECT_THROW(doc->SetProperty(u"SelectionNamespaces", u"x='urn:x'"), CStatusError);
}

// A prefix that no declaration binds: libxml2 reads <p:Format> as an element named "p:Format" in
// no namespace, which is not the Format that a lookup finds, and reading the written file back
// must take it the same way (the streaming read-back once compared the local name alone, so
// that every save of <Property><p:DX9DirectShow/></Property> was refused: found by fuzzing).
// MSXML refuses such a file as malformed.
TEST_F(DomTest, PrefixDeclaredNowhereIsPartOfTheElementsName) {
  // Both forms carry the same text: with a DTD the 23 comes through an entity, without one it
  // stands there directly. p:Format holds 22 and comes first, so a lookup that ignored the prefix
  // would return 22.
  const auto file = [](bool dtd) {
    return std::string(dtd ? "<!DOCTYPE Property [<!ENTITY e \"23\">]>" : "") +
           "<Property><p:DX9DirectShow>0</p:DX9DirectShow>"
           "<D><p:Format>22</p:Format><Format>" +
           (dtd ? "&e;" : "23") + "</Format></D></Property>";
  };
  if (!Backend().loadsUndeclaredPrefixes) {
    LoadBytes(file(false), LoadResult::Malformed);
    return;
  }
  for (const bool dtd : {false, true}) {
    SCOPED_TRACE(dtd ? "with a DTD" : "without a DTD");
    auto doc = LoadBytes(file(dtd), LoadResult::Loaded);
    // The prefixed element is not found under the bare name, so the append below adds a second
    // element beside it instead of changing it.
    EXPECT_EQ(Count(First(*doc, u"Property"), u"DX9DirectShow"), 0);
    EXPECT_EQ(TextOf(*doc, u"Property/D/Format"), u"23");
    // As the settings document does with a setting that it does not find.
    First(*doc, u"Property")->AppendChild(doc->CreateElement(u"DX9DirectShow"))->PutText(u"-1");
    const std::vector<ExpectedText> expected = {{u"Property/DX9DirectShow", u"-1"},
                                                {u"Property/D/Format", u"23"}};
    // One open file serves both encodings, so each save has to replace what the one before it
    // wrote.
    const OpenTestFile written(m_folder / "written.xml");
    for (const SaveEncoding encoding : {SaveEncoding::AsLoaded, SaveEncoding::Utf8}) {
      std::u16string reason;
      EXPECT_TRUE(SaveAndReadBack(*doc, written.Get(), encoding, expected, reason))
          << ::testing::PrintToString(reason);
      // Reads the same handle a second time: the result must not depend on where the save and its
      // own read-back left the file position.
      EXPECT_TRUE(ReadsBack(*doc, written.Get(), expected, reason))
          << ::testing::PrintToString(reason);
    }
  }
}

// --- Appending -------------------------------------------------------------------------------

TEST_F(DomTest, AppendedElementBecomesTheLastChildAfterTextAndComments) {
  auto doc = LoadBytes("<r>text<!--c--><?pi data?></r>", LoadResult::Loaded);
  const NodePtr r = First(*doc, u"r");
  // The node that comes back must be the one in the tree, so text put through it has to appear in
  // the document and in the saved file.
  const NodePtr appended = r->AppendChild(doc->CreateElement(u"New"));
  ASSERT_NE(appended, nullptr);
  appended->PutText(u"through the returned node");

  // Text, comment, processing instruction and the new element make four; the position test on the
  // next line then fixes the new one at the end.
  EXPECT_EQ(Count(r, u"node()"), 4);
  EXPECT_EQ(Count(r, u"node()[last()][self::New]"), 1);
  auto again = Reloaded(*doc);
  EXPECT_EQ(Count(*again, u"/r/node()[last()][self::New]"), 1);
  EXPECT_EQ(TextOf(*again, u"/r/New"), u"through the returned node");
  EXPECT_EQ(Count(*again, u"/r/comment()"), 1);
}

TEST_F(DomTest, SecondRootElementIsRefused) {
  auto doc = LoadBytes("<Other/>", LoadResult::Loaded);
  try {
    doc->GetDocumentNode()->AppendChild(doc->CreateElement(u"Property"));
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // sees just the document's own error.
    FAIL() << "a second root element was appended";
  } catch (const CStatusError& e) {
    EXPECT_LT(e.GetStatus(), 0);
    EXPECT_FALSE(e.GetDescription().empty());
  }
  // A refused append must leave no trace: the tree saves as a well-formed file with its one old
  // root.
  auto again = Reloaded(*doc);
  EXPECT_EQ(Count(*again, u"*"), 1);
  EXPECT_EQ(Count(*again, u"Other"), 1);
}

// Here the document node itself is the parent, which is allowed as long as there is no root
// element yet.
TEST_F(DomTest, EmptyDocumentTakesARootElement) {
  auto doc = NewDocument();
  doc->GetDocumentNode()->AppendChild(doc->CreateElement(u"Property"));
  EXPECT_EQ(Count(*doc, u"Property"), 1);
  EXPECT_EQ(Count(*Reloaded(*doc), u"Property"), 1);
}

TEST_F(DomTest, CreatedElementStaysInNoNamespaceBelowADefaultNamespace) {
  auto doc = LoadBytes("<r xmlns=\"urn:d\"/>", LoadResult::Loaded);
  First(*doc, u"*")->AppendChild(doc->CreateElement(u"A"));
  EXPECT_EQ(Count(First(*doc, u"*"), u"A"), 1);
  // In the file the new element needs xmlns="" to stay outside urn:d; written as a plain <A/>, it
  // would inherit the default namespace on reload and the bare name would no longer find it.
  EXPECT_EQ(Count(First(*Reloaded(*doc), u"*"), u"A"), 1);
}

// --- Text ------------------------------------------------------------------------------------

TEST_F(DomTest, TextIsTheTextInsideJoinedAndTrimmed) {
  struct Case {
    std::string element;
    std::u16string text;
  };
  // Trimming takes the blanks of ordinary text at both ends but stops at CDATA: " <![CDATA[ edge
  // ]]> " loses its outer blanks and keeps the inner ones, giving " edge ". Comments and
  // processing instructions add nothing, and blanks in the middle stay as they are.
  const std::vector<Case> cases = {
      {"<a>plain</a>", u"plain"},
      {"<a>x<b>y<c>z</c></b>!</a>", u"xyz!"},
      {"<a>  inner  space  </a>", u"inner  space"},
      {"<a>\n  <b> y </b>\n</a>", u"y"},
      {"<a>x<!--comment-->y<?pi data?>z</a>", u"xyz"},
      {"<a><![CDATA[<raw> & ]]></a>", u"<raw> & "},
      {"<a> <![CDATA[ edge ]]> </a>", u" edge "},
      {"<a>&lt;&amp;&#x41;&#12354;</a>", u"<&Aあ"},
      {"<a/>", u""},
      {"<a>   </a>", u""},
  };
  for (const auto& c : cases) {
    auto doc = LoadBytes(c.element, LoadResult::Loaded);
    EXPECT_EQ(TextOf(*doc, u"a"), c.text) << c.element;
  }
}

TEST_F(DomTest, TextFollowsEntityReferences) {
  auto doc = LoadBytes(
      "<!DOCTYPE a [<!ENTITY inner \"in\"><!ENTITY e \"ent<b>&inner;</b>ity\">]><a>x&e;y&e;</a>",
      LoadResult::Loaded);
  // e expands to "ent", then "in" from the inner entity inside <b>, then "ity"; so x&e;y&e; joins
  // to x, entinity, y, entinity.
  EXPECT_EQ(TextOf(*doc, u"a"), u"xentinityyentinity");
}

TEST_F(DomTest, PutTextReplacesTheWholeContent) {
  auto doc = LoadBytes("<a>x<b>y</b><!--c--><?pi q?><![CDATA[z]]></a>", LoadResult::Loaded);
  const NodePtr a = First(*doc, u"a");
  // Taken before the text is replaced, so that the handle outlives its place in the tree.
  const NodePtr b = First(*doc, u"a/b");
  a->PutText(u"new");
  EXPECT_EQ(a->GetText(), u"new");
  // The five old children (text, b, comment, processing instruction, CDATA) give way to a single
  // text node.
  EXPECT_EQ(Count(a, u"node()"), 1);
  EXPECT_EQ(Count(a, u"b"), 0);
  EXPECT_EQ(b->GetText(), u"y") << "a node taken out of the tree stays usable";

  auto again = Reloaded(*doc);
  EXPECT_EQ(TextOf(*again, u"a"), u"new");
  EXPECT_EQ(Count(*again, u"a/node()"), 1);
}

TEST_F(DomTest, ShortAndLongTextNodesAndAttributeValuesTakeNewText) {
  // Short text may be held in its node by a DOM; each must take text of any length.
  auto doc = LoadBytes("<r a=\"1\"><s>ab</s><l>a text longer than a few pointers</l></r>",
                       LoadResult::Loaded);
  const std::u16string longer = u"a new text, longer than the old one and than sixteen bytes";
  // Each change of size is taken: a short text grows, a long one shrinks, and the attribute value
  // does first one and then the other, in case a DOM stores the two sizes differently.
  First(*doc, u"r/s/text()")->PutText(longer);
  First(*doc, u"r/l/text()")->PutText(u"x");
  First(*doc, u"r/@a")->PutText(longer);
  First(*doc, u"r/@a")->PutText(u"2");
  auto again = Reloaded(*doc);
  EXPECT_EQ(TextOf(*again, u"r/s"), longer);
  EXPECT_EQ(TextOf(*again, u"r/l"), u"x");
  EXPECT_EQ(TextOf(*again, u"r/@a"), u"2");
}

TEST_F(DomTest, PutTextTakesTheTextLiterally) {
  auto doc = LoadBytes("<a/>", LoadResult::Loaded);
  // The "&amp;" here is five ordinary characters and must come back as such, not as "&". "]]>" may
  // not stand raw in XML text, so the writer has to escape it too.
  const std::u16string text = u"a&b &amp; <c/> ]]> \"q\" 'apos' 日本";
  First(*doc, u"a")->PutText(text);
  EXPECT_EQ(TextOf(*doc, u"a"), text);
  EXPECT_EQ(TextOf(*Reloaded(*doc), u"a"), text);

  // Empty text is a valid value and clears the element without an error.
  First(*doc, u"a")->PutText(u"");
  EXPECT_EQ(TextOf(*doc, u"a"), u"");
}

TEST_F(DomTest, TextThatXmlCannotHoldIsRefusedOrSurvivesTheRoundTrip) {
  auto doc = LoadBytes("<a>old</a>", LoadResult::Loaded);
  // XML 1.0 has no way to write U+0007 or U+001F, not even as a character reference.
  const std::u16string text = u"bell\x07 and nul-free control\x1F";
  try {
    First(*doc, u"a")->PutText(text);
  } catch (const CStatusError& e) {
    EXPECT_LT(e.GetStatus(), 0);
    // A refusal must come before the change: the element still holds what it held.
    EXPECT_EQ(TextOf(*doc, u"a"), u"old");
    return;
  }
  EXPECT_EQ(TextOf(*Reloaded(*doc), u"a"), text) << "the written file must load again";
}

TEST_F(DomTest, NodesKeepTheirDocumentAlive) {
  // Declared outside the block, so that it outlives the document object it came from. Writing is
  // tried as well as reading, since PutText needs the document's tree too.
  NodePtr a;
  {
    auto doc = LoadBytes("<r><a>kept</a></r>", LoadResult::Loaded);
    a = First(*doc, u"r/a");
  }
  EXPECT_EQ(a->GetText(), u"kept");
  a->PutText(u"changed");
  EXPECT_EQ(a->GetText(), u"changed");
}

// --- White space -----------------------------------------------------------------------------

TEST_F(DomTest, WhiteSpaceOnlyTextIsDroppedOnLoad) {
  auto doc = LoadBytes("<r>\n  <a>x</a>\n  <b> \t </b>\n</r>\n", LoadResult::Loaded);
  EXPECT_EQ(Count(*doc, u"r/text()"), 0);
  // The two elements a and b are what is left; the line breaks between them are gone, and b has
  // lost its blank content.
  EXPECT_EQ(Count(*doc, u"r/node()"), 2);
  EXPECT_EQ(Count(*doc, u"r/b/node()"), 0);
  EXPECT_EQ(TextOf(*doc, u"r/a"), u"x");
}

TEST_F(DomTest, XmlSpacePreserveKeepsWhiteSpace) {
  auto doc = LoadBytes(
      "<r><p xml:space=\"preserve\"> <a/> <i> </i></p><q> <a/> </q>"
      "<p xml:space=\"preserve\"><d xml:space=\"default\"> <e/> </d></p>"
      "<t xml:space=\"preserve\">  x  </t></r>",
      LoadResult::Loaded);
  // The two texts are the blank before <a/> and the one between <a/> and <i>; nothing stands
  // between </i> and </p>.
  EXPECT_EQ(Count(*doc, u"r/p[1]/text()"), 2);
  EXPECT_EQ(Count(*doc, u"r/p[1]/i/text()"), 1) << "inherited by descendants";
  EXPECT_EQ(Count(*doc, u"r/q/text()"), 0);
  EXPECT_EQ(Count(*doc, u"r/p[2]/d/text()"), 0) << "xml:space=\"default\" ends it";
  // Blanks at the ends are not trimmed from GetText here, unlike in an element without
  // xml:space="preserve".
  EXPECT_EQ(TextOf(*doc, u"r/t"), u"  x  ");
}

TEST_F(DomTest, SavingAddsNoWhiteSpaceWhereItWouldCount) {
  auto doc = LoadBytes("<r><p xml:space=\"preserve\"><a><b/></a><c/></p><m>x<b><c/></b>y</m></r>",
                       LoadResult::Loaded);
  auto again = Reloaded(*doc);
  // Under preserve an indent added by the writer would be kept on reload and counted as a text
  // node.
  EXPECT_EQ(Count(*again, u"//p//text()"), 0);
  // The nodes are "x", b and "y". In mixed content an indent after x would become part of that
  // text, and GetText would no longer give "xy".
  EXPECT_EQ(Count(*again, u"r/m/node()"), 3);
  EXPECT_EQ(Count(*again, u"r/m/b/node()"), 1);
  EXPECT_EQ(TextOf(*again, u"r/m"), u"xy");
}

TEST_F(DomTest, NestedElementsAreWrittenIndented) {
  // Skipping returns from the test, so a backend without indenting is not held to the exact layout
  // below.
  if (!Backend().indentsNestedElements) GTEST_SKIP() << "this DOM keeps its own output";
  auto doc = LoadBytes("<r><a><b/></a></r>", LoadResult::Loaded);
  const std::string saved = Save(*doc);
  EXPECT_TRUE(Contains(saved, "<r>\n  <a>\n    <b/>\n  </a>\n</r>")) << saved;
}

// --- Round trip ------------------------------------------------------------------------------

constexpr std::string_view kRichFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE Property [\n"
    "  <!ENTITY vendor \"Vanto &amp; Co\">\n"
    "]>\n"
    "<!-- top comment -->\n"
    "<?game-tool build=\"7\"?>\n"
    "<Property version=\"2\" note=\"a &quot;b&quot; &lt;c&gt;\">\n"
    "  <!-- inner comment -->\n"
    "  <Data><![CDATA[<raw> & data]]></Data>\n"
    "  <Maker>&vendor;</Maker>\n"
    "  <Escaped>1 &lt; 2 &amp; 3</Escaped>\n"
    "  <Mixed>a<b>c</b>d</Mixed>\n"
    "  <p:Ns xmlns:p=\"urn:p\" p:at=\"v\"/>\n"
    "</Property>\n";

TEST_F(DomTest, RoundTripKeepsEverythingInTheFile) {
  auto doc = LoadBytes(kRichFile, LoadResult::Loaded);
  const std::string saved = Save(*doc);
  // The bytes are searched before the reload, because a reload alone would hide some losses: had
  // &vendor; been replaced by its text on saving, GetText would still read the same.
  for (const char* kept :
       {"<!DOCTYPE Property", "<!ENTITY vendor", "<!-- top comment -->",
        "<?game-tool build=\"7\"?>", "<!-- inner comment -->", "<![CDATA[<raw> & data]]>",
        "&vendor;", "1 &lt; 2 &amp; 3", "version=\"2\"", "xmlns:p=\"urn:p\"", "p:at=\"v\""}) {
    EXPECT_TRUE(Contains(saved, kept)) << kept << " missing from\n" << saved;
  }

  auto again = Reloaded(*doc);
  EXPECT_EQ(Count(*again, u"//comment()"), 2);
  EXPECT_EQ(Count(*again, u"/processing-instruction('game-tool')"), 1);
  // Data, Maker, Escaped, Mixed and p:Ns; "*" counts the last although it lies in a namespace.
  EXPECT_EQ(Count(*again, u"/Property/*"), 5);
  EXPECT_EQ(TextOf(*again, u"/Property/@note"), u"a \"b\" <c>");
  EXPECT_EQ(TextOf(*again, u"/Property/Data"), u"<raw> & data");
  EXPECT_EQ(TextOf(*again, u"/Property/Maker"), u"Vanto & Co");
  EXPECT_EQ(TextOf(*again, u"/Property/Escaped"), u"1 < 2 & 3");
  EXPECT_EQ(TextOf(*again, u"/Property/Mixed"), u"acd");
}

// Only a text that is white space as a whole is dropped: blanks that begin a longer text stay,
// also where a line break follows them (the parser turns CR LF and a lone CR into LF). These
// were cut once the parser split the text at the CR (found by fuzzing against a parse of its
// own).
TEST_F(DomTest, LeadingBlanksBeforeALineBreakStayInTheText) {
  struct Case {
    std::string file;
    std::string_view kept;  // in the saved file, with its CR LF taken as LF
    std::u16string text;    // GetText of the root's first child element, or of the root
  };
  // In the first row the parser turns the CR LF into LF, the saved text keeps its leading blanks,
  // and GetText trims them to "a note". The third row sets such a text beside one that is blank as
  // a whole.
  const Case cases[] = {
      {"<Property><Note>  \r\n  a note</Note></Property>", "<Note>  \n  a note</Note>", u"a note"},
      {"<Property> \rt</Property>", "<Property> \nt</Property>", u"t"},
      // The text after <b/> is white space as a whole: it goes.
      {"<Property><Note>\t\n\r\n x<b/> \r\n</Note></Property>", "<Note>\t\n\n x<b/></Note>", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = LoadBytes(c.file, LoadResult::Loaded);
    std::string saved = Save(*doc);
    // Erases just the CR of each pair, so that a backend that writes CR LF is compared with the
    // same expected text.
    for (std::size_t at; (at = saved.find("\r\n")) != std::string::npos;) saved.erase(at, 1);
    EXPECT_TRUE(Contains(saved, c.kept)) << saved;
    auto again = Reloaded(*doc);
    const NodePtr root = First(*again, u"Property");
    const NodePtr first = root->SelectNodes(u"*")->GetItem(0);
    // The second case has no child element, so first is null and the root's own text is compared.
    EXPECT_EQ((first ? first : root)->GetText(), c.text);
  }
}

// A namespace name may hold an escaped "<" or a tab; written back raw, the one made a file that
// no parser reads and the other came back as a space (found by fuzzing the settings run).
TEST_F(DomTest, NamespaceNameWithMarkupCharactersRoundTrips) {
  auto doc = LoadBytes("<Property xmlns:p=\"urn:a?b=&lt;2&gt;&#9;\"><p:A>x</p:A></Property>",
                       LoadResult::Loaded);
  auto again = Reloaded(*doc);
  // The name is compared by namespace-uri(), as the selection namespaces bind no prefix to it; the
  // \t in the expression is a real tab character.
  EXPECT_EQ(Count(*again, u"/Property/*[namespace-uri()='urn:a?b=<2>\t']"), 1);
}

TEST_F(DomTest, SavingWhatWasSavedGivesTheSameBytes) {
  auto doc = LoadBytes(kRichFile, LoadResult::Loaded);
  // The first save may still rearrange the source, for example its indenting. Its output is the
  // fixed point: loading and saving that again must change nothing, or a file would drift with
  // each save.
  const std::string first = Save(*doc, "first.xml");
  auto again = NewDocument();
  ASSERT_EQ(again->Load(m_folder / "first.xml"), LoadResult::Loaded);
  EXPECT_EQ(Save(*again, "second.xml"), first);
}

TEST_F(DomTest, DeclarationIsWrittenAsLoaded) {
  auto none = LoadBytes("<Property/>", LoadResult::Loaded);
  // A file without a declaration must not gain one on an ordinary save.
  EXPECT_FALSE(Save(*none).starts_with("<?xml"));

  auto standalone =
      LoadBytes("<?xml version=\"1.0\" standalone=\"yes\"?><Property/>", LoadResult::Loaded);
  EXPECT_TRUE(Contains(Save(*standalone), "standalone=\"yes\""));
}

TEST_F(DomTest, NewDocumentIsWrittenAsUtf8) {
  auto doc = NewDocument();
  const NodePtr root = doc->GetDocumentNode()->AppendChild(doc->CreateElement(u"Property"));
  root->PutText(u"日本");
  const std::string saved = Save(*doc);
  EXPECT_TRUE(Contains(saved, "\xE6\x97\xA5\xE6\x9C\xAC")) << saved;
  // Whether a new file starts with a declaration is the backend's choice; the UTF-8 bytes above
  // and the reload below are required of each.
  if (Backend().declaresNewDocuments) {
    EXPECT_TRUE(saved.starts_with("<?xml")) << saved;
  }
  EXPECT_EQ(TextOf(*Reloaded(*doc), u"Property"), u"日本");
}

TEST_F(DomTest, FileThatNamesNoEncodingIsWrittenBackAsUtf8Text) {
  const std::string body = "<Property><Note>日本語</Note><A v=\"属性\"/></Property>";
  struct Case {
    const char* why;
    std::string file;
    std::string_view declaration;  // what the saved file begins with
  };
  // The row with the byte order mark expects the empty string, which is a prefix of anything: what
  // that file begins with is left open.
  const Case cases[] = {
      {"no declaration", body, "<Property>"},
      {"a UTF-8 byte order mark alone", "\xEF\xBB\xBF" + body, ""},
      {"a declaration without an encoding", "<?xml version=\"1.0\"?>\n" + body,
       "<?xml version=\"1.0\"?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto doc = LoadBytes(c.file, LoadResult::Loaded);
    const std::string saved = Save(*doc);
    EXPECT_TRUE(Contains(saved, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")) << "日本語 as UTF-8\n"
                                                                         << saved;
    EXPECT_TRUE(Contains(saved, "\xE5\xB1\x9E\xE6\x80\xA7")) << "属性 as UTF-8\n" << saved;
    // A writer that takes an unnamed encoding for ASCII would write 日本語 as character references.
    // It would load the same, but people could no longer read the text in the file.
    EXPECT_FALSE(Contains(saved, "&#")) << "no character references\n" << saved;
    EXPECT_FALSE(Contains(saved, "encoding=")) << "no encoding named where none was\n" << saved;
    std::string_view start = saved;
    // The mark is optional in the output, so it is taken off before the declaration is compared.
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    EXPECT_TRUE(start.starts_with(c.declaration)) << saved;
    auto again = Reloaded(*doc);
    EXPECT_EQ(TextOf(*again, u"/Property/Note"), u"日本語");
    EXPECT_EQ(TextOf(*again, u"/Property/A/@v"), u"属性");
  }
}

// --- Reading a written file back -------------------------------------------------------------

TEST_F(DomTest, ReadBackFindsTheFirstElementOfEachNameAndItsText) {
  WriteBytes(m_folder / "secret.txt", "TOPSECRET-7f3a");
  // The same content with and without a DTD: a reader of the written file may take another
  // way where there are no entities to resolve.
  const auto file = [](bool dtd) {
    // Each name occurs again where a careless lookup would find it: in a namespace before the real
    // G, as a second Name, deeper under Deep, and in a later G. S is empty unless the external
    // entity was followed.
    return std::string("<?xml version=\"1.0\"?>\n") +
           (dtd ? "<!DOCTYPE Property [<!ENTITY vendor \"Vanto\">"
                  "<!ENTITY secret SYSTEM \"secret.txt\">]>\n"
                : "") +
           "<Property><x:G xmlns:x=\"urn:x\"><Name>in a namespace</Name></x:G>"
           "<G><Name>  first\n</Name><Name>second</Name><Deep><Name>deep</Name></Deep></G>"
           "<G><Name>later G</Name></G><E>" +
           (dtd ? "&vendor;" : "Vanto") + " and<![CDATA[ & co ]]></E><S>" +
           (dtd ? "&secret;" : "") +
           "</S><W><T>a<i/> <!--c--> <i/>b<i/> </T></W>"
           "<P xml:space=\"preserve\"><T> a <i/> </T><Q xml:space=\"default\"><T> </T></Q></P>"
           "<Empty/></Property>\n";
  };
  struct Case {
    const char* why;
    std::vector<ExpectedText> expected;
    bool readsBack;
  };
  // Rows marked false must not read back. "Missing" expects an empty text and still fails, because
  // an absent element is not an empty one; Property/Empty shows the opposite. The entity row
  // expects exactly what a reader would find had it opened the outside file.
  const Case cases[] = {
      {"the first of each name, trimmed", {{u"Property/G/Name", u"first"}}, true},
      {"a later element does not count", {{u"Property/G/Name", u"second"}}, false},
      {"nor one below a later parent", {{u"Property/G/Name", u"later G"}}, false},
      {"nested paths", {{u"Property/G/Deep/Name", u"deep"}}, true},
      {"several at once", {{u"Property/G/Name", u"first"}, {u"Property/Empty", u""}}, true},
      {"entities and CDATA as GetText joins them", {{u"Property/E", u"Vanto and & co "}}, true},
      {"no external entity is read", {{u"Property/S", u"TOPSECRET-7f3a"}}, false},
      {"a missing element", {{u"Property/G/Missing", u""}}, false},
      {"another root", {{u"Other/G/Name", u"first"}}, false},
  };
  for (const bool dtd : {true, false}) {
    SCOPED_TRACE(dtd ? "with a DTD" : "without a DTD");
    WriteBytes(m_folder / "written.xml", file(dtd));
    const OpenTestFile written(m_folder / "written.xml");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      std::u16string reason;
      // A new, empty document makes the call, so what is found has to come from the open file and
      // not from a tree in memory.
      EXPECT_EQ(ReadsBack(*NewDocument(), written.Get(), c.expected, reason), c.readsBack);
      EXPECT_EQ(reason.empty(), c.readsBack) << "a reason exactly when it does not read back";
    }
    // White space alone between the nodes of an element, with and without xml:space: the text
    // that the read-back expects is the text that Load and GetText give.
    auto loaded = LoadBytes(file(dtd), LoadResult::Loaded);
    // Nothing is spelled out as expected text for these: the loaded document's GetText is the
    // measure, so the two ways of reading must share one white space rule.
    const std::pair<const char*, const char16_t*> paths[] = {
        {"white space alone", u"Property/W/T"},
        {"under xml:space=\"preserve\"", u"Property/P/T"},
        {"where xml:space=\"default\" ends it", u"Property/P/Q/T"}};
    for (const auto& [why, path] : paths) {
      SCOPED_TRACE(why);
      std::u16string reason;
      EXPECT_TRUE(
          ReadsBack(*NewDocument(), written.Get(), {{path, TextOf(*loaded, path)}}, reason));
    }
  }
}

TEST_F(DomTest, ReadBackRefusesAFileThatDoesNotParse) {
  // A converter that fails part way (iconv's, under this label, where a piece of the file ends
  // inside a character) must not pass for the end of the file, with or without a DTD.
  std::string failingConverter = "<?xml version=\"1.0\" encoding=\"UTF8-\"?>\n";
  std::string body = "<Property><A>x</A>\n";
  // Each line takes 17 bytes, 17,000 in all, so a reader that takes a few thousand bytes at a time
  // needs several pieces.
  for (int i = 0; i < 1000; ++i) body += "<E>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</E>\n";
  body += "</Property>\n";
  // In the first file A is complete and its text is right, but the root is never closed. A reader
  // that stops as soon as it has found everything it looks for would accept it.
  for (const std::string& file :
       {std::string("<Property><A>x</A>"), std::string("<Property><A>x</B></Property>"),
        std::string(), failingConverter + body,
        failingConverter + "<!DOCTYPE Property>\n" + body}) {
    WriteBytes(m_folder / "written.xml", file);
    const OpenTestFile written(m_folder / "written.xml");
    std::u16string reason;
    EXPECT_FALSE(ReadsBack(*NewDocument(), written.Get(), {{u"Property/A", u"x"}}, reason))
        << file.substr(0, 80);
    EXPECT_FALSE(reason.empty());
  }
}

TEST_F(DomTest, SaveIntoAnOpenFileReplacesAllOfItAndReadsBack) {
  auto doc = LoadBytes("<Property><A>日本語</A></Property>", LoadResult::Loaded);
  WriteBytes(m_folder / "held.xml", std::string(4096, 'x'));  // longer than the document
  {
    const OpenTestFile held(m_folder / "held.xml");
    for (const SaveEncoding encoding : {SaveEncoding::AsLoaded, SaveEncoding::Utf8}) {
      // The second round writes through the same handle after a save and a read, so saving has to
      // start from the beginning and not append.
      doc->SaveTo(held.Get(), encoding);
      std::u16string reason;
      EXPECT_TRUE(ReadsBack(*doc, held.Get(), {{u"Property/A", u"日本語"}}, reason));
      EXPECT_EQ(reason, std::u16string());
    }
  }
  const std::string saved = ReadBytes(m_folder / "held.xml");
  EXPECT_FALSE(Contains(saved, "xxx")) << "cut off where the document ends";
  // The last save asked for Utf8, which names the encoding in a declaration although the loaded
  // file had none.
  EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << saved;
}

#ifndef _WIN32
// A system call on the file that fails is the file system's verdict, not the encoding's: no
// other encoding would fare better, so it is told apart from the DOM's own failures (Win32's
// file calls are the MSXML backend's stream's, checked beside it).
TEST_F(DomTest, FailingSystemCallOnTheFileRaisesAnIoError) {
  // With é in the file the two encodings differ in their bytes, E9 against C3 A9, so both ways of
  // writing are really taken.
  auto doc = LoadBytes(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Property><A>caf\xE9</A>"
      "</Property>",
      LoadResult::Loaded);
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  struct Case {
    const char* why;
    int fd;
  };
  const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_GE(null, 0);
  // Each descriptor gets one step further: /dev/full refuses the written bytes for lack of space,
  // a pipe cannot be positioned, and /dev/null swallows the bytes but has no length to cut.
  const Case cases[] = {
      {"write: a full disk", full},
      {"seek: a pipe", ends[1]},
      {"truncate: a device", null},
  };
  for (const Case& c : cases) {
    for (const SaveEncoding encoding : {SaveEncoding::AsLoaded, SaveEncoding::Utf8}) {
      SCOPED_TRACE(c.why);
      const file::OpenFile out{c.fd, {}};
      // The failure must carry the same kind whether the save runs alone or together with its
      // read-back.
      for (const bool readBack : {false, true}) {
        try {
          std::u16string reason;
          if (readBack) {
            SaveAndReadBack(*doc, out, encoding, {{u"Property/A", u"café"}}, reason);
          } else {
            doc->SaveTo(out, encoding);
          }
          // Records the failure without leaving the loop, so the remaining descriptors are still
          // tried and closed at the end.
          ADD_FAILURE() << "the save went through";
        } catch (const CStatusError& e) {
          EXPECT_EQ(e.GetKind(), ErrorKind::Io);
          EXPECT_LT(e.GetStatus(), 0);
          EXPECT_FALSE(e.GetDescription().empty()) << "the system's own text";
        }
      }
    }
  }
  // The test owns these descriptors, so it closes them itself once the last save is done.
  for (int fd : {full, null, ends[0], ends[1]}) ::close(fd);
}
#endif

TEST_F(DomTest, ReadBackOfAPlainFileGivesTheTextsThatTheDocumentGives) {
  // No DTD, CDATA or xml:space: a reader that streams the file may take it, and must find what
  // a document loaded from it finds. The oracle is that document's own GetText.
  const std::string plain =
      "<?xml version=\"1.0\"?>\n<!-- before -->\n<Property>\n"
      "  <A>x &amp; &#x30B2; <!--c--> y &lt;z&gt;</A>\n"
      "  <B> <i/> t <i/> <?pi data?> <i/>u </B>\n"
      "  <C><D>\n    deep\n  </D><D>second</D></C>\n"
      "  <n:N xmlns:n=\"urn:n\">in a namespace</n:N><N>none</N>\n"
      "  <F/>\n  <G>1<!-- a --> <!-- b -->2</G>\n"
      "</Property>\n";
  WriteBytes(m_folder / "plain.xml", plain);
  auto loaded = LoadBytes(plain, LoadResult::Loaded, "loaded.xml");
  const OpenTestFile written(m_folder / "plain.xml");
  // N must skip the n:N before it and give "none". G is "1", a blank between two comments, and
  // "2": the blank is a text of its own and dropped, which leaves "12".
  const std::u16string paths[] = {u"Property/A", u"Property/B", u"Property/C/D", u"Property/N",
                                  u"Property/F", u"Property/G", u"Property"};
  std::vector<ExpectedText> all;
  for (const std::u16string& path : paths) {
    // The paths are plain ASCII, so copying them unit by unit into a narrow string loses nothing.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    const std::u16string text = TextOf(*loaded, path);
    // Collected for one call after the loop, where a streaming reader has to keep track of seven
    // paths at once, some of them inside another.
    all.push_back({path, text});
    std::u16string reason;
    EXPECT_TRUE(ReadsBack(*NewDocument(), written.Get(), {{path, text}}, reason)) << text.size();
    EXPECT_TRUE(reason.empty());
    // The same path with one character too many must fail, which shows that the text is compared
    // and not merely the element found.
    EXPECT_FALSE(ReadsBack(*NewDocument(), written.Get(), {{path, text + u"!"}}, reason));
    EXPECT_FALSE(reason.empty());
  }
  std::u16string reason;
  EXPECT_TRUE(ReadsBack(*NewDocument(), written.Get(), all, reason));
  EXPECT_FALSE(ReadsBack(*NewDocument(), written.Get(), {{u"Property/Missing", u""}}, reason));
  EXPECT_FALSE(ReadsBack(*NewDocument(), written.Get(), {{u"Other", u""}}, reason));
}

// --- What a hostile file must not do ---------------------------------------------------------

TEST_F(DomTest, ExternalEntitiesAndDtdsAreNeverRead) {
  constexpr std::string_view kSecret = "TOPSECRET-7f3a";
  constexpr std::u16string_view kSecretText = u"TOPSECRET-7f3a";
  WriteBytes(m_folder / "secret.txt", kSecret);
  WriteBytes(m_folder / "secret.dtd", "<!ENTITY s \"TOPSECRET-7f3a\">");
  // Three ways to reach outside: a general entity, an external DTD, and a parameter entity that
  // pulls in declarations. The files they name lie right beside the document, so a reader that
  // followed them would succeed.
  const std::vector<std::string> files = {
      "<!DOCTYPE Property [<!ENTITY ext SYSTEM \"secret.txt\">]>"
      "<Property><A>&ext;</A></Property>",
      "<!DOCTYPE Property SYSTEM \"secret.dtd\"><Property><A>&s;</A></Property>",
      "<!DOCTYPE Property [<!ENTITY % p SYSTEM \"secret.dtd\"> %p;]>"
      "<Property><A>&s;</A></Property>",
  };
  for (const auto& file : files) {
    WriteBytes(m_folder / "doc.xml", file);
    auto doc = NewDocument();
    const LoadResult result = doc->Load(m_folder / "doc.xml");
    EXPECT_NE(result, LoadResult::Missing) << file;
    // Refusing the file is a good outcome too; just a file that loads has more to show.
    if (result != LoadResult::Loaded) continue;
    EXPECT_EQ(doc->GetDocumentNode()->GetText().find(kSecretText), std::u16string::npos) << file;
    // The saved bytes are checked as well, because content could be held back from GetText and
    // still be written out.
    EXPECT_FALSE(Contains(Save(*doc), kSecret)) << file;
  }
}

// Ten entities, each ten references to the one before: 10^9 characters if ever expanded.
std::string Laughs() {
  std::string dtd = "<!ENTITY l0 \"lollollollol\">";
  for (int i = 1; i < 10; ++i) {
    // Appended piece by piece: GCC 12 on 32-bit x86 warns (-Wrestrict) on "..." + std::string.
    dtd.append("<!ENTITY l").append(std::to_string(i)).append(" \"");
    // Entity i refers to i - 1 alone, so the chain ends at l0 and has no cycle. &l9; thus stands
    // for 10^9 copies of l0, from a DTD of 522 bytes.
    for (int j = 0; j < 10; ++j) dtd.append("&l").append(std::to_string(i - 1)).append(";");
    dtd += "\">";
  }
  return dtd;
}

// Two levels that a simple ratio check lets through: 200 references to 100 references to 10 KB.
std::string WideLaughs() {
  std::string dtd = "<!ENTITY w0 \"" + std::string(10000, 'w') + "\"><!ENTITY w1 \"";
  for (int j = 0; j < 100; ++j) dtd += "&w0;";
  return dtd + "\">";
}

TEST_F(DomTest, NestedEntityBombStaysBounded) {
  std::string manyWide;
  for (int j = 0; j < 200; ++j) manyWide += "&w1;";
  const std::vector<std::string> files = {
      "<!DOCTYPE Property [" + Laughs() + "]><Property>&l9;</Property>",
      "<!DOCTYPE Property [" + Laughs() +
          "]><Property><DX9GraphicBase><DeviceName>&l9;</DeviceName></DX9GraphicBase></Property>",
      "<!DOCTYPE Property [" + WideLaughs() + "]><Property><DX9GraphicBase><DeviceName>" +
          manyWide + "</DeviceName></DX9GraphicBase></Property>",
  };
  for (const auto& file : files) {
    WriteBytes(m_folder / "doc.xml", file);
    auto doc = NewDocument();
    const LoadResult result = doc->Load(m_folder / "doc.xml");
    EXPECT_NE(result, LoadResult::Missing);
    if (result != LoadResult::Loaded) continue;
    // The limit is tried on the element that holds the references, on the root and on the document
    // node, since a walk from higher up collects the same entities.
    for (const auto* expression : {u"/Property/DX9GraphicBase/DeviceName", u"/Property", u"/"}) {
      auto list = doc->GetDocumentNode()->SelectNodes(expression);
      if (list->GetLength() == 0) continue;
      try {
        const std::u16string text = list->GetItem(0)->GetText();
        // Text outside the references is not part of the backend's limit; it cannot be longer than
        // the file, hence the added size.
        EXPECT_LE(text.size(), Backend().maxEntityText + file.size());
      } catch (const CStatusError& e) {
        EXPECT_LT(e.GetStatus(), 0);
      }
    }
    // Four times the size leaves room for indenting and a declaration, yet is far below even a
    // small part of the expanded text.
    EXPECT_LT(Save(*doc).size(), 4 * file.size()) << "references are written, not expanded";
  }
}

}  // namespace
}  // namespace vanto::xml::test
