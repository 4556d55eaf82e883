/*
 * Answers bitmap queries, locks and unlocks by reading and writing fields of the Java object
 * through JNI. Each call looks the field IDs up afresh from the object's class, so no state is
 * kept here; the lock count lives in the bitmap itself. A lock checks the claimed geometry against
 * the direct buffer, then raises the count and hands out the buffer's address, and an unlock
 * lowers the count.
 */
#include <android/bitmap.h>

#include <cstdint>

namespace {

struct BitmapFields {
  jfieldID width, height, stride, format, pixels, lockCount;
};

// The fields live on the bitmap's own class; a missing one leaves no exception pending.
bool lookUp(JNIEnv* env, jobject bitmap, BitmapFields* f) {
  jclass cls = env->GetObjectClass(bitmap);
  if (!cls) {
    env->ExceptionClear();
    return false;
  }
  struct {
    jfieldID* id;
    const char* name;
    const char* signature;
  } const wanted[] = {
      {&f->width, "width", "I"},   {&f->height, "height", "I"},
      {&f->stride, "stride", "I"}, {&f->format, "format", "I"},
      {&f->pixels, "pixels", "Ljava/nio/ByteBuffer;"}, {&f->lockCount, "lockCount", "I"},
  };
  bool ok = true;
  for (const auto& w : wanted) {
    *w.id = env->GetFieldID(cls, w.name, w.signature);
    // A failed GetFieldID leaves an exception pending, under which further lookups are not
    // allowed, so it is cleared and the loop stops. The remaining IDs stay unset: after false, the
    // caller must not use them.
    if (!*w.id) {
      env->ExceptionClear();
      ok = false;
      break;
    }
  }
  env->DeleteLocalRef(cls);
  return ok;
}

// Zero marks an unknown format, which makes a lock fail.
int64_t bytesPerPixel(jint format) {
  switch (format) {
    case ANDROID_BITMAP_FORMAT_RGBA_8888: return 4;
    case ANDROID_BITMAP_FORMAT_RGB_565:
    case ANDROID_BITMAP_FORMAT_RGBA_4444: return 2;
    case ANDROID_BITMAP_FORMAT_A_8: return 1;
    default: return 0;
  }
}

}  // namespace

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  BitmapFields f;
  if (!env || !bitmap || !info) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (!lookUp(env, bitmap, &f)) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  const jint width = env->GetIntField(bitmap, f.width);
  const jint height = env->GetIntField(bitmap, f.height);
  const jint stride = env->GetIntField(bitmap, f.stride);
  if (width < 0 || height < 0 || stride < 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height);
  info->stride = static_cast<uint32_t>(stride);
  info->format = env->GetIntField(bitmap, f.format);
  info->flags = 0;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  BitmapFields f;
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (!lookUp(env, bitmap, &f)) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  // Widened to 64 bits so that the products in the check below cannot overflow. A 100 x 50 RGB_565
  // bitmap needs a stride of at least 200 and, at that stride, 10000 bytes of buffer.
  const int64_t width = env->GetIntField(bitmap, f.width);
  const int64_t height = env->GetIntField(bitmap, f.height);
  const int64_t stride = env->GetIntField(bitmap, f.stride);
  const int64_t bpp = bytesPerPixel(env->GetIntField(bitmap, f.format));
  jobject buffer = env->GetObjectField(bitmap, f.pixels);
  if (!buffer) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  void* address = env->GetDirectBufferAddress(buffer);
  const int64_t capacity = env->GetDirectBufferCapacity(buffer);
  env->DeleteLocalRef(buffer);
  // The rows the bitmap claims must lie inside its buffer.
  if (!address || bpp == 0 || width < 0 || height < 0 || stride < width * bpp || capacity < stride * height) {
    return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  }
  // Counted only once every check has passed, so a refused lock needs no unlock. A null pixels
  // still takes the lock.
  env->SetIntField(bitmap, f.lockCount, env->GetIntField(bitmap, f.lockCount) + 1);
  if (pixels) *pixels = address;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  BitmapFields f;
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (!lookUp(env, bitmap, &f)) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  const jint count = env->GetIntField(bitmap, f.lockCount);
  // An unlock without a matching lock is refused, leaving the count unchanged.
  if (count <= 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  env->SetIntField(bitmap, f.lockCount, count - 1);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
