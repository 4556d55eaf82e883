// The thread start of the encoder's pipelines. It is DORVAZIRK_OsThreadCreate unless a test swaps
// it to see how a pipeline copes with a thread that cannot be started; not part of the interface.
#pragma once

#include "dorvazirk_os.h"

DZ_EXPORT int (*dorva_encoder_thread_create)(ZirkThreadFunc fn, void* arg, pthread_t* tid);
