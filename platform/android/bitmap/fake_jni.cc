// The fake JNI environment and its objects.
#include "android_fake/fake_jni.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_objects.h"

namespace android_fake {

// Guards g_live and g_locked. It is not recursive, so code that holds it must not call Find, which
// takes it again.
std::mutex g_lock;
std::set<FakeObject*> g_live;
int g_locked = 0;
bool g_detached = false;

// Compares only the pointer value, so a null or already deleted reference gives null without being
// read. The lock is gone on return: the caller must keep other threads from deleting the object
// while it is in use.
FakeObject* Find(jobject object) {
  auto* o = reinterpret_cast<FakeObject*>(object);
  std::lock_guard<std::mutex> lock(g_lock);
  return g_live.count(o) != 0 ? o : nullptr;
}

}  // namespace android_fake

namespace {

using android_fake::FakeObject;

const char* JNICALL GetStringUTFChars(JNIEnv*, jstring string, jboolean* copy) {
  FakeObject* o = android_fake::Find(string);
  if (o == nullptr || o->kind != FakeObject::kString) return nullptr;
  if (copy != nullptr) *copy = JNI_TRUE;
  // One byte more for the terminator: "abc" takes 4. The copy is separate from the object, so it
  // outlives a deleted string and lasts until ReleaseStringUTFChars frees it.
  char* chars = new char[o->text.size() + 1];
  std::memcpy(chars, o->text.c_str(), o->text.size() + 1);
  return chars;
}

void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) { delete[] chars; }

void JNICALL DeleteRef(JNIEnv*, jobject object) {
  auto* o = reinterpret_cast<FakeObject*>(object);
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  // Erasing first makes the delete happen once: a null, unknown or repeated reference erases
  // nothing and is ignored. Local and global references share this path, as the object's one owner
  // is g_live.
  if (android_fake::g_live.erase(o) != 0) delete o;
}

JNINativeInterface_ MakeTable() {
  JNINativeInterface_ table{};
  table.GetStringUTFChars = GetStringUTFChars;
  table.ReleaseStringUTFChars = ReleaseStringUTFChars;
  table.DeleteLocalRef = DeleteRef;
  table.DeleteGlobalRef = DeleteRef;
  return table;
}

JNINativeInterface_ g_table = MakeTable();
JNIEnv_ g_env{&g_table};

jint JNICALL GetEnv(JavaVM*, void** out, jint version) {
  // A failure leaves `out` unwritten.
  if (android_fake::g_detached || version > JNI_VERSION_1_6) return JNI_EDETACHED;
  *out = &g_env;
  return JNI_OK;
}

JNIInvokeInterface_ MakeInvoke() {
  JNIInvokeInterface_ invoke{};
  invoke.GetEnv = GetEnv;
  return invoke;
}

JNIInvokeInterface_ g_invoke = MakeInvoke();
JavaVM_ g_vm{&g_invoke};

jobject Keep(FakeObject* o) {
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  android_fake::g_live.insert(o);
  return reinterpret_cast<jobject>(o);
}

}  // namespace

extern "C" {

JavaVM* fake_jni_vm(void) { return &g_vm; }
void fake_jni_set_detached(int on) { android_fake::g_detached = on != 0; }

jobject fake_jni_new_string(const char* utf8) {
  auto* o = new FakeObject;
  o->kind = FakeObject::kString;
  // std::string may not be built from a null pointer, so null becomes an empty text.
  o->text = utf8 != nullptr ? utf8 : "";
  return Keep(o);
}

jobject fake_jni_new_bitmap(uint32_t width, uint32_t height, uint32_t stride, int32_t format,
                            uint32_t flags, const void* pixels) {
  auto* o = new FakeObject;
  o->kind = FakeObject::kBitmap;
  o->width = width;
  o->height = height;
  o->stride = stride;
  o->format = format;
  o->flags = flags;
  // Reads whole rows, padding included: stride 8 and height 2 read 16 bytes, whatever the width.
  o->pixels.assign(static_cast<const uint8_t*>(pixels),
                   static_cast<const uint8_t*>(pixels) + stride * height);
  return Keep(o);
}

void fake_jni_fail_lock(jobject bitmap) {
  if (FakeObject* o = android_fake::Find(bitmap)) o->fail_lock = true;
}

int fake_jni_live_objects(void) {
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  return static_cast<int>(android_fake::g_live.size());
}

int fake_jni_locked_bitmaps(void) {
  std::lock_guard<std::mutex> lock(android_fake::g_lock);
  return android_fake::g_locked;
}

}  // extern "C"
