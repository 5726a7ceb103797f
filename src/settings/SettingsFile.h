// CSettingsFile: the game's settings file "VantoConfig.xml" of the current folder, held as an
// XML document for one configuration run, with the lookups along slash-separated element paths
// below the root element Property and the three settings the dialog edits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bool.h"
#include "platform/file/BytesDigest.h"
#include "platform/xml/Dom.h"

namespace vanto {

class CAdapterList;

class CSettingsFile {
 public:
  // Keeps the DOM's thread runtime (COM) alive until destruction. The adapter list is not owned.
  explicit CSettingsFile(CAdapterList* pAdapters);
  ~CSettingsFile();
  CSettingsFile(const CSettingsFile&) = delete;
  CSettingsFile& operator=(const CSettingsFile&) = delete;

  // Begins reading the settings file of the current folder while the program starts, where the
  // DOM can (xml::PreloadDocument), for Open to take if it is still the same file then. Before
  // any other thread of the program's own.
  static void StartReading();
  // Creates the document and loads the file: 1 when it loaded, 0 when it is missing, does not
  // load, or no document could be created. The file is the one the game opens (on Linux the
  // name as Wine finds it, in any case). A file that an interrupted save in place tore is put
  // back from its recovery copy first. Raises on a failing DOM call, for a file that is no
  // regular file (NotRegularFile), and in the Windows folder (WindowsFolder), before anything
  // is read.
  BOOL Open();
  // Writes the settings into the file as it is now (settings/SavePolicy.h): 1 when written, 0
  // with no document. Where another program changed the file since Open, the settings written
  // since Open are applied to the file as that program left it; a file that changed and does
  // not load is left as it is (ChangedUnreadable). The written file replaces the old one only
  // once it reads back with the settings (as UTF-8, if the kept encoding does not give them
  // back). Raises (SaveRefused, RestoreFailed, ChangedUnreadable, WrongRoot) when the file may
  // not or cannot be written, or does not read back.
  BOOL Save();

  // The context's child elements named name, creating one when there is none.
  xml::NodeListPtr SelectOrCreate(xml::NodePtr context, const std::u16string& name);
  // The list for the path's last non-empty name, walking through the first element of each
  // earlier name; null for an empty path or one of slashes alone.
  xml::NodeListPtr SelectPath(xml::NodePtr context, const std::u16string& path);
  // SelectPath below the root element Property, which is created when the document has none.
  xml::NodeListPtr SelectSetting(const std::u16string& path);

  // Typed text of one element; the node is taken by value, as the callee's own reference.
  static std::int32_t GetNodeInt(xml::NodePtr node, std::int32_t nDefault);
  static std::int32_t GetNodeBool(xml::NodePtr node, std::int32_t bDefault);
  static void SetNodeInt(xml::NodePtr node, std::int32_t nValue);
  static void SetNodeBool(xml::NodePtr node, std::int32_t bValue);

  // The three settings, as the dialog's values.
  std::int32_t GetFormatIndex();
  BOOL SetFormatIndex(std::int32_t nIndex);
  std::int32_t GetAdapterIndex();
  BOOL SetAdapterIndex(std::int32_t nIndex);
  std::int32_t GetUseYUV();
  BOOL SetUseYUV(std::int32_t bUseYUV);

  // What a Save did beyond writing the file, for the message after it.
  enum class SaveNote {
    None,
    KeptUnreadableCopy,  // a file that did not load was kept as "VantoConfig.xml.bak"
    ConvertedToUtf8,     // a file the game cannot read was kept as the .bak and saved as UTF-8
    KeptCutFile,         // a file read up to a NUL byte was kept whole as the .bak
  };
  SaveNote GetSaveNote() const { return m_note; }
  bool KeptUnreadableCopy() const { return m_note == SaveNote::KeptUnreadableCopy; }
  // True after an Open that put back the file that an interrupted save had torn.
  bool RestoredInterruptedSave() const { return m_bRestored; }
  // After an Open that found the recovery copy of an interrupted save beside a file that another
  // program rewrote since, and that does not load: where the copy is kept. Empty otherwise.
  const std::filesystem::path& KeptRecoveryCopy() const { return m_keptRecoveryCopy; }

  static constexpr const char* kFileName = "VantoConfig.xml";
  static constexpr const char* kBackupName = "VantoConfig.xml.bak";

 private:
  static bool IsLoaded(xml::LoadResult result);
  bool Loaded() const { return IsLoaded(m_loadResult); }
  // The first node of the setting's lookup, or null when the list has none.
  xml::NodePtr FirstSettingNode(const std::u16string& path);
  // Notes that the setting at path was written, for the read-back of Save.
  void Written(std::u16string_view path);
  // The written settings' elements and their texts, as the saved file must give them back.
  std::vector<xml::ExpectedText> WrittenTexts();

  // A new document with the load options and selection properties of the settings document.
  std::unique_ptr<xml::Document> NewDocument(Status& status);
  // Loads the file as it is now into a new document and writes the settings of this run into
  // it again; raises ChangedUnreadable when it does not load.
  void Reload();

  CAdapterList* m_pAdapters;
  std::filesystem::path m_file = kFileName;      // the settings file as the game finds it
  std::filesystem::path m_backup = kBackupName;  // its name with ".bak"
  // What the file held when the document was loaded; none: there was no file.
  std::optional<file::Fingerprint> m_basis;
  // The dialog's values written since Open, to be written again into a file reloaded at OK.
  std::optional<std::int32_t> m_nFormatWritten, m_nAdapterWritten, m_bUseYUVWritten;
  std::filesystem::path m_keptRecoveryCopy;
  xml::RuntimeScope m_runtime;  // CoInitialize .. CoUninitialize, around the document's life
  std::unique_ptr<xml::Document> m_pDoc;
  xml::LoadResult m_loadResult = xml::LoadResult::Missing;
  Status m_nCreateStatus = kOk;  // why Open could not create the document
  SaveNote m_note = SaveNote::None;
  bool m_bRestored = false;
  std::vector<std::u16string_view> m_writtenPaths;  // of the settings written since Open
};

}  // namespace vanto
