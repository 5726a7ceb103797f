#include "settings/SettingsFile.h"

#include <cstring>
#include <string_view>

#include "adapters/AdapterList.h"
#include "platform/file/SafeSave.h"
#include "platform/text/NarrowText.h"
#include "settings/SavePolicy.h"
#include "settings/TextConversions.h"

namespace vanto {

namespace {

constexpr char16_t kRootName[] = u"Property";
constexpr char16_t kFormatPath[] = u"DX9GraphicBase/DeviceMode/Format";
constexpr char16_t kAdapterPath[] = u"DX9GraphicBase/DeviceName";
constexpr char16_t kUseYUVPath[] = u"DX9DirectShow/DX9DSMovieTexture/UseYUV";

constexpr std::int32_t kFormatX8R8G8B8 = 22;  // format list entry 0
constexpr std::int32_t kFormatR5G6B5 = 23;    // format list entry 1

// The width of an adapter description: 511 bytes of text and the terminator.
constexpr std::size_t kDescriptionBytes = 512;

}  // namespace

CSettingsFile::CSettingsFile(CAdapterList* pAdapters) : m_pAdapters(pAdapters) {}

CSettingsFile::~CSettingsFile() {
  m_pDoc.reset();  // the document goes before the runtime scope closes
}

void CSettingsFile::StartReading() { xml::PreloadDocument(file::GameFileName(kFileName)); }

std::unique_ptr<xml::Document> CSettingsFile::NewDocument(Status& status) {
  auto doc = xml::CreateDocument(status);
  if (!doc) return doc;
  doc->PutAsync(false);
  doc->PutValidateOnParse(false);
  doc->PutResolveExternals(false);
  doc->SetProperty(u"SelectionLanguage", u"XPath");
  doc->SetProperty(u"SelectionNamespaces", u"xmlns:xsl='http://www.w3.org/1999/XSL/Transform'");
  return doc;
}

BOOL CSettingsFile::Open() {
  m_pDoc.reset();
  // No game keeps its settings in the Windows folder, where Wine starts a program whose folder
  // it cannot enter: nothing there is read or written.
  if (file::InWindowsFolder()) throw CStatusError(kInWindowsFolder, {}, ErrorKind::WindowsFolder);
  Status status = kOk;
  m_pDoc = NewDocument(status);
  if (!m_pDoc) {
    m_nCreateStatus = status < 0 ? status : kFail;
    return 0;
  }

  m_file = file::GameFileName(kFileName);
  m_backup = m_file;
  m_backup += ".bak";
  // A save in place that was killed may have torn the file; its old bytes are in the recovery
  // copy, and go back before anything reads the file.
  const settings::Recovery recovery = settings::RestoreInterruptedSave(m_file);
  m_bRestored = recovery.outcome == settings::Recovery::Outcome::Restored;
  m_loadResult = m_pDoc->Load(m_file);
  m_basis = m_pDoc->LoadedBytes();
  if (recovery.outcome == settings::Recovery::Outcome::Foreign) {
    // Another program rewrote the file after the interruption: its file stays. The old bytes
    // are of no more use once that file loads; until then the player may want them.
    if (Loaded()) {
      settings::DropRecovery(m_file);
    } else {
      m_keptRecoveryCopy = recovery.copy;
    }
  }
  m_writtenPaths.clear();
  m_nFormatWritten.reset();
  m_nAdapterWritten.reset();
  m_bUseYUVWritten.reset();
  return Loaded() ? 1 : 0;
}

bool CSettingsFile::IsLoaded(xml::LoadResult result) {
  return result == xml::LoadResult::Loaded || result == xml::LoadResult::LoadedForeignEncoding ||
         result == xml::LoadResult::LoadedCutAtNul;
}

void CSettingsFile::Reload() {
  Status status = kOk;
  std::unique_ptr<xml::Document> doc = NewDocument(status);
  if (!doc) throw CStatusError(status < 0 ? status : kFail, xml::DescribeCreationFailure(status));
  const xml::LoadResult result = doc->Load(m_file);
  if (!IsLoaded(result)) throw CStatusError(kChangedUnreadable, {}, ErrorKind::ChangedUnreadable);
  m_pDoc = std::move(doc);
  m_loadResult = result;
  m_basis = m_pDoc->LoadedBytes();
  m_writtenPaths.clear();
  // The same lookups as the first time, so that the settings land where they would have.
  if (m_nFormatWritten) SetFormatIndex(*m_nFormatWritten);
  if (m_nAdapterWritten) SetAdapterIndex(*m_nAdapterWritten);
  if (m_bUseYUVWritten) SetUseYUV(*m_bUseYUVWritten);
}

BOOL CSettingsFile::Save() {
  if (!m_pDoc) return 0;
  // The file may have changed while the dialog was open (the game, an editor, another copy of
  // this program), and again while the save was under way: each time the settings go into the
  // file as it is then, a few times at most.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    const std::optional<file::Fingerprint> now = file::FingerprintOf(m_file);
    if (!now) {
      m_basis.reset();  // gone: the document as loaded becomes the file again
    } else if (now != m_basis) {
      Reload();
    }

    settings::SaveRequest request;
    request.file = m_file;
    request.backup = m_backup;
    // A file that exists but did not load is the player's own, and so is one in an encoding
    // that the game cannot read: its bytes are kept before the new document replaces it.
    const bool foreign = m_loadResult == xml::LoadResult::LoadedForeignEncoding;
    const bool cut = m_loadResult == xml::LoadResult::LoadedCutAtNul;
    request.keepOldAsBackup = foreign || cut || m_loadResult == xml::LoadResult::Malformed;
    request.asUtf8 = foreign;
    request.expected = WrittenTexts();
    request.basis = m_basis;
    try {
      const bool kept = settings::SaveDocument(*m_pDoc, request);
      if (kept) {
        m_note = foreign ? SaveNote::ConvertedToUtf8
                 : cut   ? SaveNote::KeptCutFile
                         : SaveNote::KeptUnreadableCopy;
      }
      return 1;
    } catch (const CStatusError& e) {
      if (e.GetKind() != ErrorKind::ChangedMeanwhile) throw;
      if (attempt == kAttempts) {
        throw CStatusError(kChangedUnreadable, {}, ErrorKind::ChangedUnreadable);
      }
    }
  }
}

void CSettingsFile::Written(std::u16string_view path) {
  for (const std::u16string_view p : m_writtenPaths) {
    if (p == path) return;
  }
  m_writtenPaths.push_back(path);
}

std::vector<xml::ExpectedText> CSettingsFile::WrittenTexts() {
  std::vector<xml::ExpectedText> texts;
  for (const std::u16string_view path : m_writtenPaths) {
    auto node = FirstSettingNode(std::u16string(path));
    if (!node) continue;
    texts.push_back({std::u16string(kRootName) + u"/" + std::u16string(path), node->GetText()});
  }
  return texts;
}

xml::NodeListPtr CSettingsFile::SelectOrCreate(xml::NodePtr context, const std::u16string& name) {
  if (!context) throw CStatusError(kPointer, {});
  auto list = context->SelectNodes(name);
  if (list && list->GetLength() != 0) return list;

  auto element = m_pDoc->CreateElement(name);
  context->AppendChild(element);
  return context->SelectNodes(name);
}

xml::NodeListPtr CSettingsFile::SelectPath(xml::NodePtr context, const std::u16string& path) {
  xml::NodeListPtr result;
  std::u16string_view rest = path;
  while (!rest.empty()) {
    const auto slash = rest.find(u'/');
    if (slash == std::u16string_view::npos) {
      result = SelectOrCreate(context, std::u16string(rest));
      break;
    }
    const auto segment = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (segment.empty()) continue;
    result = SelectOrCreate(context, std::u16string(segment));
    context = result ? result->GetItem(0) : nullptr;
    if (!context) throw CStatusError(kPointer, {});
  }
  return result;
}

xml::NodeListPtr CSettingsFile::SelectSetting(const std::u16string& path) {
  // Without a document, the reason is why it could not be created.
  if (!m_pDoc) {
    if (m_nCreateStatus < 0) {
      throw CStatusError(m_nCreateStatus, xml::DescribeCreationFailure(m_nCreateStatus));
    }
    throw CStatusError(kPointer, {});
  }
  xml::NodeListPtr roots;
  try {
    roots = SelectOrCreate(m_pDoc->GetDocumentNode(), kRootName);
  } catch (const CStatusError& e) {
    // The only call here that a sound document refuses is appending a second root element:
    // the file's root is something other than Property. Memory running out is not that.
    if (e.GetStatus() == kOutOfMemory) throw;
    throw CStatusError(e.GetStatus(), e.GetDescription(), ErrorKind::WrongRoot);
  }
  auto root = roots ? roots->GetItem(0) : nullptr;
  if (!root) throw CStatusError(kPointer, {});
  return SelectPath(root, path);
}

std::int32_t CSettingsFile::GetNodeInt(xml::NodePtr node, std::int32_t nDefault) {
  if (!node) throw CStatusError(kPointer, {});
  return settings::ParseInt32(node->GetText()).value_or(nDefault);
}

std::int32_t CSettingsFile::GetNodeBool(xml::NodePtr node, std::int32_t bDefault) {
  if (!node) throw CStatusError(kPointer, {});
  const auto value = settings::ParseBool(node->GetText());
  if (!value) return bDefault;
  return *value ? -1 : 0;
}

void CSettingsFile::SetNodeInt(xml::NodePtr node, std::int32_t nValue) {
  if (!node) throw CStatusError(kPointer, {});
  node->PutText(settings::FormatInt32(nValue));
}

void CSettingsFile::SetNodeBool(xml::NodePtr node, std::int32_t bValue) {
  if (!node) throw CStatusError(kPointer, {});
  node->PutText(settings::FormatBool(bValue != 0));
}

xml::NodePtr CSettingsFile::FirstSettingNode(const std::u16string& path) {
  auto list = SelectSetting(path);
  if (!list) throw CStatusError(kPointer, {});
  if (list->GetLength() <= 0) return nullptr;
  return list->GetItem(0);
}

std::int32_t CSettingsFile::GetFormatIndex() {
  auto node = FirstSettingNode(kFormatPath);
  if (!node) return 0;
  return GetNodeInt(std::move(node), kFormatX8R8G8B8) == kFormatR5G6B5 ? 1 : 0;
}

BOOL CSettingsFile::SetFormatIndex(std::int32_t nIndex) {
  const std::int32_t format = nIndex == 1 ? kFormatR5G6B5 : kFormatX8R8G8B8;
  auto node = FirstSettingNode(kFormatPath);
  if (!node) return 0;
  SetNodeInt(std::move(node), format);
  Written(kFormatPath);
  m_nFormatWritten = nIndex;
  return 1;
}

std::int32_t CSettingsFile::GetAdapterIndex() {
  auto node = FirstSettingNode(kAdapterPath);
  if (!node) return 0;
  const std::string held = text::Utf16ToNarrow(node->GetText());
  // Longer than a description can be: it equals none, and cutting it could fake a match.
  if (held.size() >= kDescriptionBytes) return 0;
  for (std::uint32_t i = 0; i < m_pAdapters->GetCount(); ++i) {
    const char* description = m_pAdapters->GetDescription(i);
    if (description != nullptr && std::strcmp(held.c_str(), description) == 0 &&
        held.size() == std::strlen(description)) {
      return static_cast<std::int32_t>(i);
    }
  }
  return 0;
}

BOOL CSettingsFile::SetAdapterIndex(std::int32_t nIndex) {
  if (nIndex < 0) return 0;
  const char* description = m_pAdapters->GetDescription(static_cast<std::uint32_t>(nIndex));
  if (description == nullptr) return 0;
  const std::u16string text = text::NarrowToUtf16(description);
  auto node = FirstSettingNode(kAdapterPath);
  if (!node) return 0;
  node->PutText(text);
  Written(kAdapterPath);
  m_nAdapterWritten = nIndex;
  return 1;
}

std::int32_t CSettingsFile::GetUseYUV() {
  auto node = FirstSettingNode(kUseYUVPath);
  if (!node) return 0;
  return GetNodeBool(std::move(node), 1);
}

BOOL CSettingsFile::SetUseYUV(std::int32_t bUseYUV) {
  auto node = FirstSettingNode(kUseYUVPath);
  if (!node) return 0;
  SetNodeBool(std::move(node), bUseYUV);
  Written(kUseYUVPath);
  m_bUseYUVWritten = bUseYUV;
  return 1;
}

}  // namespace vanto
