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

#include "ContentDigest.h"
#include "DocumentArena.h"
#include "LoadPass.h"
#include "Preload.h"
#include "WriteAdjustments.h"
#include "platform/posix/PosixFd.h"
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

bool ReadAll(int fd, std::string& bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > INT_MAX) return false;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The parser's reads of the file, told to the digest of a parse ahead (where there is one).
struct DigestedReads {
  int fd;
  BytesDigest* digest;

  static int Read(void* context, char* buffer, int length) {
    auto* reads = static_cast<DigestedReads*>(context);
    ssize_t n = 0;
    do {
      n = ::read(reads->fd, buffer, static_cast<std::size_t>(std::max(length, 0)));
    } while (n < 0 && errno == EINTR);
    if (n > 0 && reads->digest != nullptr) reads->digest->Add(buffer, static_cast<std::size_t>(n));
    return static_cast<int>(n);
  }
};

}  // namespace

void BytesDigest::Mix(const unsigned char* block) {
  for (std::size_t lane = 0; lane < m_lanes.size(); ++lane) {
    std::uint64_t word = 0;
    std::memcpy(&word, block + 8 * lane, 8);
    std::uint64_t& h = m_lanes[lane];
    h = (h ^ word) * 0x100000001B3u;
    h ^= h >> 29;
  }
}

void BytesDigest::Add(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  m_size += size;
  if (m_pendingSize != 0) {
    const std::size_t taken = std::min(size, kBlock - m_pendingSize);
    std::memcpy(m_pending.data() + m_pendingSize, p, taken);
    m_pendingSize += taken;
    p += taken;
    size -= taken;
    if (m_pendingSize < kBlock) return;
    Mix(m_pending.data());
    m_pendingSize = 0;
  }
  for (; size >= kBlock; p += kBlock, size -= kBlock) Mix(p);
  std::memcpy(m_pending.data(), p, size);
  m_pendingSize = size;
}

std::uint64_t BytesDigest::Value() const {
  BytesDigest last = *this;
  std::array<unsigned char, kBlock> tail{};
  std::memcpy(tail.data(), m_pending.data(), m_pendingSize);
  last.Mix(tail.data());
  std::uint64_t value = m_size;
  for (const std::uint64_t lane : last.m_lanes)
    value = ((value ^ lane) * 0x100000001B3u) ^ (value >> 31);
  return value;
}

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

ParsedFile ParseFile(const std::filesystem::path& file, const ParseAhead* ahead) {
  InitLibXml2();
  ParsedFile parsed;
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    parsed.result = LoadResult::Missing;
    return parsed;
  }

  // Parsed from the file itself, so that no copy of a big file is held beside its tree.
  const posix::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return parsed;
  unsigned char start[2] = {};
  const bool utf16Mark =
      ::pread(fd.Get(), start, sizeof start, 0) == 2 &&
      ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF));
  // A tree takes up to about fifteen times its file's bytes (many small elements with attributes).
  struct stat info {};
  const std::size_t expected = ::fstat(fd.Get(), &info) == 0 && info.st_size > 0
                                   ? static_cast<std::size_t>(info.st_size) * 16
                                   : 0;
  const std::atomic<bool>* stop = ahead != nullptr ? ahead->stop : nullptr;
  BytesDigest* digest = ahead != nullptr ? ahead->digest : nullptr;
  parsed.arena = DocumentArena::Make(expected);
  if (ahead != nullptr) {
    // No arena where the build has them: memory is short, and the Load will parse the file.
    if (!parsed.arena && DocumentArena::InThisBuild()) return parsed;
    if (parsed.arena) parsed.arena->RefuseLargeBlocks(true);
  }
  DigestedReads reads{fd.Get(), digest};
  std::optional<DocumentArena::Prefault> prefault(parsed.arena.get());
  DocPtr doc = Parse(
      [&](xmlParserCtxtPtr parser) {
        return xmlCtxtReadIO(parser, DigestedReads::Read, nullptr, &reads, file.c_str(), nullptr,
                             kParseOptions);
      },
      parsed.seen, parsed.arena.get(), stop);
  prefault.reset();
  // Some converters fail where a read of the file ends inside a character; what they convert
  // whole is read from a copy of the file, as before there was a reading in pieces. Not ahead
  // of the Load: the copy is as large as the file.
  if (!doc && parsed.seen.conversionFailed && ahead == nullptr) {
    std::string bytes;
    if (!ReadAll(fd.Get(), bytes)) return parsed;
    parsed.arena = DocumentArena::Make(expected);
    doc = Parse(
        [&](xmlParserCtxtPtr parser) {
          return xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()),
                                   file.c_str(), nullptr, kParseOptions);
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
  // The same tree either way; the game under Wine could not read the file as it is.
  parsed.result =
      ForeignCodePage(parsed.encoding) ? LoadResult::LoadedForeignEncoding : LoadResult::Loaded;
  parsed.doc = std::move(doc);
  return parsed;
}

LoadResult LibXml2Document::Load(const std::filesystem::path& file) {
  Reset();
  // The program's start may have read the file already.
  std::optional<ParsedFile> preloaded = TakePreloaded(file);
  ParsedFile parsed = preloaded ? std::move(*preloaded) : ParseFile(file);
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
}

std::optional<std::uint64_t> LibXml2Document::WrittenDigest() const {
  if (!m_mayLoseCharacters) return std::nullopt;
  ContentDigest digest;
  digest.Tree(reinterpret_cast<xmlNodePtr>(m_owner->Doc()));
  return digest.Value();
}

}  // namespace vanto::xml::libxml2
