// Giving a big range of written pages back to the kernel before it is unmapped, on several
// threads: the kernel frees small pages one at a time, about 30 ms for the 300 MB tree of a
// 20 MB file, which a player would otherwise wait for after the dialog has closed. Pairs with
// DocumentArena.cpp, its one caller.
#pragma once

#include <cstddef>

namespace vanto::xml::libxml2 {

// Drops the pages of [begin, begin + size) (MADV_DONTNEED), the range staying mapped so that no
// other mapping can take its place while the threads run; the caller unmaps it afterwards. Does
// it all on this thread where the range is small or no thread can be started.
void ReleasePages(std::byte* begin, std::size_t size);

}  // namespace vanto::xml::libxml2
