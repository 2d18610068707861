// The Java host shows a watch face with the built-in widgets: FaceHost (a
// Java program in a VM this test embeds) starts libostel, loads the face
// with loadView3 above its initial view and draws it at 10:08:30; it then
// sends a complication record with setData and moves the test time twenty
// minutes on, and draws again. This test owns the window's GL surface, as
// the host's platform would, and reads both snapshots: the second shows the
// complication and hands that moved.
#include <gtest/gtest.h>
#include <jni.h>

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_jni.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "egl_context.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkStream.h"
#include "include/encode/SkPngEncoder.h"
#include "jni/jni_bridge.h"

namespace {

constexpr int kSize = 240;
// 2026-12-20 10:08:30 UTC, and twenty minutes on.
constexpr jlong kFaceSeconds = 1797761310;
constexpr jlong kMoveSeconds = 20 * 60;

JavaVM* Vm() {
  static JavaVM* vm = [] {
    std::string class_path = std::string("-Djava.class.path=") + OSTEL_JNI_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>(class_path.c_str()), nullptr},
                              {const_cast<char*>("-Dostel.embedded=true"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, 2, options, JNI_FALSE};
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK)
      return static_cast<JavaVM*>(nullptr);
    if (JNI_OnLoad(created, nullptr) != JNI_VERSION_1_6) return static_cast<JavaVM*>(nullptr);
    return created;
  }();
  return vm;
}

std::string Text(JNIEnv* env, jobject object) {
  if (object == nullptr) return "(null)";
  const char* chars = env->GetStringUTFChars(static_cast<jstring>(object), nullptr);
  std::string text = chars;
  env->ReleaseStringUTFChars(static_cast<jstring>(object), chars);
  return text;
}

// The RGBA rows of a Java HardwareBuffer, written as `name`.png beside the
// test's output.
std::vector<uint8_t> Pixels(JNIEnv* env, jobject java, const char* name) {
  std::vector<uint8_t> rows;
  AHardwareBuffer* buffer = java != nullptr ? AHardwareBuffer_fromHardwareBuffer(env, java) : nullptr;
  if (buffer == nullptr) return rows;
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  void* pixels = nullptr;
  if (desc.width != kSize || desc.height != kSize ||
      AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &pixels) != 0) {
    return rows;
  }
  rows.resize(static_cast<size_t>(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    memcpy(&rows[static_cast<size_t>(y) * kSize * 4],
           static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * desc.stride * 4, kSize * 4);
  }
  AHardwareBuffer_unlock(buffer, nullptr);
  SkPixmap frame(SkImageInfo::Make(kSize, kSize, kRGBA_8888_SkColorType, kPremul_SkAlphaType), rows.data(), kSize * 4);
  std::filesystem::create_directories(OSTEL_JNI_OUTPUT);
  SkFILEWStream file((std::string(OSTEL_JNI_OUTPUT) + "/" + name + ".png").c_str());
  if (file.isValid()) SkPngEncoder::Encode(&file, frame, SkPngEncoder::Options());
  return rows;
}

// Pixels of the box [x0, x1) x [y0, y1) that differ by more than 24 in a
// channel.
int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int y0, int x1, int y1) {
  int changed = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = (static_cast<size_t>(y) * kSize + x) * 4;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a[at + c] - b[at + c]) > 24) {
          ++changed;
          break;
        }
      }
    }
  }
  return changed;
}

TEST(JniFaceTest, JavaHostShowsTheComplicationAndTheHandsMove) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  ASSERT_NE(Vm(), nullptr);
  JNIEnv* env = nullptr;
  ASSERT_EQ(Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6), JNI_OK);
  jclass host = env->FindClass("FaceHost");
  ASSERT_NE(host, nullptr);
  jmethodID show = env->GetStaticMethodID(host, "show", "(Ljava/lang/String;IJJ)LFaceHost$Frames;");
  ASSERT_NE(show, nullptr);
  const std::string face = std::string(OSTEL_WIDGET_TESTDATA) + "/watch_face.svgml";
  jobject frames =
      env->CallStaticObjectMethod(host, show, env->NewStringUTF(face.c_str()), kSize, kFaceSeconds, kMoveSeconds);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    FAIL() << "FaceHost.show raised";
  }
  ASSERT_NE(frames, nullptr);
  jclass frames_class = env->GetObjectClass(frames);
  auto Field = [&](const char* name, const char* type) {
    return env->GetObjectField(frames, env->GetFieldID(frames_class, name, type));
  };
  const std::string log = Text(env, Field("log", "Ljava/lang/String;"));
  auto values = static_cast<jobjectArray>(Field("values", "[Ljava/lang/String;"));
  std::vector<std::string> value;
  for (int i = 0; i < 6; ++i) value.push_back(Text(env, env->GetObjectArrayElement(values, i)));
  // 10:08:30, then 10:28:30: the hour hand at 304 then 314 degrees, the
  // minute hand at 48 then 168; the complication's classes name its type
  // once the record came.
  EXPECT_NEAR(std::atof(value[0].c_str()), 304, 0.5) << log;
  EXPECT_NEAR(std::atof(value[1].c_str()), 48, 0.5) << log;
  EXPECT_NEAR(std::atof(value[3].c_str()), 314, 0.5) << log;
  EXPECT_NEAR(std::atof(value[4].c_str()), 168, 0.5) << log;
  EXPECT_EQ(value[2].find("ranged-value"), std::string::npos) << value[2];
  EXPECT_EQ(value[5].rfind("ranged-value", 0), 0u) << value[5];

  std::vector<uint8_t> before = Pixels(env, Field("before", "Landroid/hardware/HardwareBuffer;"), "face_before");
  std::vector<uint8_t> after = Pixels(env, Field("after", "Landroid/hardware/HardwareBuffer;"), "face_after");
  ASSERT_EQ(before.size(), static_cast<size_t>(kSize) * kSize * 4) << log;
  ASSERT_EQ(after.size(), before.size()) << log;
  // The ranged complication's box (10%..40% across, 60%..90% down) shows
  // its value arc; the minute hand left the upper right quarter for the
  // lower right one; the straight complication, with no data, is as it was.
  EXPECT_GT(Changed(before, after, 24, 144, 96, 216), 100) << "the complication";
  EXPECT_GT(Changed(before, after, 122, 20, 200, 118), 50) << "the minute hand's old place";
  EXPECT_GT(Changed(before, after, 122, 122, 220, 220), 50) << "the minute hand's new place";
  EXPECT_EQ(Changed(before, after, 150, 150, 210, 210), 0) << "the straight complication";
}

}  // namespace
