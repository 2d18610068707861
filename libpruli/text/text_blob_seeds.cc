// Writes the seed corpus of pruli_text_blob_fuzz: full and delta blobs made
// with the blob's own functions.
//
// Regenerate (from a host build):
//   build/host/libpruli/text/pruli_text_blob_seeds libpruli/text/blob_corpus
#include <cstring>
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "glue/glue.h"
#include "text/text_blob.h"

namespace {

// Stores the path in its extended form and counts the terminator in the record size:
// "/fonts/a.ttf" becomes 15 characters after "#0#", so the record takes 24 + 15 + 1 = 40 bytes.
// The path must be copied with that terminator.
uint16_t AddFont(textblob* b, const char* path, uint32_t flags) {
  std::string extended = std::string("#0#") + path;
  uint32_t n = kFontSpecHeaderSize + static_cast<uint32_t>(extended.size()) + 1;
  textblobitem* item = textblob_create_item(b, n);
  textblob_set_item_type(item, kTextBlobItemFontSpec);
  auto* s = static_cast<fontspec*>(textblob_get_item_data(item));
  s->record_size = n;
  s->flags = flags;
  s->weight = 400;
  s->font_id = textblob_get_new_id(b);
  std::memcpy(s->path, extended.c_str(), extended.size() + 1);
  return s->font_id;
}

// Either id or hash must be nonzero, because a merge refuses a text that has neither.
void AddText(textblob* b, uint32_t id, uint32_t hash, uint32_t count, uint16_t font) {
  textblobitem* item = textblob_create_item(b, kShapedTextHeaderSize + 20 * count);
  textblob_set_item_type(item, kTextBlobItemShapedText);
  auto* t = static_cast<shapedtext*>(textblob_get_item_data(item));
  t->id_low = id;
  t->hash = hash;
  t->font_size = 24;
  t->shape_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    t->shapes[i] =
        textshape{'0' + i, static_cast<uint16_t>(20 + i), font, 12.f, 1.f, kTextDirectionLr, 0, 0};
  }
}

void AddLayout(textblob* b, uint32_t id, uint16_t font) {
  textblobitem* item = textblob_create_item(b, kShapedLayoutHeaderSize + 2 * 32);
  textblob_set_item_type(item, kTextBlobItemShapedLayout);
  auto* l = static_cast<shapedlayout*>(textblob_get_item_data(item));
  l->id_low = id;
  l->line_count = 2;
  l->lines[0] = shapedline{2, kTextDirectionLr, 0, 2, 30.f, 30.f, 0, 0, 0, 0};
  l->lines[1] = shapedline{1, kTextDirectionLr, 2, 1, 20.f, 20.f, font, 99, 8, 0};
}

// Copies each blob up to its capacity, not its used size, since adoption checks the header's size
// field against the bytes received. The first pair takes 4 + 512 + 256 = 772 bytes.
vek::fuzz::Seed Pair(const textblob* full, const textblob* delta) {
  vek::fuzz::Seed seed;
  uint32_t n = textblob_get_size(full);
  seed.insert(seed.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
  seed.insert(seed.end(), textblob_get_data(full), textblob_get_data(full) + n);
  seed.insert(seed.end(), textblob_get_data(delta),
              textblob_get_data(delta) + textblob_get_size(delta));
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  gluecontext* ctx = glueCreate(nullptr);
  auto* full = static_cast<textblob*>(textblob_create(ctx, 512));
  auto* delta = static_cast<textblob*>(textblob_create(ctx, 256));
  uint16_t a = AddFont(full, "/fonts/a.ttf", 0);
  uint16_t e = AddFont(full, "/fonts/emoji.ttf", kFontSpecEmoji);
  AddText(full, 1, 0, 3, a);
  AddText(full, 0, 0x1234, 2, e);
  AddLayout(full, 1, a);
  writer.Add("empty_delta", Pair(full, delta));
  // Continues the full blob's numbering, so that the delta's font gets id 3 instead of repeating
  // id 1, which already names another font there.
  textblob_set_current_id(delta, textblob_get_current_id(full));
  uint16_t b = AddFont(delta, "/fonts/b.ttf", kFontSpecVariable);
  // Reuses id 1 so that the merge has a counterpart to replace.
  AddText(delta, 1, 0, 4, b);
  // This item brings the used size to 324 bytes, beyond the 256 of the blob, which grows by a page
  // to 4352.
  AddLayout(delta, 1, b);
  writer.Add("replace_element", Pair(full, delta));
  // The first item is the specification of font b. Marking leaves its bytes in place, and the text
  // and layout behind it still name that font.
  textblob_delete_item(delta, textblob_get_first_offset(delta));
  writer.Add("marked_item", Pair(full, delta));
  textblob_delete(ctx, full);
  textblob_delete(ctx, delta);
  glueDelete(ctx);
  return writer.Finish();
}
