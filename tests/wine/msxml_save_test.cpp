// The MSXML backend's save and read-back beyond the shared DOM suite: into a file held in memory
// (the stream of file::ScratchInMemory), a failing system call on the file told apart from the
// DOM's own failures, and a read-back that finds what the settings document finds.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "OpenTestFile.h"
#include "TempFolder.h"
#include "platform/file/SafeSave.h"
#include "platform/xml/Dom.h"

namespace vanto::xml::test {
namespace {

constexpr char16_t kFormat[] = u"Property/DX9GraphicBase/DeviceMode/Format";

class MsxmlSaveTest : public ::testing::Test {
 protected:
  std::unique_ptr<Document> Load(const std::string& bytes) {
    WriteBytes(m_folder / "doc.xml", bytes);
    Status status = kFail;
    auto doc = CreateDocument(status);
    if (!doc) throw std::runtime_error("no DOM document");
    doc->PutAsync(false);
    doc->PutValidateOnParse(false);
    doc->PutResolveExternals(false);
    doc->SetProperty(u"SelectionLanguage", u"XPath");
    EXPECT_EQ(doc->Load(m_folder / "doc.xml"), LoadResult::Loaded);
    return doc;
  }
  static NodePtr FormatIn(Document& doc) {
    return doc.GetDocumentNode()->SelectNodes(kFormat)->GetItem(0);
  }

  TempFolder m_folder;
};

TEST_F(MsxmlSaveTest, DocumentIsWrittenIntoAndReadBackFromAFileInMemory) {
  auto doc = Load(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Property><DX9GraphicBase>"
      "<DeviceMode><Format>22</Format></DeviceMode><Note>" +
      std::string(5000, 'n') + "</Note></DX9GraphicBase></Property>");
  const std::string onDisk = [&] {
    doc->SaveTo(m_folder / "disk.xml");
    return ReadBytes(m_folder / "disk.xml");
  }();
  const auto scratch = file::ScratchInMemory();
  std::u16string reason;
  ASSERT_TRUE(
      SaveAndReadBack(*doc, scratch->File(), SaveEncoding::AsLoaded, {{kFormat, u"22"}}, reason))
      << ::testing::PrintToString(reason);
  EXPECT_EQ(scratch->Bytes(), onDisk);

  // A shorter document written into the same file leaves nothing of the longer one.
  auto small = Load(
      "<Property><DX9GraphicBase><DeviceMode><Format>23</Format></DeviceMode>"
      "</DX9GraphicBase></Property>");
  ASSERT_TRUE(
      SaveAndReadBack(*small, scratch->File(), SaveEncoding::Utf8, {{kFormat, u"23"}}, reason))
      << ::testing::PrintToString(reason);
  const std::string bytes = scratch->Bytes();
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes;
  EXPECT_EQ(bytes.find("nnn"), std::string::npos) << bytes;
  EXPECT_FALSE(ReadsBack(*small, scratch->File(), {{kFormat, u"22"}}, reason));
  EXPECT_NE(reason.find(u"another text"), std::u16string::npos);
}

// The file system's verdict, which no other encoding would change, is not the DOM's.
TEST_F(MsxmlSaveTest, FailingWriteToTheFileRaisesAnIoErrorWithTheSystemsText) {
  auto doc = Load(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Property><A>caf\xE9</A>"
      "</Property>");
  WriteBytes(m_folder / "read-only.xml", "old");
  // A handle that may only read: every write to it fails.
  const HANDLE handle =
      CreateFileW((m_folder / "read-only.xml").c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  for (const SaveEncoding encoding : {SaveEncoding::AsLoaded, SaveEncoding::Utf8}) {
    try {
      doc->SaveTo(file::OpenFile{reinterpret_cast<std::intptr_t>(handle), m_folder / "x"},
                  encoding);
      ADD_FAILURE() << "the save went through";
    } catch (const CStatusError& e) {
      EXPECT_EQ(e.GetKind(), ErrorKind::Io);
      // The system's code for the first call on the handle that failed.
      EXPECT_EQ(HRESULT_FACILITY(e.GetStatus()), FACILITY_WIN32) << std::hex << e.GetStatus();
      EXPECT_FALSE(e.GetDescription().empty()) << "the system's text";
    }
  }
  CloseHandle(handle);
  EXPECT_EQ(ReadBytes(m_folder / "read-only.xml"), "old");
}

// Under XSLPattern, which a document has unless it is told otherwise, a bare name also selects
// an element in a default namespace, and Wine's MSXML gives that one first: the read-back
// compared the text of the wrong Format and refused every save of such a file.
TEST_F(MsxmlSaveTest, ReadBackTakesTheElementInNoNamespaceAsTheLookupsDo) {
  auto doc = Load(
      "<Property><DX9GraphicBase><DeviceMode><Format xmlns=\"urn:x\">22</Format>"
      "<Format>22</Format></DeviceMode></DX9GraphicBase></Property>");
  const NodePtr format = FormatIn(*doc);
  ASSERT_TRUE(format);
  format->PutText(u"23");
  const OpenTestFile out(m_folder / "written.xml");
  std::u16string reason;
  EXPECT_TRUE(SaveAndReadBack(*doc, out.Get(), SaveEncoding::AsLoaded, {{kFormat, u"23"}}, reason))
      << ::testing::PrintToString(reason);
}

}  // namespace
}  // namespace vanto::xml::test
