// Test-only natives of dztest.Probe: capture of the library's log lines, giflib as the oracle of
// encoded GIFs, and the C entry point of the GIF decoder for comparison with the Java natives.
#include <android/log.h>
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirki_gif.h"
#include "support/oracle_gif.h"

#define PROBE(name) extern "C" JNIEXPORT auto JNICALL Java_dztest_Probe_##name

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;

void logHook(int priority, const char* tag, const char* message) {
  std::lock_guard lock(g_logMutex);
  g_log.push_back(std::to_string(priority) + "\t" + tag + "\t" + message);
}

std::vector<uint8_t> bytesOf(JNIEnv* env, jbyteArray array) {
  std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  return bytes;
}

jbyteArray arrayOf(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

// A decoder context over a file, driven by the C entry point into a buffer of its own.
struct CDecoder {
  ZirkDecInfo* d;
  int32_t width, height;
  std::vector<uint8_t> pixels;
};

}  // namespace

PROBE(captureLog)(JNIEnv*, jclass) -> void {
  {
    std::lock_guard lock(g_logMutex);
    g_log.clear();
  }
  dz_compat_set_log_hook(logHook);
}

PROBE(releaseLog)(JNIEnv*, jclass) -> void { dz_compat_set_log_hook(nullptr); }

// The lines captured since the last call, each "priority TAB tag TAB message".
PROBE(takeLog)(JNIEnv* env, jclass) -> jobjectArray {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(g_logMutex);
    lines.swap(g_log);
  }
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  for (size_t i = 0; out && i < lines.size(); ++i) {
    jstring s = env->NewStringUTF(lines[i].c_str());
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  return out;
}

// giflib's view of a GIF: {screen width, screen height, loop count (-1 none), frames, delay of
// each frame in 1/100 s, transparent index of each frame (-1 none), left and top of each frame},
// or null when giflib refuses the bytes.
PROBE(readGif)(JNIEnv* env, jclass, jbyteArray gif) -> jintArray {
  dztest::GifFile file;
  if (!dztest::readGif(bytesOf(env, gif), &file)) return nullptr;
  std::vector<jint> out = {file.screenWidth, file.screenHeight, file.loopCount,
                           static_cast<jint>(file.frames.size())};
  for (const auto& f : file.frames) out.push_back(f.delay);
  for (const auto& f : file.frames) out.push_back(f.transparentIndex);
  for (const auto& f : file.frames) out.insert(out.end(), {f.left, f.top});
  jintArray array = env->NewIntArray(static_cast<jsize>(out.size()));
  if (array) env->SetIntArrayRegion(array, 0, static_cast<jsize>(out.size()), out.data());
  return array;
}

// Every frame of a GIF composed by giflib's indices and the disposal rules, R, G, B, A bytes.
PROBE(compositeGif)(JNIEnv* env, jclass, jbyteArray gif) -> jobjectArray {
  dztest::GifFile file;
  if (!dztest::readGif(bytesOf(env, gif), &file)) return nullptr;
  const auto frames = dztest::compositeGif(file);
  jclass byteArrayClass = env->FindClass("[B");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(frames.size()), byteArrayClass, nullptr);
  for (size_t i = 0; out && i < frames.size(); ++i) {
    jbyteArray frame = arrayOf(env, frames[i]);
    env->SetObjectArrayElement(out, static_cast<jsize>(i), frame);
    env->DeleteLocalRef(frame);
  }
  return out;
}

PROBE(openC)(JNIEnv* env, jclass, jstring path, jint width, jint height) -> jlong {
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (!chars) return 0;
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(chars), 0, ZIRK_FMT_RGBA, 0);
  env->ReleaseStringUTFChars(path, chars);
  if (!d) return 0;
  ZirkImageInfo info{};
  const int32_t type = DORVAZIRK_Parser(d, &info);
  if (type != ZIRK_IMAGE_GIF && type != ZIRK_IMAGE_AGIF) {
    DORVAZIRK_DestroyDecInfo(d);
    return 0;
  }
  auto* c = new CDecoder{d, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  return static_cast<jlong>(reinterpret_cast<intptr_t>(c));
}

// The next frame into out (width x height x 4 bytes); the decoder's result.
PROBE(decodeC)(JNIEnv* env, jclass, jlong handle, jbyteArray out) -> jint {
  auto* c = reinterpret_cast<CDecoder*>(static_cast<intptr_t>(handle));
  const int ret = DORVAZIRKI_DecodeAGIF(c->d, c->pixels.data(), c->width, c->height);
  env->SetByteArrayRegion(out, 0, static_cast<jsize>(c->pixels.size()), reinterpret_cast<const jbyte*>(c->pixels.data()));
  return ret;
}

PROBE(closeC)(JNIEnv*, jclass, jlong handle) -> void {
  auto* c = reinterpret_cast<CDecoder*>(static_cast<intptr_t>(handle));
  DORVAZIRKI_AborAGIF(c->d);
  DORVAZIRK_DestroyDecInfo(c->d);
  delete c;
}

// A GIF of `frames` full frames of width x height random indices into a 256-colour palette: about
// a byte and a half per pixel once LZW-coded, whatever encodes it.
PROBE(noiseGif)(JNIEnv* env, jclass, jint width, jint height, jint frames) -> jbyteArray {
  dztest::GifFile gif;
  gif.screenWidth = width;
  gif.screenHeight = height;
  for (int i = 0; i < 256; ++i) gif.globalPalette.insert(gif.globalPalette.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(i * 13)});
  uint32_t seed = 12345;
  for (int k = 0; k < frames; ++k) {
    dztest::GifFrame f;
    f.width = width;
    f.height = height;
    f.delay = 10;
    f.hasGraphicControl = true;
    f.indices.resize(size_t(width) * size_t(height));
    for (uint8_t& index : f.indices) {
      seed = seed * 1664525u + 1013904223u;
      index = uint8_t(seed >> 24);
    }
    gif.frames.push_back(std::move(f));
  }
  return arrayOf(env, dztest::writeGif(gif));
}
