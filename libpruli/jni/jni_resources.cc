// The host's resources ("./Resources/" paths) from the callbacks object's
// `getTivroResource`: bytes, a host object, or timed arrays of host objects.
#include <jni.h>
#include <string.h>

#include <map>
#include <mutex>

#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_bridge.h"
#include "jni/jni_services.h"
#include "log/log.h"

namespace {

using ostel_jni::Globals;
using ostel_jni::NativeContext;

// These values are compared with the number the host's resource object returns, so they must stay
// in step with the Java side.
enum HostKind { kBytes = 0, kObject = 1, kTimedBitmaps = 2, kTimedStrings = 3 };
constexpr int32_t kResourceHandle = -1;
constexpr int kResourceMemory = 5;

// Clamps instead of casting, because a cast would wrap: 4294967296 would become 0 and end an item
// at once. Here -5 gives 0 and 5000000000 gives 4294967295.
uint32_t Seconds(jlong value) {
  if (value < 0) return 0;
  if (value > static_cast<jlong>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// The reference is the first four bytes of item `index`, counted from the end of the header.
// memcpy avoids assuming that the address is aligned.
uint32_t ItemReference(const void* header, int index) {
  uint32_t ref;
  memcpy(&ref, static_cast<const uint8_t*>(header) + kTimedHeaderSize + kTimedItemSize * index, sizeof(ref));
  return ref;
}

// Drops the references of the items appended so far, then the block.
void DropTimed(gluecontext* ctx, JNIEnv* env, void* header) {
  // The count comes from the block itself, so a list that failed halfway is undone only as far as
  // it was filled.
  int32_t count;
  memcpy(&count, static_cast<const uint8_t*>(header) + 12, sizeof(count));
  for (int i = 0; i < count; i++) {
    uint32_t ref = ItemReference(header, i);
    // The object must be fetched before its reference is dropped, since the number is the only way
    // back to the global reference.
    env->DeleteGlobalRef(static_cast<jobject>(cache_ref_get(ref)));
    cache_ref_drop(ref);
  }
  glueFreeMemory(ctx, header);
}

// Turns the host's array into one timed cache block whose items refer to global references.
// Returns 1 with all outputs set, or 0 with the outputs untouched and everything acquired here
// given back.
int TimedArray(gluecontext* ctx, JNIEnv* env, jobject resource, int kind, int* type, int* size, void** data) {
  auto items = static_cast<jobjectArray>(env->CallObjectMethod(resource, Globals().resource[2]));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  // A null array and an empty one are both refused, so a timed block has at least one item.
  const jsize count = items != nullptr ? env->GetArrayLength(items) : 0;
  if (count == 0) {
    if (items != nullptr) env->DeleteLocalRef(items);
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  const uint32_t flags = kind == kTimedBitmaps ? kTimedFlagHostBitmaps : kTimedFlagHostStrings;
  void* header = nullptr;
  int32_t length = 0;
  int32_t allocated = 0;
  int result = init_timed_cache_file_header(ctx, &header, &length, &allocated, flags, count);
  if (result != 0) {
    // The header call may fail after it has allocated, so the block is tested separately from the
    // result.
    if (header != nullptr) glueFreeMemory(ctx, header);
    env->DeleteLocalRef(items);
    return PRULI_REPORT(result), 0;
  }
  for (jsize i = 0; i < count && result == 0; i++) {
    jobject item = env->GetObjectArrayElement(items, i);
    jobject object = item != nullptr ? env->CallObjectMethod(item, Globals().timed_item[2]) : nullptr;
    // The items outlive this call, while local references do not, so each object is promoted to a
    // global one.
    jobject global = object != nullptr && !env->ExceptionCheck() ? env->NewGlobalRef(object) : nullptr;
    uint32_t begin = 0;
    uint32_t end = 0;
    if (global != nullptr) {
      begin = Seconds(env->CallLongMethod(item, Globals().timed_item[0]));
      end = Seconds(env->CallLongMethod(item, Globals().timed_item[1]));
    }
    if (global == nullptr || env->ExceptionCheck()) {
      env->ExceptionClear();
      result = kPruliInvalid;
    } else {
      // On success the block takes over the global reference, and from then on DropTimed is what
      // releases it on failure.
      result = append_timed_cache_item_header(header, 0, flags, begin, end, 0, 0, 0, global);
    }
    // Covers the item that was not appended. DropTimed does not know it, so its reference would
    // leak otherwise.
    if (result != 0 && global != nullptr) env->DeleteGlobalRef(global);
    // Local references are freed on each pass, so a long array cannot fill the VM's local
    // reference table.
    if (object != nullptr) env->DeleteLocalRef(object);
    if (item != nullptr) env->DeleteLocalRef(item);
  }
  env->DeleteLocalRef(items);
  if (result != 0) {
    DropTimed(ctx, env, header);
    return PRULI_REPORT(result), 0;
  }
  *type = kCacheTypeTimed;
  *size = length;
  *data = header;
  return 1;
}

int FromResource(gluecontext* ctx, JNIEnv* env, jobject resource, int* type, int* size, void** data) {
  const jint kind = env->CallIntMethod(resource, Globals().resource[0]);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  if (kind == kTimedBitmaps || kind == kTimedStrings) return TimedArray(ctx, env, resource, kind, type, size, data);
  // An unknown number is refused before the host is asked for the object.
  if (kind != kBytes && kind != kObject) return PRULI_REPORT(kPruliInvalid), 0;
  jobject object = env->CallObjectMethod(resource, Globals().resource[1]);
  if (env->ExceptionCheck() || object == nullptr) {
    env->ExceptionClear();
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  int ok = 0;
  if (kind == kBytes) {
    jclass byte_array = env->FindClass("[B");
    // The host's stated kind is checked against the real class, because the array calls below are
    // undefined on any other object.
    const bool is_bytes = byte_array != nullptr && env->IsInstanceOf(object, byte_array);
    if (byte_array != nullptr) env->DeleteLocalRef(byte_array);
    if (!is_bytes) {
      env->ExceptionClear();
      env->DeleteLocalRef(object);
      return PRULI_REPORT(kPruliInvalid), 0;
    }
    auto bytes = static_cast<jbyteArray>(object);
    const jsize length = env->GetArrayLength(bytes);
    // One extra byte holds a terminator for readers that treat the data as text. `size` leaves it
    // out: 5 bytes take a block of 6 and report 5. `type` keeps the caller's value in this branch.
    auto* block = static_cast<char*>(glueAllocMemory(ctx, kResourceMemory, length + 1));
    if (block == nullptr) {
      PRULI_REPORT(kPruliNoMemory);
    } else {
      env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(block));
      block[length] = 0;
      *size = length;
      *data = block;
      ok = 1;
    }
  } else {
    // The block stores just the reference, not the bitmap. It is allocated first, so that a failed
    // allocation leaves no global reference to undo; if the reference fails, the block is freed.
    auto* block = static_cast<jobject*>(glueAllocMemory(ctx, kResourceMemory, sizeof(jobject)));
    jobject global = block != nullptr ? env->NewGlobalRef(object) : nullptr;
    if (global == nullptr) {
      if (block != nullptr) glueFreeMemory(ctx, block);
      PRULI_REPORT(kPruliNoMemory);
    } else {
      *block = global;
      *size = static_cast<int>(sizeof(jobject));
      *type = kCacheTypeHostBitmap;
      *data = block;
      ok = 1;
    }
  }
  env->DeleteLocalRef(object);
  return ok;
}

}  // namespace

// Returns -1 for success and 0 for failure, the reverse of the usual sign. The size and data
// outputs are cleared before any check, so they are defined on each failure where they were
// supplied.
extern "C" int glueGetResource(gluecontext* ctx, const char* path, int* type, int* size, void** data) {
  if (size != nullptr) *size = 0;
  if (data != nullptr) *data = nullptr;
  if (path == nullptr || type == nullptr || size == nullptr || data == nullptr) return PRULI_REPORT(kPruliInvalid), 0;
  NativeContext* context = ostel_jni::ContextForEngine(ctx);
  jmethodID method = Globals().callbacks[ostel_jni::kGetTivroResource];
  if (context == nullptr || context->callbacks == nullptr || method == nullptr) return PRULI_REPORT(kPruliInvalid), 0;
  JNIEnv* env = ostel_jni::UpcallEnv();
  if (env == nullptr) return 0;
  const char* relative = glueIsResource(ctx, path);
  if (relative == nullptr) return PRULI_REPORT(kPruliInvalid), 0;
  jstring name = env->NewStringUTF(relative);
  if (name == nullptr) {
    env->ExceptionClear();
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  jobject resource = env->CallObjectMethod(context->callbacks, method, name);
  env->DeleteLocalRef(name);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  // A null answer means that the host has no such resource, so it is not reported as an error.
  if (resource == nullptr) return 0;
  int ok = FromResource(ctx, env, resource, type, size, data);
  env->DeleteLocalRef(resource);
  return ok ? kResourceHandle : 0;
}

namespace {

// The blocks the cache holds between its get and its release: the engine
// frees a resource's block itself, the cache only gives the handle back.
struct HeldResources {
  std::mutex mutex;
  std::map<int32_t, std::pair<gluecontext*, void*>> blocks;
  int32_t next = 1;
};

HeldResources& Held() {
  static HeldResources held;
  return held;
}

int CacheIsResource(void* user, const char* path) {
  return glueIsResource(static_cast<gluecontext*>(user), path) != nullptr ? 1 : 0;
}

// Each resource has the same engine handle, -1, which cannot tell blocks apart. The cache is
// therefore given its own positive number, 1 for the first block and 2 for the next, mapped to the
// block and its engine.
int CacheGet(void* user, const char* path, void** block, int* size, int* type, int32_t* handle) {
  auto* ctx = static_cast<gluecontext*>(user);
  if (glueGetResource(ctx, path, type, size, block) != kResourceHandle) return kPruliNotFound;
  HeldResources& held = Held();
  std::lock_guard<std::mutex> lock(held.mutex);
  if (held.next <= 0) held.next = 1;
  *handle = held.next++;
  held.blocks[*handle] = {ctx, *block};
  return 0;
}

void CacheRelease(void* user, int32_t handle) {
  (void)user;
  // The entry leaves the map under the lock and is freed outside it, so the engine is not called
  // with the mutex held. An unknown or already released handle is ignored, which prevents a second
  // free.
  std::pair<gluecontext*, void*> entry{nullptr, nullptr};
  {
    HeldResources& held = Held();
    std::lock_guard<std::mutex> lock(held.mutex);
    auto found = held.blocks.find(handle);
    if (found == held.blocks.end()) return;
    entry = found->second;
    held.blocks.erase(found);
  }
  glueFreeMemory(entry.first, entry.second);
  glueReleaseResource(entry.first, kResourceHandle);
}

}  // namespace

namespace ostel_jni {

// The engine is passed as the `user` pointer that CacheIsResource and CacheGet cast back, so it
// must stay alive while the cache can call them.
void InstallResourceHost(gluecontext* engine, cachecontext* cache) {
  cache_resource_host host{CacheIsResource, CacheGet, CacheRelease, engine};
  set_cache_resource_host(cache, &host);
}

}  // namespace ostel_jni
