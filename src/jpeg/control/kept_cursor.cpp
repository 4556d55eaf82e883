/*
 * Allocates a cursor record and begins it as one step, then undoes both in reverse order on
 * release.
 */
#include "jpeg/control/kept_cursor.h"

#include "dorvazirk_error.h"
#include "dorvazirk_os.h"
#include "parse/cursor_moves.h"

namespace zirkj {

ZirkStreamCursor* newKeptCursor(ZirkIoStream* stream) {
  auto* cursor = static_cast<ZirkStreamCursor*>(DORVAZIRK_OsMalloc(sizeof(ZirkStreamCursor)));
  if (cursor && zirk::cursorBegin(cursor, stream)) return cursor;
  // Either step may have failed, so the pointer can be null here; cursorEnd is only for cursors
  // that began.
  DORVAZIRK_OsFree(cursor);
  zirkSetError(ZIRK_ERR_NO_MEMORY);
  return nullptr;
}

void freeKeptCursor(ZirkStreamCursor* cursor) {
  if (!cursor) return;
  // Must precede the free, as it works on the record.
  zirk::cursorEnd(cursor);
  DORVAZIRK_OsFree(cursor);
}

}  // namespace zirkj
