// Received text blobs, as the low-power engine takes them from the peer: a
// full blob and a delta blob are adopted, the delta merged into the full
// one, unreferenced font specifications dropped and the shapes walked.
//
// Input: u32 length of the full blob, its bytes, then the delta's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glue/glue.h"
#include "text/text_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 65536) return 0;
  uint32_t first = 0;
  std::memcpy(&first, data, 4);
  if (first > size - 4) return 0;
  gluecontext* ctx = glueCreate(nullptr);
  if (ctx == nullptr) return 0;
  textblob* full = textblob_adopt(ctx, data + 4, first);
  textblob* delta = textblob_adopt(ctx, data + 4 + first, size - 4 - first);
  if (full != nullptr && delta != nullptr) {
    if (textblobutils_merge_blobs(full, delta) == 0)
      textblobutils_remove_unreferenced_fontspecs(full);
    textblob_compact(full);
    uint32_t sum = 0;
    textblobutils_iterate_shapes(
        full,
        [](textblob*, textshape* shapes, uint32_t count, void* user) {
          for (uint32_t i = 0; i < count; ++i)
            *static_cast<uint32_t*>(user) += shapes[i].glyph_index;
          return 0;
        },
        &sum);
    // Every walk stays inside the used bytes.
    for (uint32_t at = textblob_get_first_offset(full); at != 0;
         at = textblob_get_next_offset(full, at)) {
      if (at + textblob_get_item_size(textblob_get_item(full, at)) > textblob_get_used_size(full))
        __builtin_trap();
    }
  }
  textblob_delete(ctx, full);
  textblob_delete(ctx, delta);
  glueDelete(ctx);
  return 0;
}
