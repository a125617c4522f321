#include "platform/memory.hpp"

namespace orva::platform {

// Nothing to set: the process heap that malloc draws on has no threshold to raise; blocks
// this large come from virtual memory and go back to it on free, whatever the program asks.
void keepTransferBuffersForReuse() {}

}  // namespace orva::platform
