// The document object of Dom.h on libxml2: its load options, Load (the file parsed through its
// descriptor with LoadPass's hooks) and the write of the tree into an open file (FdSink.h, with
// WriteAdjustments.h's scopes). Pairs with Document.cpp; the nodes are Tree.h's, and the save
// that reads the written file back is SaveAndReadBack.cpp.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FdSink.h"
#include "Tree.h"
#include "platform/file/BytesDigest.h"
#include "platform/xml/Dom.h"

namespace vanto::xml::libxml2 {

// A file parsed for a document's Load, ready to become its tree.
struct ParsedFile {
  ParsedFile() = default;
  ParsedFile(ParsedFile&&) = default;
  // The tree goes before the arena that holds it, which member-wise assignment would not do.
  ParsedFile& operator=(ParsedFile&& other) noexcept {
    doc.reset();
    arena = std::move(other.arena);
    doc = std::move(other.doc);
    result = other.result;
    seen = other.seen;
    declaration = other.declaration;
    encoding = std::move(other.encoding);
    bytes = other.bytes;
    read = other.read;
    return *this;
  }
  ~ParsedFile() = default;  // members in reverse: the tree, then its arena
  ParsedFile(const ParsedFile&) = delete;
  ParsedFile& operator=(const ParsedFile&) = delete;

  LoadResult result = LoadResult::Malformed;
  std::unique_ptr<DocumentArena> arena;
  DocPtr doc;  // none: the file is missing or does not load
  LoadSeen seen;
  bool declaration = true;
  std::string encoding;  // empty: none named
  // What the file held: none when there was no file; else the fingerprint of every byte up to
  // its size at open, whether or not they loaded.
  std::optional<file::Fingerprint> bytes;
  bool read = false;  // the file was read to its end (a parse ahead may stop early)
};

using file::BytesDigest;

// A parse ahead of the Load that will take it (Preload.h). It asks malloc for no block too
// large for the document's arena, and parses nothing where no arena could be had: while the
// program starts, the window system cannot report memory running out, so a file that needs so
// much is parsed at its Load, as before there was a parse ahead. A sanitizer build parses
// ahead in an arena too, which tells the sanitizer what of it is live.
struct ParseAhead {
  const std::atomic<bool>* stop;  // when set, the parse ends early: its result is of no use
};

// Parses the regular file open as fd, no further than size, as Load does, or ahead of it; name
// is for libxml2's messages only. Memory running out raises it.
ParsedFile ParseOpened(int fd, std::size_t size, const std::filesystem::path& name,
                       const ParseAhead* ahead = nullptr);
// Opens file so that no FIFO or device can make it wait, and parses it: a file that is no
// regular file raises NotRegularFile.
ParsedFile ParseFile(const std::filesystem::path& file);

class LibXml2Document final : public Document {
 public:
  LibXml2Document() { Reset(); }

  void PutAsync(bool async) override;
  void PutValidateOnParse(bool validate) override;
  void PutResolveExternals(bool resolve) override;
  void SetProperty(const std::u16string& name, const std::u16string& value) override;

  LoadResult Load(const std::filesystem::path& file) override;
  std::optional<file::Fingerprint> LoadedBytes() const override { return m_loadedBytes; }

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
  std::optional<file::Fingerprint> m_loadedBytes;
  bool m_mayLoseCharacters = false;
  bool m_declaration = true;
  std::string m_encoding = "UTF-8";
};

}  // namespace vanto::xml::libxml2
