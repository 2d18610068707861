// Shaped text records and their blob items.
#include "text/shapedtext.h"

#include <string.h>

#include "glue/glue_host_bridge.h"
#include "log/log.h"

namespace {
constexpr int kPoolText = 13;

// Steps back from an item's data to its header, so it is only valid for data inside a blob, not
// for a heap record.
textblobitem* ItemOf(void* data) {
  return reinterpret_cast<textblobitem*>(static_cast<uint8_t*>(data) - kTextBlobItemHeaderSize);
}
// Bytes of the header and the shapes that follow it directly; a count of 0 gives the header alone.
uint32_t RecordSize(uint32_t count) { return kShapedTextHeaderSize + count * sizeof(textshape); }
}  // namespace

extern "C" {

// Makes an empty record, or gives an existing one a new font size and style while its shapes stay.
int shapedtext_create(gluecontext* ctx, shapedtext** record, float font_size, uint32_t style_low,
                      uint32_t style_high) {
  if (record == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t count = *record != nullptr ? (*record)->shape_count : 0;
  auto* r = static_cast<shapedtext*>(
      *record == nullptr
          ? glueAllocMemory(ctx, kPoolText, static_cast<int>(RecordSize(count)))
          : glueReallocMemory(ctx, kPoolText, *record, static_cast<int>(RecordSize(count))));
  if (r == nullptr) return kPruliNoMemory;
  // Only a new record is cleared: shapedtext_add_shapes reads shape_count right after creation and
  // needs it to be 0.
  if (*record == nullptr) memset(r, 0, RecordSize(0));
  r->font_size = font_size;
  r->style_low = style_low;
  r->style_high = style_high;
  *record = r;
  return 0;
}

// Appends shapes and may move the record, so pointers taken from it earlier, also by
// shapedtext_get_shapes, must be fetched again.
int shapedtext_add_shapes(gluecontext* ctx, shapedtext** record, const textshape* shapes,
                          uint32_t count) {
  if (record == nullptr || (shapes == nullptr && count != 0)) return PRULI_REPORT(kPruliInvalid);
  if (*record == nullptr) {
    // The font size starts at 0; a later shapedtext_create on the same record can set it.
    int rc = shapedtext_create(ctx, record, 0, kDefaultStyleLow, kDefaultStyleHigh);
    if (rc != 0) return rc;
  }
  uint32_t old = (*record)->shape_count;
  auto* r = static_cast<shapedtext*>(
      glueReallocMemory(ctx, kPoolText, *record, static_cast<int>(RecordSize(old + count))));
  if (r == nullptr) return kPruliNoMemory;
  // With 2 shapes held and 3 added, the new ones go to indexes 2 to 4 and the count becomes 5. A
  // count of 0 may come with null shapes, hence the test.
  if (count != 0) memcpy(&r->shapes[old], shapes, count * sizeof(textshape));
  r->shape_count = old + count;
  *record = r;
  return 0;
}

textshape* shapedtext_get_shapes(shapedtext* record, uint32_t* count) {
  if (count != nullptr) *count = record != nullptr ? record->shape_count : 0;
  return record != nullptr && record->shape_count != 0 ? record->shapes : nullptr;
}
float shapedtext_get_font_size(const shapedtext* record) {
  return record != nullptr ? record->font_size : 0;
}
void shapedtext_get_text_style(const shapedtext* record, uint32_t* low, uint32_t* high) {
  if (low) *low = record != nullptr ? record->style_low : 0xffffffffu;
  if (high) *high = record != nullptr ? record->style_high : 0xffffffffu;
}
// A high half of 1 and a low half of 2 give 0x100000002. A record not yet added to a blob has id
// 0, as does a null one.
uint64_t shapedtext_get_id(const shapedtext* record) {
  return record != nullptr ? (static_cast<uint64_t>(record->id_high) << 32) | record->id_low : 0;
}
uint32_t shapedtext_get_hash(const shapedtext* record) {
  return record != nullptr ? record->hash : 0;
}
void shapedtext_delete(gluecontext* ctx, shapedtext* record) {
  if (record != nullptr) glueFreeMemory(ctx, record);
}

// Stores a copy in the blob, so the caller still has to delete its heap record. The id and hash
// are written to the record first because the copy must carry them.
int shapedtext_add_to_textblob(textblob* blob, shapedtext* record, uint32_t id_low,
                               uint32_t id_high, uint32_t hash) {
  if (blob == nullptr || record == nullptr) return PRULI_REPORT(kPruliInvalid);
  record->id_low = id_low;
  record->id_high = id_high;
  record->hash = hash;
  uint32_t size = RecordSize(record->shape_count);
  uint64_t id = (static_cast<uint64_t>(id_high) << 32) | id_low;
  if (shapedtext* existing = textblob_find_shapedtext(blob, id, hash)) {
    textblobitem* item = ItemOf(existing);
    // An item is overwritten in place only if the record fits. Its data_size is left alone, so an
    // item made for 5 shapes can take 3 and later 5 again.
    if (item->data_size < size) {
      console_printf("Item needs to be replaced. Not supported yet\n");
      return kPruliNotSupported;
    }
    memcpy(existing, record, size);
    return 0;
  }
  textblobitem* item = textblob_create_item(blob, size);
  if (item == nullptr) return PRULI_REPORT(kPruliNoMemory);
  textblob_set_item_type(item, kTextBlobItemShapedText);
  memcpy(textblob_get_item_data(item), record, size);
  return 0;
}

// The result points into the blob and must not go to shapedtext_delete.
shapedtext* shapedtext_get_from_textblob(const textblob* blob, uint64_t id, uint32_t hash) {
  return textblob_find_shapedtext(blob, id, hash);
}

int shapedtext_remove_from_textblob(textblob* blob, uint64_t id, uint32_t hash) {
  textblobiterator it;
  if (textblob_init_iterator(&it, kTextBlobItemShapedText) != 0) return kPruliInvalid;
  while (auto* t = static_cast<shapedtext*>(textblob_get_next_item_data(blob, &it))) {
    uint64_t item_id = (static_cast<uint64_t>(t->id_high) << 32) | t->id_low;
    // An item stored under id 0 is matched by its hash alone; the others are matched by id and
    // their hash is ignored.
    bool match = item_id == 0 ? t->hash == hash : item_id == id;
    // Returns at the first match, so the iterator is not used again after the blob has changed.
    // Finding no match also counts as success.
    if (match) return textblob_delete_item(blob, it.offset);
  }
  return 0;
}

// Calls back once with the whole array, not once per shape, and passes on the callback's result;
// an empty record gives 0 without a call.
int shapedtext_iterate_shapes(textblob* blob, shapedtext* record, textblob_shape_callback callback,
                              void* user) {
  if (record == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (record->shape_count == 0) return 0;
  return callback(blob, record->shapes, record->shape_count, user);
}

}  // extern "C"
