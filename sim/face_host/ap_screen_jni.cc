// The application processor's screen for the JVM face host: what the AP's
// composer would show while the AP drives the panel. Natives of `ApScreen`:
//
//   static native boolean open(int size)
//       a GL context (an EGL pbuffer of size x size on Mesa's surfaceless
//       platform) made current on the calling thread, the thread that draws
//       the face, as the host's window surface would be; true when it is
//   static native boolean write(HardwareBuffer frame, String path)
//       the frame (a square RGBA snapshot of the face) written to `path` as
//       3 bytes (red, green, blue) a pixel, row by row from the top: first
//       to "<path>.new", then renamed over `path`, so that a reader never
//       sees half a frame; false (and `path` as it was) when the frame is
//       not square RGBA or the file cannot be written. The frame's buffer
//       is released: the Java object is not used again
#include <jni.h>
#include <unistd.h>

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_jni.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "egl_context.h"

namespace {

std::unique_ptr<skia_testing::EglContext> g_context;

// The frame's pixels as RGB rows; empty when it is not a square RGBA frame.
std::vector<uint8_t> RgbRows(AHardwareBuffer* buffer) {
  std::vector<uint8_t> rgb;
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  if (desc.width == 0 || desc.width != desc.height ||
      desc.format != AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM || desc.stride < desc.width) {
    return rgb;
  }
  void* pixels = nullptr;
  if (AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &pixels) !=
          0 ||
      pixels == nullptr) {
    return rgb;
  }
  const size_t side = desc.width;
  rgb.resize(side * side * 3);
  for (size_t y = 0; y < side; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + y * desc.stride * 4;
    uint8_t* out = rgb.data() + y * side * 3;
    for (size_t x = 0; x < side; ++x) {
      out[x * 3] = row[x * 4];
      out[x * 3 + 1] = row[x * 4 + 1];
      out[x * 3 + 2] = row[x * 4 + 2];
    }
  }
  AHardwareBuffer_unlock(buffer, nullptr);
  return rgb;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".new";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_ApScreen_open(JNIEnv*, jclass, jint size) {
  if (size <= 0 || size > 4096) return JNI_FALSE;
  g_context = std::make_unique<skia_testing::EglContext>(size, size);
  if (!g_context->ok()) g_context.reset();
  return g_context != nullptr ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_ApScreen_write(JNIEnv* env, jclass, jobject frame, jstring path) {
  if (frame == nullptr || path == nullptr) return JNI_FALSE;
  AHardwareBuffer* buffer = AHardwareBuffer_fromHardwareBuffer(env, frame);
  if (buffer == nullptr) return JNI_FALSE;
  const std::vector<uint8_t> rgb = RgbRows(buffer);
  // The snapshot's one reference (the Java stand-in has no close()).
  AHardwareBuffer_release(buffer);
  if (rgb.empty()) return JNI_FALSE;
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) return JNI_FALSE;
  const std::string file = chars;
  env->ReleaseStringUTFChars(path, chars);
  return WriteWhole(file, rgb) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
