// The decoder's block allocator: 16-byte aligned blocks over the OS allocator, each carrying its
// raw address just before it so that a release needs nothing else.
#include <cstdint>
#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_jpeg.h"

DZ_EXPORT void* ZIRK_FakeMalloc(void* /*owner*/, size_t size) {
  // Room for the alignment step and for the whole raw address just before the block.
  constexpr uint64_t kSlack = 16 + sizeof(void*);
  if (size > SIZE_MAX - kSlack) return nullptr;
  void* raw = DORVAZIRK_OsMalloc(size + kSlack);
  if (!raw) return nullptr;
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 15) & ~static_cast<uintptr_t>(15);
  std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof raw);
  return reinterpret_cast<void*>(aligned);
}

DZ_EXPORT void ZIRK_FakeFree(void* block) {
  if (!block) return;
  void* raw;
  std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof raw);
  DORVAZIRK_OsFree(raw);
}
