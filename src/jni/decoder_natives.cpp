#include <android/log.h>

#include <cstdlib>

#include "dorva_jni.h"
#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirki_gif.h"
#include "jni/jni_support.h"

namespace {

constexpr char kDecoderClass[] = "com/dorvatech/agifDecoder/DorvaAGIFDecoder";

ZirkDecInfo* decoderOf(jlong handle) { return dzjni::fromHandle<ZirkDecInfo>(handle); }

// A context over the source in bytes R, G, B, A, kept only when the source is a GIF.
ZirkDecInfo* openGif(int32_t kind, void* source, uint32_t size) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(kind, source, size, ZIRK_FMT_RGBA, 0);
  if (!d) return nullptr;
  ZirkImageInfo info{};
  const int32_t type = DORVAZIRK_Parser(d, &info);
  if (type == ZIRK_IMAGE_GIF || type == ZIRK_IMAGE_AGIF) {
    d->frameCount = static_cast<int32_t>(info.frameCount);
    return d;
  }
  DORVAZIRK_DestroyDecInfo(d);
  return nullptr;
}

}  // namespace

DZ_EXPORT void JNICALL DZ_JNI_DEC(nativeInitHandle)(JNIEnv* env, jobject, jobject target, jstring path) {
  jfieldID field = dzjni::handleField(env, kDecoderClass, target);
  if (!field) return;
  dzjni::Utf chars(env, path);
  // The stream keeps its own copy of the path, so the characters may go when this returns.
  ZirkDecInfo* d = chars.get() ? openGif(ZIRK_IO_FILE_PATH, const_cast<char*>(chars.get()), 0) : nullptr;
  env->SetLongField(target, field, dzjni::toHandle(d));
}

DZ_EXPORT void JNICALL DZ_JNI_DEC(nativeInitHandleFromBuffer)(JNIEnv* env, jobject, jobject target, jbyteArray data,
                                                             jint length) {
  jfieldID field = dzjni::handleField(env, kDecoderClass, target);
  if (!field) return;
  ZirkDecInfo* d = nullptr;
  // Only the bytes the array holds are copied; the copy, not the array, is decoded.
  if (data && length > 0 && length <= env->GetArrayLength(data)) {
    if (auto* copy = static_cast<jbyte*>(DORVAZIRK_OsMalloc(static_cast<size_t>(length)))) {
      env->GetByteArrayRegion(data, 0, length, copy);
      d = openGif(ZIRK_IO_MEMORY, copy, static_cast<uint32_t>(length));
      if (!d) DORVAZIRK_OsFree(copy);
    }
  }
  env->SetLongField(target, field, dzjni::toHandle(d));
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetNumOfFrame)(JNIEnv*, jobject, jlong handle) {
  const ZirkDecInfo* d = decoderOf(handle);
  return d ? d->frameCount : 0;
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetWidth)(JNIEnv*, jobject, jlong handle) {
  const ZirkDecInfo* d = decoderOf(handle);
  return d ? d->imageWidth : 0;
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetHeight)(JNIEnv*, jobject, jlong handle) {
  const ZirkDecInfo* d = decoderOf(handle);
  return d ? d->imageHeight : 0;
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetDelay)(JNIEnv*, jobject, jlong handle) {
  ZirkDecInfo* d = decoderOf(handle);
  return d ? DORVAZIRKI_GetAGIFDelayTime(d) : 0;
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeDecodeFrame)(JNIEnv* env, jobject, jlong handle, jobject target) {
  ZirkDecInfo* d = decoderOf(handle);
  if (!d || !target) return 0;
  // Frames are written in the context's format 7, four bytes a pixel, rows packed.
  dzjni::LockedBitmap bitmap(env, target, dzjni::decoderBytesPerPixel);
  if (!bitmap) return 0;
  const int ret = DORVAZIRKI_DecodeAGIF(d, bitmap.pixels(), bitmap.width(), bitmap.height());
  __android_log_print(ANDROID_LOG_ERROR, "dorva", "dorva agif - decodeAGIF ret : %d, wdt : %d, hgt : %d", ret,
                      bitmap.width(), bitmap.height());
  return ret & 0xFF;
}

DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeFinish)(JNIEnv*, jobject, jlong handle) {
  ZirkDecInfo* d = decoderOf(handle);
  if (!d) return 0;
  DORVAZIRKI_AborAGIF(d);
  // A buffer source is the private copy made at init; a path source leaves nothing to free.
  if (d->stream && d->stream->kind == ZIRK_IO_MEMORY) DORVAZIRK_DestroyInputBuffer(&d);
  DORVAZIRK_DestroyDecInfo(d);
  return 1;
}
