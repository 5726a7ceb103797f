// The document object of Dom.h on libxml2: its load options, Load (the file parsed through its
// descriptor with LoadPass's hooks) and the write of the tree into an open file (FdSink.h, with
// WriteAdjustments.h's scopes). Pairs with Document.cpp; the nodes are Tree.h's, and the save
// that reads the written file back is SaveAndReadBack.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FdSink.h"
#include "Tree.h"
#include "platform/xml/Dom.h"

namespace vanto::xml::libxml2 {

class LibXml2Document final : public Document {
 public:
  LibXml2Document() { Reset(); }

  void PutAsync(bool async) override;
  void PutValidateOnParse(bool validate) override;
  void PutResolveExternals(bool resolve) override;
  void SetProperty(const std::u16string& name, const std::u16string& value) override;

  LoadResult Load(const std::filesystem::path& file) override;

  void SaveTo(const file::OpenFile& file, SaveEncoding encoding) override {
    Write(file, encoding, nullptr);
  }
  void SaveTo(const std::filesystem::path& file) override;

  NodePtr GetDocumentNode() override;
  NodePtr CreateElement(const std::u16string& name) override;

  // The encoding that a save in that encoding writes.
  const char* EncodingWritten(SaveEncoding encoding) const;
  // SaveTo, telling progress (where given) how far it has got.
  void Write(const file::OpenFile& file, SaveEncoding encoding, WrittenSoFar* progress);
  // The digest that the last file written must give back, where its encoding may lose
  // characters.
  std::optional<std::uint64_t> WrittenDigest() const;

 private:
  // An empty document, written as UTF-8 with a declaration.
  void Reset();

  std::shared_ptr<Selection> m_selection = std::make_shared<Selection>();
  std::shared_ptr<Owner> m_owner;
  bool m_mayLoseCharacters = false;
  bool m_declaration = true;
  std::string m_encoding = "UTF-8";
};

}  // namespace vanto::xml::libxml2
