#include "platform/memory.hpp"

namespace orva::platform {

// Nothing to set: the Windows heap has no threshold to raise, and serves blocks this large
// straight from (and back to) virtual memory whatever the program asks.
void keepTransferBuffersForReuse() {}

}  // namespace orva::platform
