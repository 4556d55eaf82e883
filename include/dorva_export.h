// Linkage of the library's public names: C symbols, default visibility.
#pragma once

#ifdef __cplusplus
#define DZ_EXTERN_C extern "C"
#else
#define DZ_EXTERN_C extern
#endif
#define DZ_EXPORT DZ_EXTERN_C __attribute__((visibility("default")))
