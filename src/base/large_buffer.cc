#include "base/large_buffer.h"

#include <sys/mman.h>

namespace tavrin {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// Advice only: a kernel without transparent huge pages refuses it, and the
// buffer is then filled page by page as usual.
void advise_huge_pages(void* start, size_t size) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::vector<uint8_t> large_zeroed_buffer(size_t size) {
  std::vector<uint8_t> buffer;
  // Reserved memory is not touched yet: the advice comes before the first
  // fault, which the zero fill below makes.
  buffer.reserve(size);
  advise_huge_pages(buffer.data(), buffer.capacity());
  buffer.resize(size);
  return buffer;
}

}  // namespace tavrin
