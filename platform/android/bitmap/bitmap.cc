// AndroidBitmap_* over the fake bitmap objects.
#include "android/bitmap.h"

#include "fake_objects.h"

using android_fake::FakeObject;

namespace {

// Yields null for a null environment, an object that is not found or one of another kind, so
// callers need a single check.
FakeObject* Bitmap(JNIEnv* env, jobject object) {
  if (env == nullptr) return nullptr;
  FakeObject* o = android_fake::Find(object);
  return o != nullptr && o->kind == FakeObject::kBitmap ? o : nullptr;
}

}  // namespace

extern "C" {

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  FakeObject* o = Bitmap(env, bitmap);
  if (o == nullptr || info == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  info->width = o->width;
  info->height = o->height;
  info->stride = o->stride;
  info->format = o->format;
  info->flags = o->flags;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  FakeObject* o = Bitmap(env, bitmap);
  // A set fail_lock makes the call fail before the count or the pixel pointer is touched.
  if (o == nullptr || o->fail_lock) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  // Counts locked bitmaps, not lock calls: locking one bitmap twice adds 1, and a single unlock
  // takes it back to 0.
  if (!o->locked) android_fake::g_locked++;
  o->locked = true;
  if (pixels != nullptr) *pixels = o->pixels.data();
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  FakeObject* o = Bitmap(env, bitmap);
  // Unlocking a bitmap that is not locked is an error and leaves the count alone.
  if (o == nullptr || !o->locked) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  o->locked = false;
  android_fake::g_locked--;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

}  // extern "C"
