#include <cstdlib>

#include "dorva_agif_encoder.h"
#include "dorva_jni.h"
#include "jni/jni_support.h"

namespace {

constexpr char kEncoderClass[] = "com/dorvatech/agifEncoder/DorvaAGIFEncoder";
constexpr jint kMemorySinkMode = 2;

using dzjni::fromHandle;
DorvaAGIFEncoderHandle* encoderOf(jlong handle) { return fromHandle<DorvaAGIFEncoderHandle>(handle); }

// Booleans are the low byte of the encoder's result.
jboolean lowByte(int result) { return static_cast<jboolean>(result & 0xFF); }

// Runs a setter when there is a handle.
template <typename... Args>
void set(jlong handle, int (*setter)(DorvaAGIFEncoderHandle*, Args...), Args... args) {
  if (DorvaAGIFEncoderHandle* h = encoderOf(handle)) setter(h, args...);
}

using AddFrame = int (*)(DorvaAGIFEncoderHandle*, const void*, int32_t, int32_t, int32_t);

// Every add-frame native: the bitmap's pixels are used only while locked; the pipelines copy
// them or are done with them when the add returns.
jboolean addBitmap(JNIEnv* env, jlong handle, jobject frame, AddFrame add) {
  DorvaAGIFEncoderHandle* h = encoderOf(handle);
  if (!h || !frame) return JNI_FALSE;
  dzjni::LockedBitmap bitmap(env, frame, dzjni::encoderBytesPerPixel);
  if (!bitmap) return JNI_FALSE;
  return lowByte(add(h, bitmap.pixels(), bitmap.format(), bitmap.width(), bitmap.height()));
}

}  // namespace

DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeInitHandle)(JNIEnv* env, jobject, jobject target) {
  jfieldID field = dzjni::handleField(env, kEncoderClass, target);
  if (!field) return;
  auto* h = static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)));
  if (!h) return;
  initDorvaHandle(h);
  env->SetLongField(target, field, dzjni::toHandle(h));
}

DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDelay)(JNIEnv*, jobject, jlong handle, jint ms) {
  set<int32_t>(handle, setDelay, ms);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDispose)(JNIEnv*, jobject, jlong handle, jint disposal) {
  set<int32_t>(handle, setDispose, disposal);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetRepeat)(JNIEnv*, jobject, jlong handle, jint count) {
  set<int32_t>(handle, setRepeat, count);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetTransparent)(JNIEnv*, jobject, jlong handle, jint colour) {
  set<int32_t>(handle, setTransparent, colour);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetFrameRate)(JNIEnv*, jobject, jlong handle, jfloat fps) {
  set<float>(handle, setFrameRate, fps);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetQuality)(JNIEnv*, jobject, jlong handle, jint quality) {
  set<int32_t>(handle, setQuality, quality);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDither)(JNIEnv*, jobject, jlong handle, jint on) {
  set<int32_t>(handle, setDither, on);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetMaxTask)(JNIEnv*, jobject, jlong handle, jint tasks) {
  set<int32_t>(handle, setMaxTask, tasks);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetMaxTaskTP)(JNIEnv*, jobject, jlong handle, jint threads) {
  set<int32_t>(handle, setMaxTaskTP, threads);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetSize)(JNIEnv*, jobject, jlong handle, jint width, jint height) {
  set<int32_t, int32_t>(handle, setSize, width, height);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetGlobalSize)(JNIEnv*, jobject, jlong handle, jint width, jint height) {
  set<int32_t, int32_t>(handle, setGlobalSize, width, height);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetPosition)(JNIEnv*, jobject, jlong handle, jint x, jint y) {
  set<int32_t, int32_t>(handle, setPosition, x, y);
}
DZ_EXPORT void JNICALL DZ_JNI_ENC(setMaxResolution)(JNIEnv*, jobject, jlong handle, jint pixels) {
  set<int32_t>(handle, ::setMaxResolution, pixels);
}

DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeStart)(JNIEnv* env, jobject, jlong handle, jstring path) {
  DorvaAGIFEncoderHandle* h = encoderOf(handle);
  if (!h) return JNI_FALSE;
  dzjni::Utf chars(env, path);
  // The memory sink needs no path; the file sink needs one.
  if (!h->useWriteFunc && !chars.get()) return JNI_FALSE;
  if (path && !chars.get()) return JNI_FALSE;  // the JVM could not give the characters
  return lowByte(start(h, chars.get()));
}

DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetWriteFunc)(JNIEnv*, jobject, jlong handle, jint mode) {
  DorvaAGIFEncoderHandle* h = encoderOf(handle);
  if (h && mode == kMemorySinkMode) setWriteFunc(h, 0, 0, 0, nullptr);
}

DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrame)(JNIEnv* env, jobject, jlong handle, jobject frame) {
  return addBitmap(env, handle, frame, addFrameB);
}
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrameMP)(JNIEnv* env, jobject, jlong handle, jobject frame) {
  return addBitmap(env, handle, frame, addFrameMP);
}
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrameTP)(JNIEnv* env, jobject, jlong handle, jobject frame) {
  return addBitmap(env, handle, frame, addFrameTP);
}

DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeFinish)(JNIEnv*, jobject, jlong handle) {
  DorvaAGIFEncoderHandle* h = encoderOf(handle);
  if (!h) return JNI_FALSE;
  const int result = finishAGIFEncoder(h, 1);
  std::free(h);
  return lowByte(result);
}
