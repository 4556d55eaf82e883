// Cursors that outlive the call that made them: the iterative and the image-decoder host's
// states keep theirs, with its window, on the context between calls.
#pragma once

#include "dorvazirk_cursor.h"

namespace zirkj {

// A cursor over the stream at its current position, on the heap: null (error word 4) when the
// record or its window cannot be allocated.
ZirkStreamCursor* newKeptCursor(ZirkIoStream* stream);
// Releases the cursor and its window (a memory stream's own memory stays); null does nothing.
void freeKeptCursor(ZirkStreamCursor* cursor);

}  // namespace zirkj
