#pragma once
// How the program's memory allocator treats the large, short-lived buffers of the file
// transfer endpoints.

namespace orva::platform {

// Keeps the buffers of one chunk request (hundreds of kilobytes to a few megabytes: body,
// base64 text, decoded bytes) for the next one instead of returning them to the system,
// which would make every request fault fresh pages in again. Call once at start-up.
void keepTransferBuffersForReuse();

}  // namespace orva::platform
