// The XML DOM that the settings document needs: a document, its nodes and node lists, reached
// through counted references (std::shared_ptr; an empty pointer means "none").
// Backends: libxml2/ (Linux) and msxml/ (MSXML 3.0 through COM on Windows).
//
// Every failing DOM call throws vanto::CStatusError with the status code and the DOM's own
// description. Names, expressions and texts are UTF-16.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusError.h"
#include "platform/file/BytesDigest.h"
#include "platform/file/OpenFile.h"

namespace vanto::xml {

class Node;
class NodeList;
using NodePtr = std::shared_ptr<Node>;
using NodeListPtr = std::shared_ptr<NodeList>;

class Node {
 public:
  virtual ~Node() = default;
  // XPath 1.0 selection with this node as context (selectNodes). A bare name selects this node's
  // child elements of that name in no namespace, in document order, in one pass over the
  // children. Never null: no match gives an empty list.
  virtual NodeListPtr SelectNodes(const std::u16string& expression) = 0;
  // Makes child this node's last child and returns it (appendChild). Fails when this is the
  // document node and it already has a root element.
  virtual NodePtr AppendChild(const NodePtr& child) = 0;
  // The text inside this node, joined in document order, leading and trailing white space
  // trimmed (get_text with white space not preserved).
  virtual std::u16string GetText() = 0;
  // Replaces this node's whole content with one text (put_text).
  virtual void PutText(const std::u16string& text) = 0;
};

class NodeList {
 public:
  virtual ~NodeList() = default;
  virtual long GetLength() = 0;
  // The node at index, or null past the end.
  virtual NodePtr GetItem(long index) = 0;
};

// How a load ended. Missing and Malformed both leave the document empty.
enum class LoadResult {
  Loaded,
  // Loaded, from an encoding that the game's DOM under Wine cannot read (ForeignEncodings.h): the
  // document holds the file's content, and a save must write it as UTF-8.
  LoadedForeignEncoding,
  // Loaded up to a NUL byte after the root element, which no XML text holds: what came after it
  // is not in the document, as the game's DOM under Wine leaves it out too. A save must keep the
  // original beside the file.
  LoadedCutAtNul,
  Missing,
  Malformed,
};

// How a save writes the document: in the loaded document's encoding and declaration (UTF-8 for
// a new document, or one that names no encoding), or as UTF-8 under a declaration saying so.
enum class SaveEncoding { AsLoaded, Utf8 };

class Document {
 public:
  virtual ~Document() = default;

  // Load options, set before Load (put_async, put_validateOnParse, put_resolveExternals).
  virtual void PutAsync(bool async) = 0;
  virtual void PutValidateOnParse(bool validate) = 0;
  virtual void PutResolveExternals(bool resolve) = 0;
  // Selection properties (setProperty): "SelectionLanguage" ("XPath") and "SelectionNamespaces"
  // (space-separated xmlns:prefix='uri' declarations).
  virtual void SetProperty(const std::u16string& name, const std::u16string& value) = 0;

  // Reads and parses the file synchronously. No network access, no external entity or DTD read,
  // entity expansion bounded; white-space-only text between elements is dropped (kept under
  // xml:space="preserve"). A file that is missing, unreadable or not well formed gives an empty
  // document and no exception. Memory running out raises E_OUTOFMEMORY (never Malformed, which
  // would cost the player the file).
  virtual LoadResult Load(const std::filesystem::path& file) = 0;
  // What the last Load read: the fingerprint of the file's bytes as that Load saw them (whether
  // they loaded or not), or none when there was no file. The file is opened once, so that a FIFO
  // or a device cannot make it wait, and read no further than its size at open; a file that is
  // no regular file (nor a link to one) raises ErrorKind::NotRegularFile.
  virtual std::optional<file::Fingerprint> LoadedBytes() const = 0;

  // Writes the whole tree into the open file from its start, and cuts the file off where the
  // document ends; the file stays open, and flushing and replacing are the caller's. Text is
  // written as characters wherever the encoding holds them, never as character references.
  // A failing system call on the file (write, flush, seek, truncate) raises ErrorKind::Io with
  // the system's text; a document that the encoding cannot write raises ErrorKind::Dom.
  virtual void SaveTo(const file::OpenFile& file, SaveEncoding encoding) = 0;
  // The same, as loaded, into the file of that name, created or truncated.
  virtual void SaveTo(const std::filesystem::path& file) = 0;

  // The document node, usable as a selection and append context.
  virtual NodePtr GetDocumentNode() = 0;
  // A new element in no namespace, belonging to the document and not yet in the tree.
  virtual NodePtr CreateElement(const std::u16string& name) = 0;
};

// An element whose text a read-back checks: the slash-separated names from the root element
// down (each the first child element of that name, in no namespace), and the text that GetText
// gives for it.
struct ExpectedText {
  std::u16string path;
  std::u16string text;
};

// Reads the file that written last saved back from its start, streaming where the DOM can (no
// second tree of a big file), with Load's guarantees (no network, no external entity or DTD,
// entities bounded): true when it is well formed and every expected element is there with its
// text, and, where the file's encoding can lose characters, the content is written's. Otherwise
// false, with reason saying why in words.
bool ReadsBack(Document& written, const file::OpenFile& file,
               const std::vector<ExpectedText>& expected, std::u16string& reason);

// SaveTo, then ReadsBack: the same errors and the same verdict. A DOM may read the file back
// while it writes it.
bool SaveAndReadBack(Document& written, const file::OpenFile& file, SaveEncoding encoding,
                     const std::vector<ExpectedText>& expected, std::u16string& reason);

// Begins loading file while the caller goes on, where the backend can (a thread of its own on
// libxml2; nothing on MSXML), so that the next document to Load that same file takes the tree
// if the file has not changed meanwhile, instead of parsing it then. It only reads the file.
void PreloadDocument(const std::filesystem::path& file);

// Creates an empty document (CoCreateInstance of DOMDocument30 + OleRun + QueryInterface on
// Windows). Returns null and sets status when the XML component is not available.
std::unique_ptr<Document> CreateDocument(Status& status);
// The system's own text for a status that CreateDocument gave, for telling the user why.
std::u16string DescribeCreationFailure(Status status);

// Keeps the DOM's per-thread runtime (COM's apartment on Windows) alive for its lifetime:
// CoInitialize on construction, CoUninitialize on destruction. A no-op where none is needed.
class RuntimeScope {
 public:
  RuntimeScope();
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
};

}  // namespace vanto::xml
