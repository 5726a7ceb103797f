// Unit-test helpers: a fresh current folder per test (the settings file is always
// "VantoConfig.xml" of the current folder), file bytes, and a look at a saved file through the
// real DOM.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/xml/Dom.h"

namespace vanto::test {

inline constexpr const char* kSettings = "VantoConfig.xml";
inline constexpr const char* kBackup = "VantoConfig.xml.bak";

// Makes a new folder under the temporary folder the current one, and goes back on destruction.
class CurrentFolder {
 public:
  CurrentFolder() : m_previous(std::filesystem::current_path()) {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      auto candidate = base / ("vanto-unit-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) m_path = candidate;
    }
    if (m_path.empty()) throw std::runtime_error("no temporary folder could be made");
    std::filesystem::current_path(m_path);
  }
  ~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

  // The names in the folder, to show that nothing was left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file as the real DOM reads it, for XPath checks (prefix x is urn:x).
class LoadedFile {
 public:
  explicit LoadedFile(const std::filesystem::path& file) {
    Status status = kFail;
    m_doc = xml::CreateDocument(status);
    if (!m_doc) throw std::runtime_error("no DOM document");
    m_doc->SetProperty(u"SelectionLanguage", u"XPath");
    m_doc->SetProperty(u"SelectionNamespaces", u"xmlns:x='urn:x'");
    m_result = m_doc->Load(file);
  }

  xml::LoadResult Result() const { return m_result; }
  long Count(const std::u16string& xpath) const {
    return m_doc->GetDocumentNode()->SelectNodes(xpath)->GetLength();
  }
  // The text of the first node selected; fails the test when there is none.
  std::u16string Text(const std::u16string& xpath) const {
    auto node = m_doc->GetDocumentNode()->SelectNodes(xpath)->GetItem(0);
    if (!node) {
      ADD_FAILURE() << "nothing at the path";
      return u"<none>";
    }
    return node->GetText();
  }

 private:
  std::unique_ptr<xml::Document> m_doc;
  xml::LoadResult m_result = xml::LoadResult::Missing;
};

}  // namespace vanto::test
