// The document object on libxml2 (Document.h): Load and the write into an open file.
#include "Document.h"

#include <fcntl.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "ContentDigest.h"
#include "DocumentArena.h"
#include "LoadPass.h"
#include "Preload.h"
#include "WriteAdjustments.h"
#include "platform/posix/PosixFd.h"
#include "platform/posix/RegularFile.h"
#include "platform/text/Utf.h"
#include "platform/xml/ForeignEncodings.h"

namespace vanto::xml::libxml2 {

namespace {

// No network, no DTD, no entity substitution, no validation, no recovery; errors are kept in the
// context instead of being printed. No XML_PARSE_NOBLANKS: its guess at blank text cut the blanks
// that begin a longer text, and LoadPass alone drops the text that is white space as a whole.
// COMPACT keeps text shorter than two pointers (most attribute values) inside its node instead
// of in a block of its own, which makes a big tree quicker to build and to free. libxml2 warns
// against changing such a tree; the calls that this backend changes text with (xmlNodeSetContent,
// and unlinking, linking and xmlFreeNode of whole nodes) all handle text held in the node, and
// it never merges, appends to or reallocates a node's text itself.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

struct SaveCtxtClose {
  void operator()(xmlSaveCtxt* p) const { xmlSaveClose(p); }
};

// The document that read gives with the load's hooks, or none for a file that does not load;
// every block of it in arena, where there is one, but the dictionary that the parser made.
template <typename Read>
DocPtr Parse(Read read, LoadSeen& seen, DocumentArena* arena, const std::atomic<bool>* stop) {
  ParserPtr parser(xmlNewParserCtxt());
  if (!parser) ThrowOutOfMemory();
  const LoadPass pass(parser.get(), arena, stop);
  const ExternalResourcesRefused refused;
  DocPtr doc;
  {
    const DocumentArena::Scope inArena(arena);
    doc.reset(read(parser.get()));
  }
  // The copy of the last error that libxml2 keeps for the thread may hold text from the
  // arena, which may go before the next error replaces it.
  xmlResetLastError();
  // libxml2 gives no document both for a file that is not well formed and when memory ran
  // out; only the latter is an error, since a file that "does not load" is replaced by the
  // defaults. No document with no error recorded: it failed before reading the input.
  if (pass.RanOutOfMemory() || parser->errNo == XML_ERR_NO_MEMORY ||
      (!doc && parser->errNo == XML_ERR_OK)) {
    ThrowOutOfMemory();
  }
  seen = {pass.SawSpaceAttributes(), pass.SawOddNamespaceNames(), pass.SawConversionFail()};
  if (!doc || !parser->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) return {};
  return doc;
}

// The parser's reads of the file, from offset 0 to the size it had at open and no further (a
// file that grows meanwhile is read as it was), each byte told to the digest once.
struct BoundedReads {
  int fd;
  std::size_t size;
  std::size_t done = 0;
  BytesDigest digest;
  int error = 0;
  bool nul = false;  // a NUL byte was read

  static int Read(void* context, char* buffer, int length) {
    auto* reads = static_cast<BoundedReads*>(context);
    const std::size_t want =
        std::min(static_cast<std::size_t>(std::max(length, 0)), reads->size - reads->done);
    if (want == 0) return 0;
    ssize_t n = 0;
    do {
      n = ::pread(reads->fd, buffer, want, static_cast<off_t>(reads->done));
    } while (n < 0 && (errno == EINTR || errno == EAGAIN));
    if (n < 0) {
      reads->error = errno;
      return -1;
    }
    reads->digest.Add(buffer, static_cast<std::size_t>(n));
    if (!reads->nul) reads->nul = std::memchr(buffer, 0, static_cast<std::size_t>(n)) != nullptr;
    reads->done += static_cast<std::size_t>(n);
    if (n == 0) reads->size = reads->done;  // shorter now than at open
    return static_cast<int>(n);
  }

  // Reads what the parser left (it stops at the first error), so that the digest covers the
  // whole file: an unchanged file that does not load must be known as unchanged at OK. False
  // when reading fails.
  bool Drain() {
    std::vector<char> rest(std::size_t{1} << 16);
    while (done < size) {
      const int n = Read(this, rest.data(), static_cast<int>(rest.size()));
      if (n < 0) return false;
      if (n == 0) break;
    }
    return true;
  }
};

}  // namespace

void LibXml2Document::PutAsync(bool async) {
  if (async) throw CStatusError(kInvalidArg, u"This DOM loads synchronously only.");
}
void LibXml2Document::PutValidateOnParse(bool validate) {
  if (validate) throw CStatusError(kInvalidArg, u"This DOM does not validate.");
}
void LibXml2Document::PutResolveExternals(bool resolve) {
  if (resolve) throw CStatusError(kInvalidArg, u"This DOM never reads external resources.");
}

void LibXml2Document::SetProperty(const std::u16string& name, const std::u16string& value) {
  if (name == u"SelectionLanguage") {
    if (value != u"XPath") throw CStatusError(kInvalidArg, u"Only XPath selections are known.");
  } else if (name == u"SelectionNamespaces") {
    m_selection->namespaces = ParseSelectionNamespaces(text::Utf16ToUtf8(value));
  } else {
    throw CStatusError(kInvalidArg, u"Unknown property: " + name);
  }
}

ParsedFile ParseOpened(int fd, std::size_t size, const std::filesystem::path& name,
                       const ParseAhead* ahead) {
  InitLibXml2();
  ParsedFile parsed;
  unsigned char start[2] = {};
  const bool utf16Mark =
      size >= 2 && ::pread(fd, start, sizeof start, 0) == 2 &&
      ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF));
  // A tree takes up to about fifteen times its file's bytes (many small elements with attributes).
  const std::size_t expected = size * 16;
  const std::atomic<bool>* stop = ahead != nullptr ? ahead->stop : nullptr;
  if (!PlainMode()) parsed.arena = DocumentArena::Make(expected);
  if (ahead != nullptr) {
    // No arena where the build has them: memory is short, and the Load will parse the file.
    if (!parsed.arena && DocumentArena::InThisBuild()) return parsed;
    if (parsed.arena) parsed.arena->RefuseLargeBlocks(true);
  }
  BoundedReads reads{fd, size, 0, {}, 0, false};
  std::optional<DocumentArena::Prefault> prefault(parsed.arena.get());
  DocPtr doc = Parse(
      [&](xmlParserCtxtPtr parser) {
        return xmlCtxtReadIO(parser, BoundedReads::Read, nullptr, &reads, name.c_str(), nullptr,
                             kParseOptions);
      },
      parsed.seen, parsed.arena.get(), stop);
  prefault.reset();
  if (stop != nullptr && stop->load()) return parsed;
  if (!reads.Drain()) return parsed;
  parsed.bytes = reads.digest.Result();
  parsed.read = true;
  // Some converters fail where a read of the file ends inside a character; what they convert
  // whole is read from a copy of the file, as before there was a reading in pieces. Not ahead
  // of the Load: the copy is as large as the file.
  if (!doc && parsed.seen.conversionFailed) {
    if (ahead != nullptr) {
      parsed.read = false;  // the Load parses it again
      return parsed;
    }
    std::string bytes;
    if (posix::ReadUpTo(fd, size, bytes) != 0) return parsed;
    if (!PlainMode()) parsed.arena = DocumentArena::Make(expected);
    doc = Parse(
        [&](xmlParserCtxtPtr parser) {
          return xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()),
                                   name.c_str(), nullptr, kParseOptions);
        },
        parsed.seen, parsed.arena.get(), nullptr);
  }
  if (!doc) return parsed;
  if (parsed.arena) parsed.arena->RefuseLargeBlocks(false);  // later changes may need them

  // Saved back as it came: libxml2 leaves standalone at -1 when there was no declaration, and
  // names no encoding for a UTF-16 file that has only its byte order mark.
  parsed.declaration = doc->standalone != -1;
  if (doc->encoding != nullptr) {
    parsed.encoding = C(doc->encoding);
  } else if (utf16Mark) {
    parsed.encoding = "UTF-16";
  }
  // The same tree either way; the game under Wine could not read the file as it is. A NUL byte
  // in a file of single or multi-byte text ends what libxml2 reads, as it ends what the game's
  // DOM reads; in UTF-16 text NUL bytes are part of the characters.
  const bool wide = utf16Mark || parsed.encoding.rfind("UTF-16", 0) == 0 ||
                    parsed.encoding.rfind("utf-16", 0) == 0;
  parsed.result = ForeignCodePage(parsed.encoding) ? LoadResult::LoadedForeignEncoding
                  : reads.nul && !wide             ? LoadResult::LoadedCutAtNul
                                                   : LoadResult::Loaded;
  parsed.doc = std::move(doc);
  return parsed;
}

ParsedFile ParseFile(const std::filesystem::path& file) {
  posix::RegularFile opened = posix::OpenRegular(file);
  switch (opened.kind) {
    case posix::RegularFile::Kind::Missing: {
      ParsedFile missing;
      missing.result = LoadResult::Missing;
      missing.read = true;
      return missing;
    }
    case posix::RegularFile::Kind::NotRegular:
      throw posix::NotRegularError();
    case posix::RegularFile::Kind::Failed:
      return {};  // unreadable: does not load
    case posix::RegularFile::Kind::Regular:
      break;
  }
  return ParseOpened(opened.fd.Get(), opened.size, file);
}

LoadResult LibXml2Document::Load(const std::filesystem::path& file) {
  Reset();
  // The program's start may have read the file already.
  std::optional<ParsedFile> preloaded = TakePreloaded(file);
  ParsedFile parsed = preloaded ? std::move(*preloaded) : ParseFile(file);
  m_loadedBytes = parsed.bytes;
  if (!parsed.doc) return parsed.result;
  m_declaration = parsed.declaration;
  m_encoding = std::move(parsed.encoding);
  m_owner = std::make_shared<Owner>(std::move(parsed.doc), m_selection, parsed.seen,
                                    std::move(parsed.arena));
  return parsed.result;
}

const char* LibXml2Document::EncodingWritten(SaveEncoding encoding) const {
  // A file that named no encoding is UTF-8, and is written as UTF-8 text under the declaration
  // it had (if any), which then is ours.
  return encoding == SaveEncoding::AsLoaded && !m_encoding.empty() ? m_encoding.c_str() : "UTF-8";
}

void LibXml2Document::Write(const file::OpenFile& file, SaveEncoding encoding,
                            WrittenSoFar* progress) {
  InitLibXml2();
  FdSink sink;
  sink.fd = static_cast<int>(file.handle);
  sink.progress = progress;
  sink.pending.reserve(kSinkPiece + (8u << 10));
  if (::lseek(sink.fd, 0, SEEK_SET) < 0) ThrowIo(errno);
  const bool asLoaded = encoding == SaveEncoding::AsLoaded;
  const bool unnamedUtf8 = asLoaded && m_encoding.empty();
  const char* written = EncodingWritten(encoding);
  m_mayLoseCharacters = !HoldsEveryCharacter(written);
  int options = XML_SAVE_FORMAT;
  if (unnamedUtf8 || (asLoaded && !m_declaration)) options |= XML_SAVE_NO_DECL;
  if (unnamedUtf8 && m_declaration) {
    const std::string declaration = DeclarationWithoutEncoding(m_owner->Doc());
    if (WriteToSink(&sink, declaration.data(), static_cast<int>(declaration.size())) < 0) {
      ThrowIo(sink.error);
    }
  }
  long bytes = -1;
  int closed = -1;
  {
    std::optional<PreserveMarkers> markers;
    if (m_owner->HasSpaceAttributes()) markers.emplace(m_owner->Doc());
    std::optional<EscapedNamespaceNames> escapedNames;
    if (m_owner->HasOddNamespaceNames()) escapedNames.emplace(m_owner->Doc());
    xmlResetLastError();
    std::unique_ptr<xmlSaveCtxt, SaveCtxtClose> save(
        xmlSaveToIO(WriteToSink, nullptr, &sink, written, options));
    if (!save) {
      // No context: an encoding without a converter says so; anything else is memory.
      const xmlError* error = xmlGetLastError();
      if (error == nullptr || error->code != XML_SAVE_UNKNOWN_ENCODING) ThrowOutOfMemory();
      throw CStatusError(kFail, MessageOf(error, u"The encoding cannot be written."));
    }
    bytes = xmlSaveDoc(save.get(), m_owner->Doc());
    closed = xmlSaveClose(save.release());
  }
  // A write that failed is the file system's verdict, whatever the serialiser made of it.
  if (sink.error != 0) ThrowIo(sink.error);
  if (bytes < 0 || closed < 0) {
    // A failure that libxml2 does not explain is memory, as everywhere in libxml2.
    const xmlError* error = xmlGetLastError();
    if (error == nullptr || error->code == XML_ERR_NO_MEMORY) ThrowOutOfMemory();
    throw CStatusError(kFail, MessageOf(error, u"The document cannot be written."));
  }
  if (!FlushSink(sink)) ThrowIo(sink.error);
  // Whatever an earlier, longer write left after the document goes.
  const off_t end = ::lseek(sink.fd, 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(sink.fd, end) != 0) ThrowIo(errno);
}

void LibXml2Document::SaveTo(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowIo(errno);
  try {
    SaveTo(file::OpenFile{fd, file}, SaveEncoding::AsLoaded);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) ThrowIo(errno);
}

NodePtr LibXml2Document::GetDocumentNode() {
  return std::make_shared<LibXml2Node>(m_owner, reinterpret_cast<xmlNodePtr>(m_owner->Doc()));
}

NodePtr LibXml2Document::CreateElement(const std::u16string& name) {
  const std::string utf8 = text::Utf16ToUtf8(name);
  if (xmlValidateName(X(utf8), 0) != 0) {
    throw CStatusError(kFail, u"Not a valid element name: " + name);
  }
  const DocumentArena::Scope inArena(m_owner->Arena());
  std::unique_ptr<xmlNode, NodeFree> element(
      xmlNewDocNode(m_owner->Doc(), nullptr, X(utf8), nullptr));
  if (!element) ThrowOutOfMemory();
  m_owner->KeepDetached(element.get());
  return std::make_shared<LibXml2Node>(m_owner, element.release());
}

void LibXml2Document::Reset() {
  DocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) ThrowOutOfMemory();
  m_owner = std::make_shared<Owner>(std::move(doc), m_selection);
  m_declaration = true;
  m_encoding = "UTF-8";
  m_loadedBytes.reset();
}

std::optional<std::uint64_t> LibXml2Document::WrittenDigest() const {
  if (!m_mayLoseCharacters) return std::nullopt;
  ContentDigest digest;
  digest.Tree(reinterpret_cast<xmlNodePtr>(m_owner->Doc()));
  return digest.Value();
}

}  // namespace vanto::xml::libxml2
