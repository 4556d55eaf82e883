// Allocation and stdio wrappers of the encoder. Counts that cannot be allocated give null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dorva_agif_encoder.h"

namespace {

// Hands out malloc-backed arrays and keeps null handles away from stdio. New arrays go through one
// allocation routine, which multiplies in 64 bits and gives null for a negative count or a byte
// total beyond size_t; the two-dimensional maker builds on the int array maker, one row at a time.
// The memory is not cleared, so callers fill it before reading and own it until they release it.
void* allocate(int32_t count, size_t elementSize) {
  if (count < 0) return nullptr;
  const uint64_t bytes = uint64_t(count) * elementSize;
  if (bytes > SIZE_MAX) return nullptr;
  return std::malloc(static_cast<size_t>(bytes));
}

}  // namespace

DZ_EXPORT int32_t* DorvaIntArraySet(int32_t count) {
  return static_cast<int32_t*>(allocate(count, sizeof(int32_t)));
}

DZ_EXPORT uint8_t* DorvaByteArraySet(int32_t count) { return static_cast<uint8_t*>(allocate(count, 1)); }

// Like realloc: on failure the old array stays valid and null is returned.
DZ_EXPORT uint8_t* DorvaByteArrayReset(uint8_t* array, int32_t count) {
  if (count < 0) return nullptr;
  return static_cast<uint8_t*>(std::realloc(array, static_cast<size_t>(count)));
}

DZ_EXPORT void DorvaFreeArray(void* array) {
  if (array) std::free(array);
}

// All rows or nothing: a failed row releases what was made.
DZ_EXPORT int32_t** DorvaIntTwoDimArraySet(int32_t rows, int32_t columns) {
  const int32_t rowCount = rows < 1 ? 0 : rows;
  // Zero rows still take one pointer slot, so that an empty array differs from a failed one, which
  // is null. The slot is never filled, so such an array must be released with a row count of 0.
  auto** array = static_cast<int32_t**>(allocate(rowCount == 0 ? 1 : rowCount, sizeof(int32_t*)));
  if (!array) return nullptr;
  for (int32_t r = 0; r < rowCount; ++r) {
    array[r] = DorvaIntArraySet(columns);
    if (!array[r]) {
      // Slot r is null and rows 0 to r - 1 exist, so r is the count to free: a failure at r = 2
      // frees rows 0 and 1, then the pointer table.
      DorvaFreeIntTwoDimArray(array, r);
      return nullptr;
    }
  }
  return array;
}

DZ_EXPORT void DorvaFreeIntTwoDimArray(int32_t** array, int32_t rows) {
  if (!array) return;
  for (int32_t r = 0; r < rows; ++r) std::free(array[r]);
  std::free(array);
}

DZ_EXPORT FILE* DorvaFileOpen(const char* path, const char* mode) {
  return path && mode ? std::fopen(path, mode) : nullptr;
}

DZ_EXPORT size_t DorvaFileRead(void* buffer, size_t size, size_t count, FILE* file) {
  return file ? std::fread(buffer, size, count, file) : 0;
}

DZ_EXPORT size_t DorvaFileWrite(const void* buffer, size_t size, size_t count, FILE* file) {
  return file ? std::fwrite(buffer, size, count, file) : 0;
}

DZ_EXPORT int DorvaFileClose(FILE* file) { return file ? std::fclose(file) : EOF; }

// The C library's fflush takes null as a request to flush all open output streams; the check turns
// that into EOF.
DZ_EXPORT int DorvaFileFlush(FILE* file) { return file ? std::fflush(file) : EOF; }
