// Host bitmaps and host timed lists through the Java runtime.
#include "cache/cache_android.h"

#include <android/bitmap.h>

#include <atomic>

#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_texture.h"
#include "cache/cache_timed.h"

using namespace cache_detail;

namespace {

// Converts Java bitmaps and strings into cache buffers, either as one image or as the items of a
// timed list. Both loaders get their JNI environment from the stored VM, so set_cache_java_vm has
// to run first and the loading thread must already be attached to it. The load's source carries
// references to Java objects rather than pixels or text; the loaders copy the content out and then
// delete the global references.
std::atomic<JavaVM*> g_vm{nullptr};
// Width and height are 16-bit signed fields in a cache record, so this is the largest size one can
// hold.
constexpr int kMaxDimension = 0x7FFF;

// GetEnv finds the environment of a thread already attached and never attaches one; a detached
// thread gets null.
JNIEnv* Attach() {
  JavaVM* vm = g_vm.load();
  void* env = nullptr;
  if (vm == nullptr || vm->GetEnv(&env, kCacheJniVersion) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

// Reads the 4-byte fields of a host timed list header.
uint32_t R32(const uint8_t* p, int at) {
  uint32_t v;
  pruli_memcpy(&v, p + at, 4);
  return v;
}

}  // namespace

extern "C" {

void set_cache_java_vm(JavaVM* vm) { g_vm.store(vm); }
JavaVM* get_cache_java_vm(void) { return g_vm.load(); }

int get_bitmap_buffer(gluecontext* ctx, JNIEnv* env, jobject bitmap, uint32_t* out_format, int* out_width,
                      int* out_height, int32_t* out_length, int32_t* allocated, void** holder) {
  AndroidBitmapInfo info{};
  if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return kPruliInvalid;
  uint32_t format;
  switch (info.format) {
    case ANDROID_BITMAP_FORMAT_RGBA_8888:
      format = kTextureRGBA8888;
      break;
    case ANDROID_BITMAP_FORMAT_RGB_565:
      format = 0x100565;
      break;
    case ANDROID_BITMAP_FORMAT_RGBA_4444:
      format = 0x104444;
      break;
    case ANDROID_BITMAP_FORMAT_A_8:
      format = kTextureA8;
      break;
    default:
      return kPruliInvalid;
  }
  // Opaque bitmaps also get the flag, since only the unpremultiplied alpha mode is excluded.
  // RGB_565 and A_8 never carry it.
  if ((format == kTextureRGBA8888 || format == 0x104444) &&
      (info.flags & ANDROID_BITMAP_FLAGS_ALPHA_MASK) != ANDROID_BITMAP_FLAGS_ALPHA_UNPREMUL) {
    format |= kTexturePremultiplied;
  }
  if (info.width > kMaxDimension || info.height > kMaxDimension) return kPruliInvalid;
  int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
  int row_bytes = 0;
  get_texture_buffer_size(format, 0, width, height, nullptr, nullptr, &row_bytes);
  // Each row copies row_bytes from the bitmap: its stride must hold them.
  if (info.stride < static_cast<uint32_t>(((width * static_cast<int>((format >> 16) & 0xFF)) + 7) / 8)) {
    return kPruliInvalid;
  }
  // The product is taken in 64 bits because the record's length is a signed 32-bit field.
  int64_t length = static_cast<int64_t>(height) * row_bytes;
  if (length > 0x7FFFFFFF) return kPruliInvalid;
  // From here on a failure can leave a buffer in *holder, which the caller has to free.
  if (!GrowBuffer(ctx, kCacheMemTable, holder, allocated, static_cast<int32_t>(length))) return kPruliNoMemory;
  // Where row_bytes exceeds the stride, the tail of each row is not copied and keeps these zeros.
  pruli_memset(*holder, 0, static_cast<int>(length));
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS) return kPruliInvalid;
  // The lock succeeded, so it must be undone even without a pixel address.
  if (pixels == nullptr) {
    AndroidBitmap_unlockPixels(env, bitmap);
    return kPruliInvalid;
  }
  int copy = row_bytes < static_cast<int>(info.stride) ? row_bytes : static_cast<int>(info.stride);
  for (int y = 0; y < height; y++) {
    pruli_memcpy(static_cast<uint8_t*>(*holder) + static_cast<int64_t>(y) * row_bytes,
                 static_cast<const uint8_t*>(pixels) + static_cast<int64_t>(y) * info.stride, copy);
  }
  if (AndroidBitmap_unlockPixels(env, bitmap) != ANDROID_BITMAP_RESULT_SUCCESS) return kPruliInvalid;
  *out_format = format;
  *out_width = width;
  *out_height = height;
  *out_length = static_cast<int32_t>(length);
  return 0;
}

// The length counts the terminating zero: "abc" gives 4, an empty string 1. On success the caller
// owns *out_data and frees it with glueFreeMemory; on failure the outputs are untouched.
int get_jstring_data(gluecontext* ctx, JNIEnv* env, jstring string, uint32_t* out_format, int32_t* out_length,
                     void** out_data) {
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (chars == nullptr) return kPruliInvalid;
  int length = pruli_strlen(chars);
  auto* copy = static_cast<char*>(glueAllocMemory(ctx, kCacheMemTable, length + 1));
  if (copy == nullptr) {
    env->ReleaseStringUTFChars(string, chars);
    return kPruliNoMemory;
  }
  pruli_memcpy(copy, chars, length + 1);
  env->ReleaseStringUTFChars(string, chars);
  *out_format = kCacheTypeText;
  *out_length = length + 1;
  *out_data = copy;
  return 0;
}

int load_cache_android_bitmap(cache_load* load) {
  if (load == nullptr || load->kind != kCacheSourceMemory || load->source == nullptr) return kPruliInvalid;
  jobject bitmap;
  // The source bytes are the reference itself, copied out so that their alignment does not matter.
  pruli_memcpy(&bitmap, load->source, sizeof(bitmap));
  JNIEnv* env = Attach();
  if (env == nullptr) return kPruliInvalid;
  uint32_t format = 0;
  int32_t length = 0;
  int result = get_bitmap_buffer(get_cache_engine(load->cache), env, bitmap, &format, &load->width, &load->height,
                                 &length, &load->allocated, &load->buffer);
  // Deleted before the result is checked, so a failed conversion does not leak the reference.
  env->DeleteGlobalRef(bitmap);
  if (result != 0) return kPruliInvalid;
  load->format = format;
  load->length = length;
  return 0;
}

int load_cache_android_timed_item(cache_load* load) {
  if (load == nullptr || load->kind != kCacheSourceMemory || load->source == nullptr) return kPruliInvalid;
  JNIEnv* env = Attach();
  if (env == nullptr) return kPruliInvalid;
  gluecontext* ctx = get_cache_engine(load->cache);
  cachefile list;
  if (init_timed_cache_file(&list, load->source, load->length) != 0) return kPruliInvalid;
  // The record serves only to check the list and read its times, so its buffer reference is given
  // back at once; begin and end stay readable.
  cache_ref_drop(cache_get32(&list, kCacheBufferAt));
  const auto* in = static_cast<const uint8_t*>(load->source);
  uint32_t flags = R32(in, 8);
  int count = static_cast<int32_t>(R32(in, 12));
  // Bitmaps win when both flags are set; a list with neither is refused.
  uint32_t out_flags = (flags & kTimedFlagHostBitmaps) != 0   ? kTimedFlagTextures
                       : (flags & kTimedFlagHostStrings) != 0 ? kTimedFlagTexts
                                                              : 0;
  if (out_flags == 0) return kPruliInvalid;
  int result = init_timed_cache_file_header(ctx, &load->buffer, &load->length, &load->allocated, out_flags, count);
  if (result != 0) return result;
  load->begin = get_cache_begin(&list);
  load->end = get_cache_end(&list);
  auto host_ref = [&](int i) {
    // An item's first field is an index into the reference table on 64-bit builds, so it cannot be
    // cast to a jobject directly.
    return reinterpret_cast<jobject>(cache_ref_get(R32(in, kTimedHeaderSize + kTimedItemSize * i)));
  };
  for (int i = 0; i < count; i++) {
    const uint8_t* item = in + kTimedHeaderSize + kTimedItemSize * i;
    uint32_t begin = R32(item, 8), end = R32(item, 12);
    jobject object = host_ref(i);
    if (out_flags == kTimedFlagTextures) {
      void* pixels = nullptr;
      int32_t allocated = 0, length = 0;
      uint32_t format = 0;
      int width = 0, height = 0;
      int r = get_bitmap_buffer(ctx, env, object, &format, &width, &height, &length, &allocated, &pixels);
      if (r == 0) {
        r = append_timed_cache_item_header(load->buffer, length, format, begin, end, 0, width, height, pixels);
      }
      // A bitmap that fails is skipped and the loop goes on, so the built list can hold fewer than
      // count items. A text that fails ends the whole load.
      if (r != 0 && pixels != nullptr) glueFreeMemory(ctx, pixels);
    } else {
      void* text = nullptr;
      int32_t length = 0;
      uint32_t format = 0;
      int r = get_jstring_data(ctx, env, static_cast<jstring>(object), &format, &length, &text);
      if (r == 0) r = append_timed_cache_item_header(load->buffer, length, kCacheTypeText, begin, end, 0, 0, 0, text);
      if (r != 0) {
        if (text != nullptr) glueFreeMemory(ctx, text);
        env->DeleteGlobalRef(object);
        // Earlier references are already deleted. With count 4 and a failure at i = 1, item 0 went
        // in its own pass, item 1 just above, and 2 and 3 go here.
        for (int k = i + 1; k < count; k++) env->DeleteGlobalRef(host_ref(k));
        cachefile built;
        if (init_timed_cache_file(&built, load->buffer, load->allocated) == 0) {
          auto* h = static_cast<uint8_t*>(load->buffer);
          // Walks the built list's own count, which covers just the texts appended so far. Each
          // pointer is looked up before its reference is dropped, as the reference is the only way
          // to it.
          for (int k = 0; k < static_cast<int32_t>(R32(h, 12)); k++) {
            uint8_t* slot = h + kTimedHeaderSize + kTimedItemSize * k;
            uint32_t ref = R32(slot, 0);
            glueFreeMemory(ctx, cache_ref_get(ref));
            cache_ref_drop(ref);
          }
          cache_ref_drop(cache_get32(&built, kCacheBufferAt));
        }
        return r;
      }
    }
    env->DeleteGlobalRef(object);
  }
  load->format = kCacheTypeTimed;
  return 0;
}

}  // extern "C"
