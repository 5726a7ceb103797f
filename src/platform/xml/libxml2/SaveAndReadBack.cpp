// The entry points of Dom.h on libxml2 beside the document object (Document.h): CreateDocument,
// the read-back of a written file (the streaming reader where it is enough, SaxReadBack.h, else
// the node reader, ReadBack.h), and the save that reads the file back on a thread of its own
// while it is written (FdSink.h's WrittenSoFar between the two).
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "Document.h"
#include "LibXml2Support.h"
#include "ReadBack.h"
#include "SaxReadBack.h"

namespace vanto::xml {

using libxml2::LibXml2Document;

bool ReadsBack(Document& written, const file::OpenFile& file,
               const std::vector<ExpectedText>& expected, std::u16string& reason) {
  libxml2::InitLibXml2();
  const auto* document = dynamic_cast<const LibXml2Document*>(&written);
  if (document == nullptr) throw CStatusError(kInvalidArg, u"The document is of another DOM.");
  const int fd = static_cast<int>(file.handle);
  const std::optional<std::uint64_t> digest = document->WrittenDigest();
  if (!digest) {
    if (const std::optional<bool> verdict =
            libxml2::SaxReadBack(expected).Run(fd, nullptr, reason)) {
      return *verdict;
    }
  }
  return libxml2::ReadBack(expected, digest).Run(fd, reason);
}

bool SaveAndReadBack(Document& written, const file::OpenFile& file, SaveEncoding encoding,
                     const std::vector<ExpectedText>& expected, std::u16string& reason) {
  libxml2::InitLibXml2();
  auto* document = dynamic_cast<LibXml2Document*>(&written);
  if (document == nullptr) throw CStatusError(kInvalidArg, u"The document is of another DOM.");
  if (libxml2::PlainMode() || !libxml2::HoldsEveryCharacter(document->EncodingWritten(encoding))) {
    document->Write(file, encoding, nullptr);
    return ReadsBack(written, file, expected, reason);
  }
  // The reader follows the writer through the file on a thread of its own, so that reading the
  // file back costs little more than writing it.
  libxml2::WrittenSoFar progress;
  std::optional<bool> verdict;
  std::u16string readerReason;
  std::exception_ptr readerFailure;
  const auto read = [&] {
    try {
      libxml2::InitLibXml2();
      verdict = libxml2::SaxReadBack(expected).Run(static_cast<int>(file.handle), &progress,
                                                   readerReason);
    } catch (...) {
      readerFailure = std::current_exception();
    }
  };
  std::thread reader;
  try {
    reader = std::thread(read);
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    document->Write(file, encoding, nullptr);
    return ReadsBack(written, file, expected, reason);
  }
  std::exception_ptr writerFailure;
  try {
    document->Write(file, encoding, &progress);
  } catch (...) {
    writerFailure = std::current_exception();
  }
  progress.Finish();
  reader.join();
  if (writerFailure) std::rethrow_exception(writerFailure);
  if (readerFailure) std::rethrow_exception(readerFailure);
  if (verdict) {
    reason = std::move(readerReason);
    return *verdict;
  }
  // A DOCTYPE: the node reader, now that the file is whole.
  return libxml2::ReadBack(expected, document->WrittenDigest())
      .Run(static_cast<int>(file.handle), reason);
}

std::unique_ptr<Document> CreateDocument(Status& status) {
  libxml2::InitLibXml2();
  status = kOk;
  return std::make_unique<LibXml2Document>();
}

// Creating a libxml2 document does not fail; a status here can only be a generic one.
std::u16string DescribeCreationFailure(Status) { return u"libxml2 document could not be created"; }

// libxml2 needs no per-thread runtime.
RuntimeScope::RuntimeScope() = default;
RuntimeScope::~RuntimeScope() = default;

}  // namespace vanto::xml
