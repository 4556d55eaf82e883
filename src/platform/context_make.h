// The one constructor of a decoder context: zeroed, with its mutex initialised; null (error 4)
// without memory.
#pragma once

#include "dorvazirk_context.h"

namespace zirk {

ZirkDecInfo* newContext();

// Hangs the stream on a context from newContext, with the output format and options, and the
// default progress check; a null stream releases the context and gives null.
ZirkDecInfo* attachStream(ZirkDecInfo* context, ZirkIoStream* stream, int32_t outputFormat, uint32_t options);

}  // namespace zirk
