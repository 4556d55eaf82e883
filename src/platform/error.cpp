/*
 * Defines two exported atomic words with C linkage, both starting at zero.
 */
#include "dorvazirk_error.h"

extern "C" {
__attribute__((visibility("default"))) std::atomic<int32_t> gDORVAZIRK_Error{0};
__attribute__((visibility("default"))) std::atomic<uint32_t> gDORVAZIRK_CheckCount{0};
}
