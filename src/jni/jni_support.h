// Pieces shared by the Java natives: handle words, strings, the "mHandle" field and bitmaps.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#include <cstdint>

namespace dzjni {

// Handles cross into Java as the native pointer widened to a long.
inline jlong toHandle(const void* p) { return static_cast<jlong>(reinterpret_cast<intptr_t>(p)); }
template <typename T>
T* fromHandle(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

// The UTF characters of a Java string for the scope; get() is null for a null string or when
// the JVM could not provide them.
class Utf {
 public:
  Utf(JNIEnv* env, jstring s) : env_(env), s_(s), chars_(s ? env->GetStringUTFChars(s, nullptr) : nullptr) {}
  ~Utf() {
    if (chars_) env_->ReleaseStringUTFChars(s_, chars_);
  }
  Utf(const Utf&) = delete;
  Utf& operator=(const Utf&) = delete;
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* chars_;
};

// The long field "mHandle" of className when target is an object of that class; null otherwise,
// with no exception left pending.
jfieldID handleField(JNIEnv* env, const char* className, jobject target);

// Bytes per pixel of the formats a native takes, 0 for the formats it refuses.
typedef int32_t (*BytesPerPixel)(int32_t format);
int32_t encoderBytesPerPixel(int32_t format);  // RGBA_8888 and RGB_565
int32_t decoderBytesPerPixel(int32_t format);  // RGBA_8888

// A bitmap's pixels, locked for the scope: only bitmaps of an accepted format whose rows are
// packed (stride = width x bytes per pixel) are locked, since the encoder and decoder address
// pixels by width alone.
class LockedBitmap {
 public:
  LockedBitmap(JNIEnv* env, jobject bitmap, BytesPerPixel accepted);
  ~LockedBitmap();
  LockedBitmap(const LockedBitmap&) = delete;
  LockedBitmap& operator=(const LockedBitmap&) = delete;
  explicit operator bool() const { return pixels_ != nullptr; }
  uint8_t* pixels() const { return static_cast<uint8_t*>(pixels_); }
  int32_t width() const { return static_cast<int32_t>(info_.width); }
  int32_t height() const { return static_cast<int32_t>(info_.height); }
  int32_t format() const { return info_.format; }

 private:
  JNIEnv* env_;
  jobject bitmap_;
  AndroidBitmapInfo info_{};
  void* pixels_ = nullptr;
};

}  // namespace dzjni
