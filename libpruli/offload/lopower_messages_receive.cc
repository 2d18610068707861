// Handlers of what the peer engine sends: asset requests and the files,
// lists, settings, trove values and time exchange it pushes. Every length
// and text of a message is checked against the bytes that arrived before it
// is read or logged.
#include "cache/cache_timed.h"
#include "event/event_shell.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower_fsm.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/offload_host.h"
#include "text/fontspec.h"
#include "text/glyph_collect.h"
#include "view/view_assets.h"
#include "view/view_state.h"

extern "C" void lopower_messages_receive_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kAllocGeneral = 1, kAllocCache = 5, kAllocViewData = 4, kTextListRecordSize = 12 };
constexpr const char kHeaderDataError[] = "Header data does not fit into one Tivro message";
constexpr const char kDataSizeMismatch[] = "Data size does not match";

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

bool Traced(gluecontext* ctx, uint32_t bit) { return (glueGetTraceFlags(ctx, 1) & bit) != 0; }
const char* Name(const tivro_message_record* record) {
  return message_to_string_implementation(record->type);
}
int MsgSize(int msh_length, int payload_length) { return msh_length + payload_length; }

cachecontext* Cache(gluecontext* ctx) {
  return static_cast<cachecontext*>(glueGetCacheContext(ctx));
}

// The messages that an engine in OffloadError drops unread.
bool IgnoredInError(gluecontext* ctx) {
  offload_context* offload = offload_get_context(ctx);
  return offload != nullptr && offload_fsm_is_offload_error(offload);
}

void HeaderDataError(const tivro_message_record* record) {
  OFFLOAD_LOG(kError, "%s %s ", kHeaderDataError, Name(record));
}

// A path or text the peer names: `size` bytes (its NUL counted) that must
// all have arrived and end in NUL within that size.
bool TextFits(const uint8_t* payload, int payload_length, uint32_t size) {
  if (payload == nullptr || size == 0 || size > static_cast<uint32_t>(payload_length)) return false;
  const int length = static_cast<int>(size);
  return pruli_strnlen(reinterpret_cast<const char*>(payload), length) == length - 1;
}

// The required arguments and the type's minimum specific header.
bool Required(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh, int msh_length,
              int minimum) {
  if (ctx == nullptr || record == nullptr ||
      (minimum > 0 && (msh == nullptr || msh_length < minimum))) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return true;
}

// --- Cache overflow recovery -----------------------------------------------

// After a release or a reset of the cache the topmost visible view opens its
// font and image files again: those that went are asked for anew.
void ReopenTopmostViewFiles(gluecontext* ctx) {
  svgml* view = find_topmost_visible_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
  if (view == nullptr) return;
  int rc = open_svgml_font_and_image_files(view);
  if (rc != 0) OFFLOAD_LOG(kWarning, "Cannot open the view's files again (rc: %d)", rc);
}

int try_oom_recovery(gluecontext* ctx) {
  if (glueGetLopowerState(ctx, kLopowerMemoryRecoveryTried) != 0) {
    OFFLOAD_LOG(kWarning, "%s", "Failed to allocate memory; Recovery has failed!");
    return kPruliNoMemory;
  }
  PRULI_LOG_ERROR(kPruliNoMemory, "Failed to allocate memory; Attempting recovery!", nullptr);
  glueSetLopowerFlags(ctx, kLopowerMemoryRecoveryTried);
  if (glueGetId(ctx) != 1) {
    offload_lopower_task_cache_reset(ctx);
    ReopenTopmostViewFiles(ctx);
  }
  return 0;
}

int try_threshold_recovery(gluecontext* ctx, cachecontext* cache, const cachefile* keep) {
  if (glueGetLopowerState(ctx, kLopowerCacheReleaseTried) != 0) {
    OFFLOAD_LOG(kWarning, "Tried releasing cache memory due to threshold already.");
    return kPruliEventRingFull;
  }
  glueSetLopowerFlags(ctx, kLopowerCacheReleaseTried);
  int32_t total = get_cache_total(cache);
  const int32_t amount = total <= kCacheUpperThreshold
                             ? static_cast<int32_t>(kCacheThresholdRelease)
                             : total - static_cast<int32_t>(kCacheFreeMargin);
  if (release_cache_memory(cache, keep, kCacheTypeFont, amount) != 0) {
    OFFLOAD_LOG(kWarning, "Failed to release cache memory");
  }
  ReopenTopmostViewFiles(ctx);
  return 0;
}

// --- Lists -------------------------------------------------------------------

struct ListKind {
  uint32_t trace_bit;
  const char* what;        // "color", "event", "locale"
  const char* get_prefix;  // "Get color list", "Get event list", "Get Locale list"
  int entry_minimum;       // 6 for key/value lists, 4 for locale texts
  int memory_kind;
};

// Checks the list's header and payload; the size and count on success.
int CheckList(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh, int msh_length,
              const uint8_t* payload, int payload_length, const ListKind& kind, int* out_size,
              int* out_count) {
  if (!Required(ctx, record, msh, msh_length, 6)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return -1;
  uint32_t size = tivro_get32(msh);
  int count = tivro_get16(msh + 4);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d elem count %d message_id %d",
                Name(record), MsgSize(msh_length, payload_length), static_cast<int>(size), count,
                record->message_id);
  }
  if (payload == nullptr || size > static_cast<uint32_t>(payload_length)) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  if (size == 0 || count < 1 || static_cast<uint32_t>(count) > size / kind.entry_minimum) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_size = static_cast<int>(size);
  *out_count = count;
  return 0;
}

// A key/value list (colours or events): {key, NUL, u32 value} entries.
template <typename Entry, typename Setter, typename Install>
int ReceiveKeyValueList(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, const uint8_t* payload, int payload_length,
                        const ListKind& kind, Install install) {
  int size = 0, count = 0;
  int rc = CheckList(ctx, record, msh, msh_length, payload, payload_length, kind, &size, &count);
  if (rc != 0) return rc < 0 ? 0 : rc;
  const int bytes = count * static_cast<int>(sizeof(Entry)) + size;
  auto* block = static_cast<uint8_t*>(glueAllocMemory(ctx, kind.memory_kind, bytes));
  if (block == nullptr) {
    if (Traced(ctx, kind.trace_bit)) {
      OFFLOAD_LOG(kDebug, "Cannot allocate %d bytes buffer for a new %s list text AppId %d", bytes,
                  kind.what, glueGetId(ctx));
    }
    return kPruliNoMemory;
  }
  auto* entries = reinterpret_cast<Entry*>(block);
  char* copy = reinterpret_cast<char*>(block + count * sizeof(Entry));
  pruli_memcpy(copy, payload, size);
  int at = 0;
  for (int i = 0; i < count; ++i) {
    int key = pruli_strnlen(copy + at, size - at);
    if (at + key + 1 + 4 > size) {
      glueFreeMemory(ctx, block);
      return PRULI_REPORT(kPruliInvalid);
    }
    uint32_t value = tivro_get32(reinterpret_cast<const uint8_t*>(copy + at + key + 1));
    entries[i].name = copy + at;
    Setter::Set(entries[i], value);
    if (Traced(ctx, kind.trace_bit)) {
      OFFLOAD_LOG(kDebug, "%s %d key %s", kind.get_prefix, i + 1, copy + at);
      OFFLOAD_LOG(kDebug, "%s %d value 0x%x", kind.get_prefix, i + 1, static_cast<unsigned>(value));
    }
    at += key + 5;
  }
  rc = install(entries, count);
  glueFreeMemory(ctx, block);
  return rc;
}

struct SetColor {
  static void Set(glue_custom_color& e, uint32_t v) { e.color = v; }
};
struct SetEvent {
  static void Set(glue_custom_event& e, uint32_t v) { e.id = static_cast<int32_t>(v); }
};

}  // namespace

extern "C" {

int trace_only_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t*,
                        int msh_length, uint8_t*, int payload_length) {
  if (!Required(ctx, record, nullptr, 0, 0)) return kPruliInvalid;
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d", Name(record),
                MsgSize(msh_length, payload_length));
  }
  return 0;
}

int cache_reset_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int) {
  return 0;
}

int init_app_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                      int msh_length, uint8_t*, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 12)) return kPruliInvalid;
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d session numner %u", Name(record),
                MsgSize(msh_length, payload_length), static_cast<unsigned>(record->session_number));
  }
  if (msh_length != 12) {
    OFFLOAD_LOG(kError, "%s (msg: %s)", kDataSizeMismatch, Name(record));
    return kPruliInvalid;
  }
  // A new app: the low-power role takes the peer's session number and
  // starts receiving its view.
  if (glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    if (offload_context* offload = offload_get_context(ctx)) {
      offload_set_session_number(offload, record->session_number);
    }
    return lopower_feed(ctx, LOPOWER_INPUT_INIT_APP);
  }
  return 0;
}

int time_sync_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                       int msh_length, uint8_t*, int payload_length) {
  if (ctx == nullptr || record == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d", Name(record),
                MsgSize(msh_length, payload_length));
  }
  if (msh == nullptr || msh_length != kTimeSyncSize) {
    OFFLOAD_LOG(kError, "%s (msg: %s", kDataSizeMismatch, Name(record));
    return kPruliInvalid;
  }
  if (tivro_get32(msh + 4) >= 3) return 0;
  return send_tivro_message(ctx, msh, kTimeSyncSize, 0, TIVRO_TIME_SYNC);
}

int settings_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(size));
  }
  if (payload == nullptr || size != static_cast<uint32_t>(payload_length)) {
    OFFLOAD_LOG(kError, "%s (msg: %s", kDataSizeMismatch, Name(record));
    return 0;
  }
  uint8_t* block = nullptr;
  int block_size = 0;
  if (glueGetSettingsPtr(ctx, &block, &block_size) != 0 || block == nullptr ||
      block_size != payload_length) {
    return PRULI_REPORT(kPruliInvalid);
  }
  pruli_memcpy(block, payload, payload_length);
  glueUpdateDecimalFormatSymbols(ctx);
  return 0;
}

int color_list_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t* payload, int payload_length) {
  static const ListKind kColors{kTraceColorList, "color", "Get color list", 6, kAllocGeneral};
  return ReceiveKeyValueList<glue_custom_color, SetColor>(
      ctx, record, msh, msh_length, payload, payload_length, kColors,
      [ctx](const glue_custom_color* entries, int count) {
        return glueSetCustomColors(ctx, entries, count, 0);
      });
}

int event_list_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t* payload, int payload_length) {
  static const ListKind kEvents{kTraceEventList, "event", "Get event list", 6, kAllocGeneral};
  return ReceiveKeyValueList<glue_custom_event, SetEvent>(
      ctx, record, msh, msh_length, payload, payload_length, kEvents,
      [ctx](const glue_custom_event* entries, int count) {
        return glueSetCustomEvents(ctx, entries, count);
      });
}

int locale_list_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                         int msh_length, uint8_t* payload, int payload_length) {
  static const ListKind kLocale{kTraceLocaleList, "locale", "Get Locale list", 4, kAllocViewData};
  int size = 0, count = 0;
  int rc = CheckList(ctx, record, msh, msh_length, payload, payload_length, kLocale, &size, &count);
  if (rc != 0) return rc < 0 ? 0 : rc;
  const int bytes = count * static_cast<int>(sizeof(glue_locale_text)) + size;
  auto* block = static_cast<uint8_t*>(glueAllocMemory(ctx, kLocale.memory_kind, bytes));
  if (block == nullptr) {
    if (Traced(ctx, kTraceLocaleList)) {
      OFFLOAD_LOG(kDebug, "Cannot allocate %d bytes buffer for a new locale list text AppId %d",
                  bytes, glueGetId(ctx));
    }
    return kPruliNoMemory;
  }
  auto* entries = reinterpret_cast<glue_locale_text*>(block);
  char* copy = reinterpret_cast<char*>(block + count * sizeof(glue_locale_text));
  pruli_memcpy(copy, payload, size);
  int at = 0;
  for (int i = 0; i < count; ++i) {
    int key = pruli_strnlen(copy + at, size - at);
    int text_at = at + key + 1;
    int text = text_at < size ? pruli_strnlen(copy + text_at, size - text_at) : 0;
    if (text_at >= size || text_at + text >= size) {
      glueFreeMemory(ctx, block);
      return PRULI_REPORT(kPruliInvalid);
    }
    entries[i].key = copy + at;
    entries[i].text = copy + text_at;
    if (Traced(ctx, kTraceLocaleList)) {
      OFFLOAD_LOG(kDebug, "Get Locale list %d key %s", i + 1, entries[i].key);
      OFFLOAD_LOG(kDebug, "Get Locale list %d text %s", i + 1, entries[i].text);
    }
    at = text_at + text + 1;
  }
  rc = glueSetLocaleTexts(ctx, entries, count);
  glueFreeMemory(ctx, block);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

int trove_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  offload_context* offload = offload_get_context(ctx);
  if (offload != nullptr && hipower_is_force_trove_message_failure_set(offload)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(size));
  }
  set_not_ready_to_render(ctx);
  if (payload == nullptr || payload_length % kTroveRecordSize != 0 ||
      size != static_cast<uint32_t>(payload_length)) {
    OFFLOAD_LOG(kError, "%s (msg: %s)", kDataSizeMismatch, Name(record));
    OFFLOAD_LOG(kError, "Invalid trove entry");
    return kPruliInvalid;
  }
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (int at = 0; at < payload_length; at += kTroveRecordSize) {
    const uint8_t* entry = payload + at;
    const char* name = reinterpret_cast<const char*>(entry);
    if (name[0] == 0) {
      OFFLOAD_LOG(kError, "Empty trove entry name");
      OFFLOAD_LOG(kError, "Invalid trove entry");
      return kPruliInvalid;
    }
    if (pruli_strnlen(name, kTroveNameSize) == kTroveNameSize) {
      OFFLOAD_LOG(kError, "Trove entry name is not null terminated");
      OFFLOAD_LOG(kError, "Invalid trove entry");
      return kPruliInvalid;
    }
    trove_value_block block{};
    pruli_memcpy(&block, entry + kTroveNameSize, kTroveValueWireSize);
    if (block.type == kTroveUndefined) continue;
    int changed = 0;
    int rc = set_trove_value(store, name, &block, kTroveSetIfChanged, &changed);
    if (rc != 0 && rc != kPruliNotPermitted) return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

// --- Assets ------------------------------------------------------------------

// A timed file goes item by item (the first as a plain file, the others
// as timed ones), then TIMED ASSET FINISH; the file is closed in every case.
// kPruliNotFound: it had no items and FILE NOT FOUND went instead.
int SendTimedFile(gluecontext* ctx, cachecontext* cache, cachefile* file, const char* path,
                  int length, uint64_t timestamp, uint32_t format) {
  const int count = get_timed_cache_item_count(file);
  if (count <= 0) {
    close_cache_file(cache, file);
    if (Traced(ctx, kTraceAssets)) {
      OFFLOAD_LOG(kDebug, "No file found for appId %d with requested_path %s", glueGetId(ctx),
                  path);
    }
    int rc = send_file_not_found(ctx, path, length);
    return rc != 0 ? rc : kPruliNotFound;
  }
  const int is_image = is_timed_cache_item_texture(file);
  for (int i = 0; i < count; ++i) {
    cachefile item{};
    int rc = get_timed_cache_file_at_index(file, &item, i);
    if (rc != 0) {
      close_cache_file(cache, file);
      return PRULI_REPORT(rc);
    }
    // The item is a view of the timed file's data: sent, never closed.
    cache_set32(&item, kCacheDescriptorAt, 0xFFFFFFFFu);
    rc = send_and_close_cache_file(ctx, cache, &item, is_image, path, length, timestamp, format,
                                   i > 0 ? 1 : 0);
    if (rc != 0) {
      close_cache_file(cache, file);
      return rc;
    }
  }
  const uint32_t flags = get_timed_item_flags(file);
  const uint32_t hash = get_cache_hash(file);
  close_cache_file(cache, file);
  return send_timed_asset_finish(ctx, flags, hash);
}

// The other versions of a plain file that is part of a timed set: every
// other record with its path hash whose window ends at or after this one's
// start goes after it as a timed file (the cache locked throughout).
int SendTimedSiblings(gluecontext* ctx, cachecontext* cache, const cachefile* sent, uint32_t begin,
                      uint32_t hash, int is_image, const char* path, int length, uint64_t timestamp,
                      uint32_t format) {
  lock_cache(cache);
  int rc = 0;
  for (int i = 1; i < get_cache_count(cache) && rc == 0; ++i) {
    cachefile* file = get_cache_file(cache, i);
    if (file == nullptr || file == sent || get_cache_hash(file) != hash) continue;
    if (get_cache_waiting(file) || get_cache_end(file) < begin) continue;
    rc = reopen_cache_file(cache, file);
    if (rc == 0) {
      rc =
          send_and_close_cache_file(ctx, cache, file, is_image, path, length, timestamp, format, 1);
    }
  }
  unlock_cache(cache);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

// A timed file of texts goes as one text list: a 12-byte record {0, item
// start, item end} per item, then the items' texts in that order, each with
// its last byte made NUL; sent as a copy of the timed file's record (format
// text, open once, the item count in its item-count byte). The file is
// closed in every case.
int SendCombinedTexts(gluecontext* ctx, cachecontext* cache, cachefile* file, const char* path,
                      int length, uint64_t timestamp, uint32_t format) {
  const int count = get_timed_cache_item_count(file);
  int64_t total = 0;
  int rc = count < 0 || count > 0xFF ? kPruliInvalid : 0;
  for (int i = 0; i < count && rc == 0; ++i) {
    cachefile item{};
    rc = get_timed_cache_file_at_index(file, &item, i);
    if (rc == 0 && (get_cache_buffer(&item) == nullptr || get_cache_length(&item) <= 0)) {
      rc = kPruliInvalid;
    }
    if (rc == 0) total += kTextListRecordSize + get_cache_length(&item);
  }
  if (rc == 0 && (total <= 0 || total > 0x7FFFFFFE)) rc = kPruliInvalid;
  uint8_t* data = nullptr;
  if (rc == 0) {
    data = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocCache, static_cast<int>(total)));
    if (data == nullptr) rc = kPruliInvalid;
  }
  uint32_t text_at = static_cast<uint32_t>(count) * kTextListRecordSize;
  for (int i = 0; i < count && rc == 0; ++i) {
    cachefile item{};
    rc = get_timed_cache_file_at_index(file, &item, i);
    if (rc != 0) break;
    const int32_t size = get_cache_length(&item);
    uint8_t* entry = data + i * kTextListRecordSize;
    tivro_put32(entry, 0);
    tivro_put32(entry + 4, get_cache_begin(&item));
    tivro_put32(entry + 8, get_cache_end(&item));
    pruli_memcpy(data + text_at, get_cache_buffer(&item), size);
    text_at += static_cast<uint32_t>(size);
    data[text_at - 1] = 0;
  }
  if (rc != 0) {
    if (data != nullptr) glueFreeMemory(ctx, data);
    close_cache_file(cache, file);
    return PRULI_REPORT(kPruliInvalid);
  }
  cachefile combined = *file;
  cache_set32(&combined, kCacheBufferAt, 0);
  combined.bytes[kCacheDataOffsetAt] = 0;
  set_cache_raw_buffer(&combined, data);
  cache_set32(&combined, kCacheFormatAt, kCacheTypeText);
  cache_set32(&combined, kCacheLengthAt, static_cast<uint32_t>(total));
  cache_set32(&combined, kCacheAllocatedAt, static_cast<uint32_t>(total));
  combined.bytes[kCacheOpenAt] = 1;
  combined.bytes[kCacheItemCountAt] = static_cast<uint8_t>(count);
  // A copy: never closed through the cache.
  cache_set32(&combined, kCacheDescriptorAt, 0xFFFFFFFFu);
  rc = send_and_close_cache_file(ctx, cache, &combined, 0, path, length, timestamp, format, 0);
  set_cache_raw_buffer(&combined, nullptr);
  glueFreeMemory(ctx, data);
  close_cache_file(cache, file);
  return rc;
}

int asset_request_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 16)) return kPruliInvalid;
  if (IgnoredInError(ctx)) {
    OFFLOAD_LOG(kWarning, "Asset request ignored due to offload error");
    return 0;
  }
  const uint32_t length = tivro_get32(msh);
  const uint64_t timestamp = static_cast<uint64_t>(tivro_get32(msh + 4)) |
                             (static_cast<uint64_t>(tivro_get32(msh + 8)) << 32);
  const uint32_t format = tivro_get32(msh + 12);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  const char* path = reinterpret_cast<const char*>(payload);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length), path_ok ? path : "");
  }
  int rc = 0;
  offload_context* offload = offload_get_context(ctx);
  cachecontext* cache = Cache(ctx);
  if (!path_ok) {
    HeaderDataError(record);
    rc = kPruliInvalid;
  } else if (offload != nullptr && hipower_is_force_file_not_found_error_set(offload)) {
    if (Traced(ctx, kTraceAssets)) {
      OFFLOAD_LOG(kDebug, "Force file not found for requested_path %s", path);
    }
    return send_file_not_found(ctx, path, static_cast<int>(length));
  } else if (cache == nullptr) {
    rc = PRULI_REPORT(kPruliInvalid);
  } else {
    cachefile* file = open_cache_file(cache, path, 0, kCacheOpenLoad);
    if (file == nullptr) {
      if (Traced(ctx, kTraceAssets)) {
        OFFLOAD_LOG(kDebug, "No file found for appId %d with requested_path %s", glueGetId(ctx),
                    path);
      }
      return send_file_not_found(ctx, path, static_cast<int>(length));
    }
    const int path_chars = static_cast<int>(length) - 1;
    auto ends_with = [&](const char* suffix) {
      int n = static_cast<int>(pruli_strlen(suffix));
      return path_chars >= n && pruli_strncmp(path + path_chars - n, suffix, n) == 0;
    };
    const int is_image = ends_with(".png") || ends_with(".jpg") || ends_with(".bmp");
    if (is_timed_cache_item(file) && (get_timed_item_flags(file) & kTimedFlagTexts) != 0) {
      rc = SendCombinedTexts(ctx, cache, file, path, static_cast<int>(length), timestamp, format);
    } else if (is_timed_cache_item(file)) {
      rc = SendTimedFile(ctx, cache, file, path, static_cast<int>(length), timestamp, format);
      if (rc == kPruliNotFound) return 0;  // answered with FILE NOT FOUND
    } else {
      const uint32_t begin = get_cache_begin(file);
      const uint32_t end = get_cache_end(file);
      const uint32_t hash = get_cache_hash(file);
      rc = send_and_close_cache_file(ctx, cache, file, is_image, path, static_cast<int>(length),
                                     timestamp, format, 0);
      if (rc == 0 && (begin != 0 || end != 0xFFFFFFFFu)) {
        rc = SendTimedSiblings(ctx, cache, file, begin, hash, is_image, path,
                               static_cast<int>(length), timestamp, format);
      }
    }
  }
  if (rc == 0) return 0;
  int pending = 0;
  glueOffloadIsExceptionPending(ctx, &pending);
  if (!pending) {
    OFFLOAD_LOG(kError, "Handle asset request failed, attempting recovery");
    if (offload != nullptr)
      offload_fsm_transition(offload, offload_fsm_input_offload_error(offload));
  } else {
    OFFLOAD_LOG(kError,
                "Handle asset request failed, ignoring recovery due to pending exception (ret=%d, "
                "pending=%d)",
                rc, pending);
  }
  return rc;
}

int asset_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t length = tivro_get32(msh);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  const char* path = reinterpret_cast<const char*>(payload);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length), record->message_id,
                path_ok ? path : "");
  }
  if (!path_ok) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr || !offload_fsm_can_receive_assets(offload)) {
    OFFLOAD_LOG(kError, "Rejecting asset push due to incompatible state");
    return 0;
  }
  cachecontext* cache = Cache(ctx);
  if (path[0] == 0 || cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachefile* target = find_cache_file(cache, path);
  bool ignored = false;
  if (target != nullptr && get_cache_open(target) != 0) {
    OFFLOAD_LOG(kWarning, "New asset for %s ignored. Cache item should be replaced is open", path);
    return 0;
  }
  if (target != nullptr && get_cache_raw_buffer(target) == nullptr &&
      get_cache_length(target) == 0) {
    set_cache_message_id(target, record->message_id);
    set_cache_file_waiting(target, 1);
  } else {
    if (target != nullptr) {
      OFFLOAD_LOG(kDebug, "Asset file for %s replaced with a new one", path);
      reset_cache_file(target, 1);
    }
    target = create_cache_entry(cache, path);
    if (target == nullptr) {
      ignored = true;
    } else {
      set_cache_message_id(target, record->message_id);
      set_cache_file_waiting(target, 1);
    }
  }
  if (Traced(ctx, kTraceAssets)) {
    OFFLOAD_LOG(kDebug,
                ignored ? "Ignoring asset data for %s" : "Starting to get asset data from for %s",
                path);
  }
  return 0;
}

// One item of a timed file: the record of that hash and window waits for
// this message's header and buffer (a new entry when none has it yet).
int timed_asset_push_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                              int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 16)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t length = tivro_get32(msh);
  const uint32_t hash = tivro_get32(msh + 4);
  const uint32_t begin = tivro_get32(msh + 8);
  const uint32_t end = tivro_get32(msh + 12);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  const char* path = reinterpret_cast<const char*>(payload);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length), record->message_id,
                path_ok ? path : "");
  }
  if (!path_ok) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr || !offload_fsm_can_receive_assets(offload)) {
    OFFLOAD_LOG(kError, "Rejecting asset push due to incompatible state");
    return 0;
  }
  cachecontext* cache = Cache(ctx);
  if (path[0] == 0 || cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  cachefile* target = nullptr;
  for (int i = 1; i < get_cache_count(cache) && target == nullptr; ++i) {
    cachefile* file = get_cache_file(cache, i);
    if (file != nullptr && get_cache_hash(file) == hash && get_cache_begin(file) == begin &&
        get_cache_end(file) == end) {
      target = file;
    }
  }
  if (target != nullptr) set_cache_message_id(target, record->message_id);
  unlock_cache(cache);
  if (target == nullptr) {
    target = create_cache_entry(cache, path);
    if (target == nullptr) {
      OFFLOAD_LOG(kError, "%s %s", "Invalid cache entry on message", Name(record));
      return kPruliInvalid;
    }
    set_cache_message_id(target, record->message_id);
    set_cache_file_waiting(target, 1);
  }
  if (Traced(ctx, kTraceAssets)) OFFLOAD_LOG(kDebug, "Starting to get asset data for %s", path);
  return 0;
}

// The items of a timed file have arrived as records of one hash: the first
// becomes the timed file holding them all, the others are emptied.
int timed_asset_finish_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                                int msh_length, uint8_t*, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 8)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t flags = tivro_get32(msh);
  const uint32_t hash = tivro_get32(msh + 4);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d hash %d", Name(record),
                MsgSize(msh_length, payload_length), 0, record->message_id, static_cast<int>(hash));
  }
  cachecontext* cache = Cache(ctx);
  if (cache == nullptr || hash == 0) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  cachefile* set = nullptr;
  int result = 0;
  uint32_t begin = 0xFFFFFFFFu, end = 0;
  for (int i = 1; i < get_cache_count(cache) && result == 0; ++i) {
    cachefile* file = get_cache_file(cache, i);
    if (file == nullptr || get_cache_hash(file) != hash || get_cache_waiting(file)) continue;
    if (cache_get32(file, kCacheFormatAt) == kCacheTypeTimed || get_cache_open(file) != 0) continue;
    const int32_t accounted = get_cache_allocated(file);
    if (get_cache_begin(file) < begin) begin = get_cache_begin(file);
    if (get_cache_end(file) > end) end = get_cache_end(file);
    if (set == nullptr) {
      // The copy takes the data's reference; the record starts the set empty.
      cachefile first = *file;
      cache_set32(file, kCacheBufferAt, 0);
      cache_set32(file, kCacheLengthAt, 0);
      result = append_timed_cache_file(file, &first, flags);
      if (result != 0) {
        // The data stay with the record they came with.
        cache_set32(file, kCacheBufferAt, cache_get32(&first, kCacheBufferAt));
        cache_set32(file, kCacheLengthAt, cache_get32(&first, kCacheLengthAt));
        break;
      }
      set = file;
      add_cache_total(cache, -accounted);
      continue;
    }
    // The item's data reference moves to the set; the emptied record
    // gives its share of the total back.
    result = append_timed_cache_file(set, file, flags);
    if (result != 0) break;
    reset_cache_file(file, 1);
  }
  if (set != nullptr) {
    add_cache_total(cache, get_cache_item_total_size(set));
    // The set spans its items' windows (a window may start at 0), and the
    // item current now is chosen at once.
    cache_set32(set, kCacheBeginAt, begin);
    cache_set32(set, kCacheEndAt, end);
    cache_set32(set, kCacheNextUpdateAt, 0);
    update_timed_cache_file(set, glueEpochTime(ctx), 0);
  }
  unlock_cache(cache);
  if (result != 0) {
    OFFLOAD_LOG(kError, "Cannot make the timed file of hash 0x%X (rc: %d)",
                static_cast<unsigned>(hash), result);
  }
  return result;
}

int asset_keep_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                        int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 12)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t length = tivro_get32(msh);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length),
                path_ok ? reinterpret_cast<const char*>(payload) : "");
  }
  if (!path_ok) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  cachecontext* cache = Cache(ctx);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachefile* file = find_cache_file(cache, reinterpret_cast<const char*>(payload));
  if (file != nullptr) {
    uint64_t timestamp = static_cast<uint64_t>(tivro_get32(msh + 4)) |
                         (static_cast<uint64_t>(tivro_get32(msh + 8)) << 32);
    cache_set32(file, kCacheLoadTimeAt, static_cast<uint32_t>(timestamp));
    cache_set32(file, kCacheLoadTimeAt + 4, static_cast<uint32_t>(timestamp >> 32));
  }
  return 0;
}

int cache_header_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message id %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(size), record->message_id);
  }
  if (payload == nullptr || size != static_cast<uint32_t>(payload_length)) {
    HeaderDataError(record);
    return 0;
  }
  cachecontext* cache = Cache(ctx);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Only a file that waits for this message takes its header (an id of 0
  // names every file that waits for nothing).
  cachefile* file =
      record->message_id != 0 ? find_cache_file_with_ids(cache, record->message_id) : nullptr;
  if (file != nullptr && !get_cache_waiting(file)) file = nullptr;
  if (payload_length != kCacheRecordSize) {
    if (file != nullptr) reset_cache_file(file, 1);
    return PRULI_REPORT(kPruliInvalid);
  }
  if (file == nullptr) {
    OFFLOAD_LOG(kError, "Could not find cache file (msg_id: %d)", record->message_id);
    return kPruliNotFound;
  }
  lock_cache(cache);
  if (get_cache_raw_buffer(file) != nullptr) {
    add_cache_total(cache, -get_cache_item_total_size(file));
    glueFreeMemory(ctx, get_cache_raw_buffer(file));
    set_cache_raw_buffer(file, nullptr);
    file->bytes[kCacheDataOffsetAt] = 0;
  }
  const uint8_t* sent = payload;
  auto copy = [&](int at, int width) { pruli_memcpy(file->bytes + at, sent + at, width); };
  copy(kCacheWatermarkAt, 4);
  copy(kCacheLoadingAt, 1);
  copy(kCacheFormatAt, 4);
  copy(kCachePaddingAt, 4);
  copy(kCacheWidthAt, 2);
  copy(kCacheHeightAt, 2);
  copy(kCacheLoadTimeAt, 8);
  copy(kCacheBeginAt, 4);
  copy(kCacheEndAt, 4);
  copy(kCacheNextUpdateAt, 4);
  copy(kCacheItemCountAt, 1);
  const int32_t requested = static_cast<int32_t>(tivro_get32(sent + kCacheLengthAt));
  cache_set32(file, kCacheAllocatedAt, static_cast<uint32_t>(requested));
  cache_set32(file, kCacheLengthAt, 0);
  cache_set32(file, kCacheResourceAt, 0);
  file->bytes[kCacheUsedAt] = kCacheUseFresh & 0xFF;
  file->bytes[kCacheUsedAt + 1] = kCacheUseFresh >> 8;
  const int32_t announced = static_cast<int32_t>(tivro_get32(sent + kCacheAllocatedAt));
  const int32_t total = get_cache_total(cache);
  unlock_cache(cache);
  if (announced < 0 || static_cast<int64_t>(announced) + total > kCacheUpperThreshold) {
    OFFLOAD_LOG(kInfo, "%s message_id: %d requested: %d current: %d, upper_threshold: %d",
                "Cache threshold exceeded", record->message_id, static_cast<int>(announced),
                static_cast<int>(total), static_cast<int>(kCacheUpperThreshold));
    int rc = try_threshold_recovery(ctx, cache, file);
    if (rc != 0 || announced < 0 ||
        static_cast<int64_t>(announced) + get_cache_total(cache) > kCacheUpperThreshold) {
      return try_oom_recovery(ctx);
    }
  }
  return 0;
}

// A CACHE BUFFER completes a file the cache waits for (by the message id its
// CACHE HEADER named). The stored payload then belongs to the cache, which
// frees it when the file is reset.
int cache_buffer_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(size), record->message_id);
  }
  if (size != static_cast<uint32_t>(payload_length)) {
    HeaderDataError(record);
    return kPruliNotFound;
  }
  if (!glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    OFFLOAD_LOG(kWarning, "CACHE BUFFER dropped: this engine takes no assets from the peer");
    return 0;
  }
  cachecontext* cache = Cache(ctx);
  if (cache == nullptr || payload == nullptr) return 0;
  lock_cache(cache);
  cachefile* file = find_cache_file_with_ids(cache, record->message_id);
  int result = 0;
  if (file == nullptr) {
    if (Traced(ctx, kTraceAssets)) {
      OFFLOAD_LOG(kDebug, "CACHEFILE element not found with app id %d message id %d",
                  glueGetId(ctx), record->message_id);
    }
    result = kPruliNotFound;
  } else if (!get_cache_waiting(file) || get_cache_raw_buffer(file) != nullptr) {
    if (Traced(ctx, kTraceAssets)) OFFLOAD_LOG(kDebug, "CACHEFILE error: No waiting indicator");
    result = kPruliNotFound;
  } else if (payload_length != get_cache_allocated(file)) {
    // The header announced another size: the buffer would not match the
    // record the cache keeps for it.
    OFFLOAD_LOG(kError, "CACHE BUFFER of %d bytes for a file of %d bytes", payload_length,
                static_cast<int>(get_cache_allocated(file)));
    result = kPruliInvalid;
  } else {
    set_cache_raw_buffer(file, payload);
    cache_set32(file, kCacheLengthAt, static_cast<uint32_t>(payload_length));
    set_cache_file_waiting(file, 0);
    set_cache_message_id(file, 0);
    add_cache_total(cache, payload_length);
    record->payload_kept = 1;
    OFFLOAD_LOG(kInfo, "File hash 0x%X received (length %d)",
                static_cast<unsigned>(get_cache_hash(file)), payload_length);
    if (glueGetLopowerState(ctx, kLopowerRedisplayOnCacheBuffer) != 0) glueSetDirty(ctx);
    if (Traced(ctx, kTraceAssets)) {
      OFFLOAD_LOG(kDebug, "CACHEFILE data fetch completed. %d bytes added. Cache total size %d kB",
                  payload_length, static_cast<int>(get_cache_total(cache) / 1024));
    }
  }
  unlock_cache(cache);
  if (result == 0) lopower_feed(ctx, LOPOWER_INPUT_ASSET_READY);
  return result;
}

int file_not_found_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                            int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t length = tivro_get32(msh);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  const char* path = reinterpret_cast<const char*>(payload);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length), record->message_id,
                path_ok ? path : "");
  }
  if (!path_ok) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  OFFLOAD_LOG(kInfo, "Failed to fetch file %s", path);
  cachecontext* cache = Cache(ctx);
  cachefile* file = cache != nullptr ? find_cache_file(cache, path) : nullptr;
  const bool asked = file != nullptr && get_cache_waiting(file) != 0;
  if (file != nullptr && get_cache_open(file) == 0) reset_cache_file(file, 1);
  if (!asked) {
    // An answer to nothing this engine asked for: the view it has cannot
    // be completed.
    lopower_feed(ctx, LOPOWER_INPUT_OFFLOAD_ERROR);
    return 0;
  }
  // A file the peer has not: the view is drawn without it (what names it
  // draws nothing) and the file is not asked for again for this app.
  note_cache_file_missing(cache, path);
  lopower_feed(ctx, LOPOWER_INPUT_ASSET_READY);
  return 0;
}

int asset_discard_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t length = tivro_get32(msh);
  const bool path_ok =
      static_cast<uint32_t>(payload_length) == length && TextFits(payload, payload_length, length);
  const char* path = reinterpret_cast<const char*>(payload);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d path %s", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(length), path_ok ? path : "");
  }
  if (!path_ok) {
    OFFLOAD_LOG(kError, "%s %s lth %d size %d", kHeaderDataError, Name(record), payload_length,
                static_cast<int>(length));
    return kPruliInvalid;
  }
  cachecontext* cache = Cache(ctx);
  if (path[0] == 0 || cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachefile* file = find_cache_file(cache, path);
  if (file == nullptr) {
    if (Traced(ctx, kTraceAssetDiscard)) {
      OFFLOAD_LOG(kDebug, "File %s appId %d not in cache. Reset discarded", path, glueGetId(ctx));
    }
    return 0;
  }
  const bool font = get_cache_format(file) == kCacheTypeFont;
  // The engine's fonts may be made of the file: they go first.
  if (font && delete_fonts(ctx) != 0) return PRULI_REPORT(kPruliInvalid);
  int rc = reset_cache_file(file, 1);
  if (Traced(ctx, kTraceAssetDiscard)) {
    OFFLOAD_LOG(kDebug, "Reset file %s appId %d from cache rc %d", path, glueGetId(ctx), rc);
  }
  if (rc != 0) return kPruliInvalid;
  if (!font) {
    glueSetDirty(ctx);
    return 0;
  }
  if (glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) return 0;
  void* map = glueGetGlyphMap(ctx);
  if (map == nullptr) return PRULI_REPORT(kPruliNotFound);
  glyph_map_delete_path(ctx, map, path);
  return 0;
}

// The peer's shell record: exactly the size it states, which must have
// arrived whole; the shell copies it and checks every entry before use.
int remote_shell_command_callback(gluecontext* ctx, tivro_message_record* record,
                                  const uint8_t* msh, int msh_length, uint8_t* payload,
                                  int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 4)) return kPruliInvalid;
  if (IgnoredInError(ctx)) return 0;
  const uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(size), record->message_id);
  }
  if (payload == nullptr || size > static_cast<uint32_t>(payload_length)) {
    HeaderDataError(record);
    return kPruliInvalid;
  }
  int result = remote_shell_command_event_callback(ctx, payload, static_cast<int>(size));
  if (result != 0) OFFLOAD_LOG(kWarning, "Remote shell command failed (%d)", result);
  return 0;
}

int update_fonts_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t*, int payload_length) {
  if (!Required(ctx, record, msh, msh_length, 8)) return kPruliInvalid;
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d operation %d", Name(record),
                MsgSize(msh_length, payload_length), static_cast<int>(tivro_get32(msh)),
                static_cast<int>(tivro_get32(msh + 4)));
  }
  // Phase 1 starts a live update of the fonts, phase 2 ends it.
  const uint32_t phase = tivro_get32(msh + 4);
  if (phase == 1) return lopower_feed(ctx, LOPOWER_INPUT_UPDATE_START);
  if (phase == 2) return lopower_feed(ctx, LOPOWER_INPUT_UPDATE_READY);
  return 0;
}

int update_start_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t* payload, int payload_length) {
  const int rc = trace_only_callback(ctx, record, msh, msh_length, payload, payload_length);
  return rc != 0 ? rc : lopower_feed(ctx, LOPOWER_INPUT_UPDATE_START);
}

int update_ready_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                          int msh_length, uint8_t* payload, int payload_length) {
  const int rc = trace_only_callback(ctx, record, msh, msh_length, payload, payload_length);
  return rc != 0 ? rc : lopower_feed(ctx, LOPOWER_INPUT_UPDATE_READY);
}

// RESET starts a new messaging session from the peer: its number is taken
// and the views go.
int reset_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                   int msh_length, uint8_t* payload, int payload_length) {
  const int rc = trace_only_callback(ctx, record, msh, msh_length, payload, payload_length);
  if (rc != 0) return rc;
  if (!glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) return 0;
  if (offload_context* offload = offload_get_context(ctx)) {
    offload_set_session_number(offload, record->session_number);
  }
  return lopower_feed(ctx, LOPOWER_INPUT_RESET);
}

}  // extern "C"
