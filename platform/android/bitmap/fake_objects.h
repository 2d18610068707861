#pragma once

// The objects behind the fake JNI references (shared by the fake JNI and
// the bitmap library).

#include <jni.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace android_fake {

struct FakeObject {
  enum Kind { kString, kBitmap } kind;
  std::string text;
  uint32_t width = 0, height = 0, stride = 0, flags = 0;
  int32_t format = 0;
  std::vector<uint8_t> pixels;
  bool locked = false;
  bool fail_lock = false;
};

extern std::mutex g_lock;
extern int g_locked;
// The live object behind a reference, or null.
FakeObject* Find(jobject object);

}  // namespace android_fake
