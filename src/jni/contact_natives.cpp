// The contact-image natives of the encoder class, and the write function into a Java stream.
#include <algorithm>
#include <cstdlib>

#include "dorva_contact.h"
#include "dorva_jni.h"
#include "dorvazirk_io.h"
#include "contact/contact.h"
#include "jni/jni_support.h"

namespace {

using dzcontact::Rule;
using dzcontact::Window;

constexpr int32_t kChunkBytes = 1000000;  // bytes per Java array handed to the stream
constexpr uint8_t kTrailer = 0x3B;

// A file maker on the UTF characters of both paths.
template <typename Maker, typename... Args>
jint withPaths(JNIEnv* env, jstring src, jstring dst, Maker maker, Args... args) {
  dzjni::Utf source(env, src), target(env, dst);
  if (!source.get() || !target.get()) return 0;
  return maker(source.get(), target.get(), args...);
}

// A new java.io.ByteArrayOutputStream and its write method; null stream when either is missing.
struct JavaStream {
  jobject stream = nullptr;
  jmethodID write = nullptr;
};

JavaStream newStream(JNIEnv* env) {
  JavaStream s;
  jclass cls = env->FindClass("java/io/ByteArrayOutputStream");
  if (!cls) {
    env->ExceptionClear();
    return s;
  }
  jmethodID init = env->GetMethodID(cls, "<init>", "()V");
  s.write = init ? env->GetMethodID(cls, "write", "([B)V") : nullptr;
  s.stream = s.write ? env->NewObject(cls, init) : nullptr;
  env->DeleteLocalRef(cls);
  if (!s.stream) env->ExceptionClear();
  return s;
}

// The contact GIF of the first length bytes of src in a new stream, or the one byte 0x3B when no
// GIF could be made. Null when the stream cannot be made or filled; an exception the JVM raised
// while filling it stays pending for the caller.
jobject fromBuffer(JNIEnv* env, jbyteArray src, jint length, const Window& window, jint tasks,
                   bool threadPerFrame) {
  const JavaStream java = newStream(env);
  if (!java.stream) return nullptr;

  DorvaEncodeOutput gif{};
  bool made = false;
  // Only bytes the array holds are decoded.
  if (src && length >= 1 && length <= env->GetArrayLength(src)) {
    jbyte* bytes = env->GetByteArrayElements(src, nullptr);
    if (!bytes) {
      env->DeleteLocalRef(java.stream);
      return nullptr;
    }
    const dzcontact::Source from{ZIRK_IO_MEMORY, bytes, static_cast<uint32_t>(length)};
    made = dzcontact::make(from, window, dzcontact::Encoding{nullptr, &gif, tasks, threadPerFrame}).finished;
    // The decoders only read the bytes: nothing to copy back.
    env->ReleaseByteArrayElements(src, bytes, JNI_ABORT);
  }

  DorvaEncodeOutput sink{reinterpret_cast<uintptr_t>(env), reinterpret_cast<uintptr_t>(java.stream),
                         reinterpret_cast<uintptr_t>(java.write), 0, 0, nullptr};
  bool written = true;
  if (made) {
    // The finished GIF, its trailer included, in arrays of at most kChunkBytes.
    for (int32_t at = 0; written && at < gif.used; at += kChunkBytes)
      written = EncodeCallBackProc(&sink, std::min(kChunkBytes, gif.used - at), gif.data + at) == 1;
  } else {
    written = EncodeCallBackProc(&sink, 1, &kTrailer) == 1;
  }
  std::free(gif.data);
  if (written) return java.stream;
  env->DeleteLocalRef(java.stream);
  return nullptr;
}

}  // namespace

DZ_EXPORT int EncodeCallBackProc(DorvaEncodeOutput* output, int32_t length, const uint8_t* data) {
  if (!output || length < 0 || (length > 0 && !data)) return 0;
  auto* env = reinterpret_cast<JNIEnv*>(output->word0);
  auto stream = reinterpret_cast<jobject>(output->word1);
  auto write = reinterpret_cast<jmethodID>(output->word2);
  // No JNI call may follow a pending exception.
  if (!env || !stream || !write || env->ExceptionCheck()) return 0;
  jbyteArray array = env->NewByteArray(length);
  if (!array) return 0;
  env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(data));
  env->CallVoidMethod(stream, write, array);
  const bool thrown = env->ExceptionCheck();
  env->DeleteLocalRef(array);
  return thrown ? 0 : 1;
}

DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactImage)(JNIEnv* env, jobject, jstring src, jstring dst,
                                                         jint maxSize) {
  return withPaths(env, src, dst, makeContactAGIF, maxSize);
}

DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactImageRect)(JNIEnv* env, jobject, jstring src, jstring dst,
                                                             jint x, jint y, jint w, jint h) {
  return withPaths(env, src, dst, makeContactAGIFwithRect, x, y, w, h);
}

DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactResizeImageRect)(JNIEnv* env, jobject, jstring src,
                                                                   jstring dst, jint dw, jint dh, jint x, jint y,
                                                                   jint w, jint h) {
  return withPaths(env, src, dst, makeContactResizeAGIFwithRect, dw, dh, x, y, w, h);
}

DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactBuffer)(JNIEnv* env, jobject, jbyteArray src, jint length,
                                                             jint maxSize, jint tasks) {
  return fromBuffer(env, src, length, {Rule::Size, maxSize, 0, 0, 0, 0, 0, 0}, tasks, true);
}

DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactRectBuffer)(JNIEnv* env, jobject, jbyteArray src,
                                                                 jint length, jint tasks, jint x, jint y, jint w,
                                                                 jint h) {
  return fromBuffer(env, src, length, {Rule::Rect, 0, x, y, w, h, 0, 0}, tasks, false);
}

DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactRectResizeBuffer)(JNIEnv* env, jobject, jbyteArray src,
                                                                       jint length, jint tasks, jint dw, jint dh,
                                                                       jint x, jint y, jint w, jint h) {
  return fromBuffer(env, src, length, {Rule::ResizeRect, 0, x, y, w, h, dw, dh}, tasks, false);
}
