// The memory of one loaded document, released in one step with it. A big settings file is
// millions of small blocks; given back to malloc one by one they cost more than the rest of a
// Cancel. While a document is parsed on a thread, libxml2's small allocations there come from
// that document's arena: a reserved range of address space, filled upwards. Freeing a block of
// it does nothing; the tree's teardown still walks it (the blocks that edits added later come
// from malloc and are freed), then the range is unmapped.
//
// In builds under AddressSanitizer no arena is made, so that it sees every block.
#pragma once

#include <cstddef>
#include <memory>

namespace vanto::xml::libxml2 {

class DocumentArena {
 public:
  // None where no range can be had (no address space to reserve, all slots taken, a sanitizer
  // build): the document's blocks then come from malloc as any others.
  static std::unique_ptr<DocumentArena> Make();
  ~DocumentArena();  // nothing in it may be reachable any more
  DocumentArena(const DocumentArena&) = delete;
  DocumentArena& operator=(const DocumentArena&) = delete;

  // Routes this thread's libxml2 allocations to the arena while it lives (none: to malloc).
  class Scope {
   public:
    explicit Scope(DocumentArena* arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DocumentArena* m_previous;
  };

  // Only Make has one to give.
  class Range {
    friend class DocumentArena;
    Range(std::byte* begin, std::size_t size, int slot) : begin(begin), size(size), slot(slot) {}
    std::byte* begin;
    std::size_t size;
    int slot;
  };
  explicit DocumentArena(Range range);

 private:
  friend struct ArenaAccess;

  std::byte* m_begin;
  std::byte* m_next;
  std::byte* m_end;
  int m_slot;
};

// Gives libxml2 the allocator that knows the arenas; once, before its first use by the backend.
void InstallArenaAllocator();

}  // namespace vanto::xml::libxml2
