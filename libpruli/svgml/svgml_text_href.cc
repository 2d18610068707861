// Text from text-href: a text element names a cache file whose texts are
// valid between two moments; when the element's next update time has come
// the walk picks the text valid now (the narrowest window wins), stores it
// in the element and remembers when to look again.
#include "svgml/svgml_draw.h"

#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "text/shapedtext.h"
#include "text/svgml_text_metrics.h"

extern "C" void svgml_text_href_function(void) {}

using namespace svgml_geometry;

namespace {

constexpr uint32_t kUpdateTimeOffset = 160;
constexpr uint32_t kContentChanged = 0x20;
constexpr uint32_t kListRecordSize = 12;
// Timers are only set for updates within half a day.
constexpr uint32_t kMaxTimerSeconds = 43199;
constexpr uint32_t kResetTextCache = 5;

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

int Redisplay(gluecontext* ctx, int64_t, uint64_t) { return redisplay_callback(ctx); }

void Log(svgml* view, const char* message, const char* name) {
  glueWriteLogEntry(view->record != nullptr ? view->record->path : nullptr, 0, kPruliNotFound, message, name, nullptr);
}

void MarkChanged(svgelement* e, bool tracking) {
  if (!tracking || !Has(e, SVGML_CLASS_EVENTS)) return;
  uint8_t flags = svgml_detail::Read8(e, kSvgmlChangeFlagsOffset);
  svgml_detail::Write8(e, kSvgmlChangeFlagsOffset, static_cast<uint8_t>(flags | kContentChanged));
}

// Stores the text in the element at the offset; the record may move.
int StoreText(svgml* view, uint32_t at, const char* text, int length) {
  svgelement* e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  uint16_t id = e->id;
  uint32_t handle = get_xml_elem_handle(view, at);
  if (handle == 0) return kPruliInvalid;
  int changed = 0;
  int result = set_text_buffer_attribute(view, handle, text, length, id, &changed);
  delete_xml_elem_handle(view, handle);
  return result == kPruliTooLarge ? 0 : result;
}

// A text list: `count` records of a text reference and the first and last
// second it is valid, then the texts in record order, each terminated.
int UpdateFromList(svgml* view, uint32_t at, cachecontext* cache, cachefile* file, const char* name, uint32_t now,
                   bool tracking) {
  auto* bytes = static_cast<const uint8_t*>(get_cache_raw_buffer(file));
  int32_t size = get_cache_length(file);
  uint32_t count = cache_get32(file, kCacheItemCountAt) & 0xFF;
  if (bytes == nullptr || size < 0 || static_cast<uint32_t>(size) < count * kListRecordSize) count = 0;
  svgelement* e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  reset_elem_text_cache(view, e, kResetTextCache);
  const char* family = get_svgml_font_family(view, at);
  uint32_t next = 0xFFFFFFFFu;
  int chosen = -1, chosen_length = 0;
  uint32_t chosen_span = 0, text_at = count * kListRecordSize;
  const char* chosen_text = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    // Every text goes to the blob, so the peer engine has all of them.
    const char* text = reinterpret_cast<const char*>(bytes) + text_at;
    int length = 0;
    while (text_at + static_cast<uint32_t>(length) < static_cast<uint32_t>(size) && text[length] != '\0') ++length;
    textblobutils_add_text(view->ctx, family != nullptr && family[0] != '\0' ? family : nullptr, text, length);
    text_at += static_cast<uint32_t>(length) + 1;
    uint32_t start = Read32(bytes + i * kListRecordSize + 4), end = Read32(bytes + i * kListRecordSize + 8);
    if (start > now) {
      if (start < next) next = start;
    } else if (now <= end) {
      uint32_t span = end - start;
      if (chosen < 0 || span <= chosen_span) {
        chosen = static_cast<int>(i);
        chosen_span = span;
        chosen_text = text;
        chosen_length = length;
      }
      if (end != 0xFFFFFFFFu && end + 1 < next) next = end + 1;
    }
  }
  if (chosen < 0) {
    close_cache_file(cache, file);
    reset_cache_file(file, 1);
    Log(view, "No valid text found", name);
    e = get_svgml_elem(view, at, 0);
    if (e != nullptr) svgml_detail::Write32(e, kUpdateTimeOffset, now);
    return 1;  // closed already
  }
  if (StoreText(view, at, chosen_text, chosen_length) != 0) return kPruliInvalid;
  e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  MarkChanged(e, tracking);
  svgml_detail::Write32(e, kUpdateTimeOffset, next);
  if (next - now <= kMaxTimerSeconds) glueStartTimer(view->ctx, (next - now) * 1000u, Redisplay, 0);
  return 0;
}

// A timed file of texts: the item valid now is the element's text until the
// earlier of the file's end and its next change.
int UpdateFromTimed(svgml* view, uint32_t at, cachefile* file, const char* name, uint32_t now, bool tracking) {
  svgelement* e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  if ((get_timed_item_flags(file) & kTimedFlagTexts) == 0) {
    // Not a file of texts: reported, and the walk goes on.
    svgml_detail::Write32(e, kUpdateTimeOffset, now);
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  update_timed_cache_file(file, static_cast<int64_t>(now) * 1000, 0);
  const char* text = static_cast<const char*>(get_timed_cache_item_buffer(file));
  if (text == nullptr) {
    Log(view, "File not found", name);
    svgml_detail::Write32(e, kUpdateTimeOffset, now);
    return 0;
  }
  int32_t stored = get_timed_cache_item_size(file);
  int length = stored < 2 ? 0 : stored > 32768 ? 0x7FFF : stored - 1;
  reset_elem_text_cache(view, e, kResetTextCache);
  if (StoreText(view, at, text, length) != 0) return kPruliInvalid;
  e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  MarkChanged(e, tracking);
  uint32_t end = cache_get32(file, kCacheEndAt), change = cache_get32(file, kCacheNextUpdateAt);
  svgml_detail::Write32(e, kUpdateTimeOffset, end < change ? end : change);
  return 0;
}

}  // namespace

extern "C" int update_svgml_text_href(svgml* view, uint32_t at, int tracking) {
  svgelement* e = get_svgml_elem(view, at, 0);
  if (e == nullptr || !Has(e, SVGML_CLASS_TEXT) || !IsText(Number(e))) return 0;
  uint16_t name_id = static_cast<uint16_t>(Short(e, kOffTextHref));
  if (name_id <= SVGML_NAME_NONE) return 0;
  uint32_t now = static_cast<uint32_t>(glueEpochTime(view->ctx) / 1000);
  if (now < svgml_detail::Read32(e, kUpdateTimeOffset)) return 0;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* name = get_svgml_name(view, name_id);
  cachefile* file = name != nullptr ? open_cache_file(cache, name, 0, kCacheOpenLoad) : nullptr;
  if (file == nullptr) {
    Log(view, "File not found", name);
    svgml_detail::Write32(e, kUpdateTimeOffset, now);
    return 0;
  }
  int result = 0;
  if (is_timed_cache_item(file)) {
    result = UpdateFromTimed(view, at, file, name, now, tracking != 0);
    close_cache_file(cache, file);
    return result;
  }
  result = UpdateFromList(view, at, cache, file, name, now, tracking != 0);
  if (result == 1) return 0;
  close_cache_file(cache, file);
  return result;
}
