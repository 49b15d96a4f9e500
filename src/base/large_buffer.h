#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin {

// `size` zero bytes, for buffers of many megabytes (a document read whole).
// The kernel is asked to back the buffer with huge pages, so that filling it
// takes a page fault every 2 MiB instead of every 4 KiB; in a virtual machine
// each fault is costly, and 50 MiB page by page took longer there than
// handing the same bytes to the web view. Where huge pages are off, this is
// an ordinary buffer.
std::vector<uint8_t> large_zeroed_buffer(size_t size);

}  // namespace tavrin
