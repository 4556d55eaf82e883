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

// The setter natives: each runs its encoder setter when there is a handle.
#define DZ_INT_SETTER(native, setter)                                                  \
  DZ_EXPORT void JNICALL DZ_JNI_ENC(native)(JNIEnv*, jobject, jlong handle, jint value) { \
    set<int32_t>(handle, setter, value);                                               \
  }
#define DZ_PAIR_SETTER(native, setter)                                                          \
  DZ_EXPORT void JNICALL DZ_JNI_ENC(native)(JNIEnv*, jobject, jlong handle, jint first, jint second) { \
    set<int32_t, int32_t>(handle, setter, first, second);                                       \
  }

DZ_INT_SETTER(nativeSetDelay, setDelay)
DZ_INT_SETTER(nativeSetDispose, setDispose)
DZ_INT_SETTER(nativeSetRepeat, setRepeat)
DZ_INT_SETTER(nativeSetTransparent, setTransparent)  // 0 selects the keying mode
DZ_INT_SETTER(nativeSetQuality, setQuality)          // selects NeuQuant
DZ_INT_SETTER(nativeSetDither, setDither)
DZ_INT_SETTER(nativeSetMaxTask, setMaxTask)
DZ_INT_SETTER(nativeSetMaxTaskTP, setMaxTaskTP)
DZ_INT_SETTER(setMaxResolution, ::setMaxResolution)  // the Java name has no "native" prefix
DZ_PAIR_SETTER(nativeSetSize, setSize)
DZ_PAIR_SETTER(nativeSetGlobalSize, setGlobalSize)
DZ_PAIR_SETTER(nativeSetPosition, setPosition)

DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetFrameRate)(JNIEnv*, jobject, jlong handle, jfloat fps) {
  set<float>(handle, setFrameRate, fps);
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
