// The memory of one loaded document, released in one step with it. A big settings file is
// millions of small blocks; given back to malloc one by one, and walked to find them, they cost
// more than the rest of a Cancel. While a document is parsed or changed on a thread, libxml2's
// allocations there come from that document's arena: a reserved range of address space, filled
// upwards; for a big file, in large pages where the kernel has them free, mapped a little ahead
// of the parse. Freeing a block of it does nothing; blocks too large for it come from malloc and
// are the arena's to free. A tree whose every block is its arena's goes without a walk: the
// arena is unmapped.
//
// In builds under AddressSanitizer the arena tells the sanitizer what is live: every block has
// its size before it and a red zone after it, a freed block is poisoned, and a recycled node
// waits in a quarantine before it is given again; an overflow into a neighbour, and a use after
// a free or a recycle, are reported.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <unordered_set>

namespace vanto::xml::libxml2 {

class DocumentArena {
 public:
  // None where no range can be had (no address space to reserve, all slots taken): the
  // document's blocks then come from malloc as any others. expectedBytes: about what the
  // document will take, for the choice of pages.
  static std::unique_ptr<DocumentArena> Make(std::size_t expectedBytes = 0);
  // Whether this build makes arenas at all.
  static bool InThisBuild();
  ~DocumentArena();  // nothing in it may be reachable any more; frees its large blocks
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

  // While it lives, a thread of its own maps a big document's pages a little ahead of the blocks
  // taken on the thread that made it: the first writes of the parse then find them there
  // instead of waiting for the kernel (and, in a virtual machine, for the host) to give them.
  class Prefault {
   public:
    explicit Prefault(DocumentArena* arena);  // none, or a small document: nothing
    ~Prefault();
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;

   private:
    DocumentArena* m_arena = nullptr;
    std::thread m_thread;
  };

  // Whether every block asked for in its scope is its own (none fell back to malloc for want
  // of room), so that what was built in its scope may go with it, unwalked.
  bool HoldsEverything() const { return m_holdsEverything; }
  // Whether p lies in the arena or is one of its large blocks.
  bool Holds(const void* p) const;
  // A node's block (sizeof(xmlNode)) that the tree has dropped and freed, for the next node.
  void Recycle(void* node);
  // While refused, a block too large for the arena is not asked of malloc: it fails as if
  // memory had run out.
  void RefuseLargeBlocks(bool refuse) { m_refuseLarge = refuse; }

  // Only Make has one to give.
  class Range {
    friend class DocumentArena;
    Range(void* mapping, std::size_t mappingSize, std::byte* begin, std::size_t size, int slot)
        : mapping(mapping), mappingSize(mappingSize), begin(begin), size(size), slot(slot) {}
    void* mapping;
    std::size_t mappingSize;
    std::byte* begin;
    std::size_t size;
    int slot;
  };
  explicit DocumentArena(Range range);

 private:
  friend struct ArenaAccess;

  void Publish();
  void MapAhead();

  void* m_mapping;
  std::size_t m_mappingSize;
  std::byte* m_begin;
  std::byte* m_next;
  std::byte* m_end;
  std::size_t m_expected = 0;  // of a big document; 0: none mapped ahead
  std::byte* m_publishAt;      // where the bytes taken are told to the thread mapping ahead
  std::atomic<std::size_t> m_taken{0};
  std::byte* m_poisonedTo;         // checked builds: the end of what is poisoned ahead
  void* m_recycled = nullptr;      // node blocks to use again, linked through their first word
  void* m_recycledLast = nullptr;  // checked builds: the quarantine's newest
  std::size_t m_quarantined = 0;   // blocks on that list
  bool m_holdsEverything = true;
  bool m_refuseLarge = false;
  std::unordered_set<void*> m_large;  // from malloc, freed with the arena; under a lock
  int m_slot;
};

// Gives libxml2 the allocator that knows the arenas; once, before its first use by the backend.
void InstallArenaAllocator();

}  // namespace vanto::xml::libxml2
