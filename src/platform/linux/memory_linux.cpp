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
  // Each thread keeps its own arena (glibc's default). One arena for all threads would let a
  // chunk request's buffers, made on a pool thread and freed on a loop's, be reused whichever
  // threads serve the next one, but its lock is then taken by every allocation of every event
  // loop: under load the loops queue on it, and the proxy's small allocations per request made
  // it the server's bottleneck (a third of the throughput, and the tail at 256 connections).
}

}  // namespace orva::platform
