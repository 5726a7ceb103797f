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
};

// A digest of bytes as they are read, to tell whether a file still holds what was parsed: not
// proof against anyone who wants a match, only against a change made meanwhile.
class BytesDigest {
 public:
  void Add(const void* bytes, std::size_t size);
  // Of all the bytes added, however they were split between the calls.
  std::uint64_t Value() const;

 private:
  static constexpr std::size_t kBlock = 32;  // four lanes of eight bytes, mixed side by side
  void Mix(const unsigned char* block);

  std::array<std::uint64_t, 4> m_lanes{0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu,
                                       0x165667B19E3779F9u, 0x27D4EB2F165667C5u};
  std::array<unsigned char, kBlock> m_pending{};
  std::size_t m_pendingSize = 0;
  std::uint64_t m_size = 0;
};

// A parse ahead of the Load that will take it (Preload.h). It asks malloc for no block too
// large for the document's arena, and parses nothing where no arena could be had: while the
// program starts, the window system cannot report memory running out, so a file that needs so
// much is parsed at its Load, as before there was a parse ahead. A sanitizer build parses
// ahead in an arena too, which tells the sanitizer what of it is live.
struct ParseAhead {
  const std::atomic<bool>* stop;  // when set, the parse ends early: its result is of no use
  BytesDigest* digest;            // takes the bytes read for the tree
};

// Parses file as Load does, or ahead of it. Memory running out raises it.
ParsedFile ParseFile(const std::filesystem::path& file, const ParseAhead* ahead = nullptr);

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
