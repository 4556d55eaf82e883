/*
 * Looks up the Java field that holds a native pointer, and locks bitmap pixels once format, size
 * and row layout pass; the two format functions serve as the constructor's format rule.
 */
#include "jni/jni_support.h"

namespace dzjni {

jfieldID handleField(JNIEnv* env, const char* className, jobject target) {
  if (!target) return nullptr;
  jclass cls = env->FindClass(className);
  if (!cls) {
    env->ExceptionClear();
    return nullptr;
  }
  jfieldID field = nullptr;
  // A field ID fits only objects of its class, so target is tested before a caller uses the ID on
  // it.
  if (env->IsInstanceOf(target, cls)) {
    field = env->GetFieldID(cls, "mHandle", "J");
    if (!field) env->ExceptionClear();
  }
  env->DeleteLocalRef(cls);
  return field;
}

LockedBitmap::LockedBitmap(JNIEnv* env, jobject bitmap, BytesPerPixel accepted) : env_(env), bitmap_(bitmap) {
  if (!bitmap || AndroidBitmap_getInfo(env, bitmap, &info_) != ANDROID_BITMAP_RESULT_SUCCESS) return;
  const int32_t bytesPerPixel = accepted(info_.format);
  // 64-bit, so the product cannot wrap: 1080 RGBA_8888 pixels give 4320, and a stride of 4352 is
  // refused.
  const uint64_t rowBytes = static_cast<uint64_t>(info_.width) * static_cast<uint64_t>(bytesPerPixel);
  if (bytesPerPixel == 0 || info_.width == 0 || info_.height == 0 || info_.width > INT32_MAX ||
      info_.height > INT32_MAX || rowBytes != info_.stride) {
    return;
  }
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) return;
  pixels_ = pixels;
  if (!pixels_) AndroidBitmap_unlockPixels(env, bitmap);
}

LockedBitmap::~LockedBitmap() {
  // Null after any refusal or failed lock, so unlocks stay paired with locks.
  if (pixels_) AndroidBitmap_unlockPixels(env_, bitmap_);
}

int32_t encoderBytesPerPixel(int32_t format) {
  switch (format) {
    case ANDROID_BITMAP_FORMAT_RGBA_8888: return 4;
    case ANDROID_BITMAP_FORMAT_RGB_565: return 2;
    default: return 0;
  }
}

int32_t decoderBytesPerPixel(int32_t format) { return format == ANDROID_BITMAP_FORMAT_RGBA_8888 ? 4 : 0; }

}  // namespace dzjni
