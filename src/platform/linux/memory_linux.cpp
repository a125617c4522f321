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
}

}  // namespace orva::platform
