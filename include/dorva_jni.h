// Native methods of the Java classes com.dorvatech.agifEncoder.DorvaAGIFEncoder and
// com.dorvatech.agifDecoder.DorvaAGIFDecoder, bound by their JNI names. Every native but the init
// natives takes the object's "mHandle" as a long, 0 meaning none, and never uses its receiver.
#pragma once

#include <jni.h>

#include "dorva_export.h"

#define DZ_JNI_ENC(name) Java_com_dorvatech_agifEncoder_DorvaAGIFEncoder_##name
#define DZ_JNI_DEC(name) Java_com_dorvatech_agifDecoder_DorvaAGIFDecoder_##name

// ---- Encoder: the handle is a DorvaAGIFEncoderHandle, released by nativeFinish ----
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeInitHandle)(JNIEnv* env, jobject self, jobject target);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDelay)(JNIEnv* env, jobject self, jlong handle, jint ms);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDispose)(JNIEnv* env, jobject self, jlong handle, jint disposal);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetRepeat)(JNIEnv* env, jobject self, jlong handle, jint count);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetTransparent)(JNIEnv* env, jobject self, jlong handle, jint colour);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetFrameRate)(JNIEnv* env, jobject self, jlong handle, jfloat fps);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetQuality)(JNIEnv* env, jobject self, jlong handle, jint quality);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetDither)(JNIEnv* env, jobject self, jlong handle, jint on);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetMaxTask)(JNIEnv* env, jobject self, jlong handle, jint tasks);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetMaxTaskTP)(JNIEnv* env, jobject self, jlong handle, jint threads);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetSize)(JNIEnv* env, jobject self, jlong handle, jint width, jint height);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetGlobalSize)(JNIEnv* env, jobject self, jlong handle, jint width,
                                                      jint height);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetPosition)(JNIEnv* env, jobject self, jlong handle, jint x, jint y);
DZ_EXPORT void JNICALL DZ_JNI_ENC(setMaxResolution)(JNIEnv* env, jobject self, jlong handle, jint pixels);
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeStart)(JNIEnv* env, jobject self, jlong handle, jstring path);
DZ_EXPORT void JNICALL DZ_JNI_ENC(nativeSetWriteFunc)(JNIEnv* env, jobject self, jlong handle, jint mode);
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrame)(JNIEnv* env, jobject self, jlong handle, jobject frame);
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrameMP)(JNIEnv* env, jobject self, jlong handle, jobject frame);
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeAddFrameTP)(JNIEnv* env, jobject self, jlong handle, jobject frame);
// Finishes the encoding and releases the handle record; the Java object then forgets it.
DZ_EXPORT jboolean JNICALL DZ_JNI_ENC(nativeFinish)(JNIEnv* env, jobject self, jlong handle);

// ---- Contact images (receiver unused): the makers of dorva_contact.h on path strings, and the
// same from a byte array into a new java.io.ByteArrayOutputStream. A stream holding only the
// byte 0x3B means no GIF could be made; null means the stream could not be made or filled ----
DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactImage)(JNIEnv* env, jobject self, jstring src, jstring dst,
                                                         jint maxSize);
DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactImageRect)(JNIEnv* env, jobject self, jstring src, jstring dst,
                                                             jint x, jint y, jint w, jint h);
DZ_EXPORT jint JNICALL DZ_JNI_ENC(nativeMakeContactResizeImageRect)(JNIEnv* env, jobject self, jstring src,
                                                                   jstring dst, jint dw, jint dh, jint x, jint y,
                                                                   jint w, jint h);
// tasks 0: NeuQuant; otherwise the Wu quantizer, frames one thread each (at most tasks at once).
DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactBuffer)(JNIEnv* env, jobject self, jbyteArray src,
                                                             jint length, jint maxSize, jint tasks);
// tasks 0: NeuQuant; otherwise the Wu quantizer.
DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactRectBuffer)(JNIEnv* env, jobject self, jbyteArray src,
                                                                 jint length, jint tasks, jint x, jint y, jint w,
                                                                 jint h);
DZ_EXPORT jobject JNICALL DZ_JNI_ENC(nativeMakeContactRectResizeBuffer)(JNIEnv* env, jobject self,
                                                                       jbyteArray src, jint length, jint tasks,
                                                                       jint dw, jint dh, jint x, jint y, jint w,
                                                                       jint h);

// ---- Decoder: the handle is a ZirkDecInfo over a GIF, released by nativeFinish ----
DZ_EXPORT void JNICALL DZ_JNI_DEC(nativeInitHandle)(JNIEnv* env, jobject self, jobject target, jstring path);
DZ_EXPORT void JNICALL DZ_JNI_DEC(nativeInitHandleFromBuffer)(JNIEnv* env, jobject self, jobject target,
                                                             jbyteArray data, jint length);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetNumOfFrame)(JNIEnv* env, jobject self, jlong handle);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetWidth)(JNIEnv* env, jobject self, jlong handle);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetHeight)(JNIEnv* env, jobject self, jlong handle);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeGetDelay)(JNIEnv* env, jobject self, jlong handle);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeDecodeFrame)(JNIEnv* env, jobject self, jlong handle, jobject target);
DZ_EXPORT jint JNICALL DZ_JNI_DEC(nativeFinish)(JNIEnv* env, jobject self, jlong handle);
