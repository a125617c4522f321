#include "platform/memory.hpp"

#include <malloc.h>

namespace orva::platform {

void keepTransferBuffersForReuse() {
  // glibc serves blocks from the heap below this size (a 4 MiB chunk's base64 text is under
  // 6 MiB) and keeps up to the trim threshold of free memory at the top of each heap. The
  // defaults adapt upwards only after a large block has been freed, and then trim at twice
  // its size, which a chunk request's several buffers exceed every time.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // A request's buffers are made on an event loop's thread and on a pool thread, and freed on
  // the other: with one arena for all threads, what one request freed is what the next one
  // reuses, whichever threads serve it, instead of each thread's arena faulting in its own.
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace orva::platform
