// Writers of engine offload messages to the peer engine.
#include "offload/lopower_messages.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower.h"
#include "offload/offload.h"
#include "offload/offload_debug_flags.h"

extern "C" void lopower_messages_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kAllocGeneral = 1, kAllocViewData = 4, kAllocTrove = 18 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

bool Traced(gluecontext* ctx, uint32_t bit) { return (glueGetTraceFlags(ctx, 1) & bit) != 0; }

int StrLen(const char* text) { return static_cast<int>(pruli_strlen(text)); }

// One message: the header for the type, `specific` bytes of specific header
// and the payload.
int Send(gluecontext* ctx, int type, int message_id, const uint8_t* specific, int specific_length,
         const uint8_t* payload, int payload_length) {
  if (ctx == nullptr || specific_length < 0 || specific_length > kTivroMaxSpecificHeaderSize) {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint8_t header[kTivroHeaderBufferSize] = {};
  int length = build_tivro_message_header(ctx, header, sizeof(header), type, message_id);
  if (length < 0) return kPruliInvalid;
  for (int i = 0; i < specific_length; ++i) header[length + i] = specific[i];
  return send_tivro_header_and_data(ctx, header, length + specific_length, payload,
                                    payload != nullptr ? payload_length : 0, message_id, type);
}

int SendSized(gluecontext* ctx, int type, int message_id, const uint8_t* data, int length) {
  uint8_t specific[4];
  tivro_put32(specific, static_cast<uint32_t>(length));
  return Send(ctx, type, message_id, specific, sizeof(specific), data, length);
}

// A list of {key, NUL, u32 value} entries and a final NUL (colours and
// events share it).
template <typename Entry, typename ValueOf>
int PushKeyValueList(gluecontext* ctx, int type, uint32_t trace_bit, const char* what,
                     const Entry* entries, int count, ValueOf value_of) {
  const bool traced = Traced(ctx, trace_bit);
  if (entries == nullptr || count <= 0) {
    if (traced) OFFLOAD_LOG(kDebug, "No %s list", what);
    return 0;
  }
  int size = 1;
  for (int i = 0; i < count; ++i) size += StrLen(entries[i].name) + 5;
  auto* buffer = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocGeneral, size));
  if (buffer == nullptr) return kPruliNoMemory;
  int at = 0;
  for (int i = 0; i < count; ++i) {
    int key = StrLen(entries[i].name);
    if (at + key + 5 > size - 1) break;
    pruli_memcpy(buffer + at, entries[i].name, key);
    buffer[at + key] = 0;
    tivro_put32(buffer + at + key + 1, value_of(entries[i]));
    at += key + 5;
    if (traced) {
      OFFLOAD_LOG(kDebug, "Push %s list %d key %s", what, i + 1, entries[i].name);
      OFFLOAD_LOG(kDebug, "Push %s list %d value 0x%x", what, i + 1,
                  static_cast<unsigned>(value_of(entries[i])));
    }
  }
  buffer[size - 1] = 0;
  uint8_t specific[6];
  tivro_put32(specific, static_cast<uint32_t>(size));
  tivro_put16(specific + 4, static_cast<uint16_t>(count));
  int rc = Send(ctx, type, get_tivro_message_id(ctx), specific, sizeof(specific), buffer, size);
  glueFreeMemory(ctx, buffer);
  return rc;
}

}  // namespace

extern "C" {

int send_tivro_message(gluecontext* ctx, const uint8_t* data, int length, int message_id,
                       int type) {
  if (ctx == nullptr || length < 0) return PRULI_REPORT(kPruliInvalid);
  switch (type) {
    case TIVRO_VIEW_REQUEST:
    case TIVRO_ASSET_PUSH:
    case TIVRO_CACHE_HEADER:
    case TIVRO_CACHE_BUFFER:
    case TIVRO_SETTINGS_PUSH:
    case TIVRO_TROVE_PUSH:
    case TIVRO_TEXT_BLOB:
    case TIVRO_FILE_NOT_FOUND:
    case TIVRO_ASSET_DISCARD:
    case TIVRO_REUSE_VIEW:
    case TIVRO_REMOTE_SHELL_CMD:
    case TIVRO_ATTRIBUTE_PUSH:
    case TIVRO_TEXT_BLOB_UPDATE:
      return SendSized(ctx, type, message_id, data, data != nullptr ? length : 0);
    case TIVRO_ASSET_KEEP: {
      uint8_t specific[12];
      tivro_put32(specific, static_cast<uint32_t>(length));
      uint64_t timestamp = 0;
      auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
      if (cache != nullptr && data != nullptr && length > 0 && data[length - 1] == 0) {
        cachefile* file = find_cache_file(cache, reinterpret_cast<const char*>(data));
        if (file != nullptr) timestamp = static_cast<uint64_t>(get_cache_load_time(file));
      }
      tivro_put64(specific + 4, timestamp);
      return Send(ctx, type, message_id, specific, sizeof(specific), data, length);
    }
    case TIVRO_LOPOWER_READY:
    case TIVRO_CACHE_RESET:
    case TIVRO_LOPOWER_ERROR:
    case TIVRO_DEOFFLOAD_REQUEST:
    case TIVRO_UPDATE_START:
    case TIVRO_UPDATE_READY:
    case TIVRO_RESET:
      return Send(ctx, type, message_id, nullptr, 0, data, length);
    case TIVRO_READY_TO_INTERACTIVE_MODE:
    case TIVRO_PRE_READY_TO_INTERACTIVE_MODE: {
      uint8_t specific[4];
      tivro_put32(specific, glueGetLopowerState(ctx, kLopowerInteractive) & 0x1u);
      return Send(ctx, type, message_id, specific, sizeof(specific), data, length);
    }
    case TIVRO_TIME_SYNC: {
      uint8_t specific[kTimeSyncSize] = {};
      if (data != nullptr)
        pruli_memcpy(specific, data, length < kTimeSyncSize ? length : kTimeSyncSize);
      uint32_t count = tivro_get32(specific + 4);
      if (count < kTimeSyncSlots) {
        tivro_put64(specific + 8 + 8 * count, static_cast<uint64_t>(glueSystemTime(ctx)));
        tivro_put32(specific + 4, count + 1);
      }
      return Send(ctx, type, message_id, specific, sizeof(specific), nullptr, 0);
    }
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
}

int send_lopower_ready(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_LOPOWER_READY);
}

int lopower_error_push(gluecontext* ctx, int status) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint8_t specific[4];
  tivro_put32(specific, static_cast<uint32_t>(status));
  return Send(ctx, TIVRO_LOPOWER_ERROR, get_tivro_message_id(ctx), specific, sizeof(specific),
              nullptr, 0);
}

int lopower_fetch_resource(gluecontext* ctx, const char* path, uint32_t image_format) {
  if (ctx == nullptr || path == nullptr || path[0] == 0) return PRULI_REPORT(kPruliInvalid);
  int length = StrLen(path) + 1;
  uint64_t timestamp = 0;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache != nullptr) {
    cachefile* file = find_cache_file(cache, path);
    if (file != nullptr) timestamp = static_cast<uint64_t>(get_cache_load_time(file));
  }
  if (Traced(ctx, kTraceAssets)) OFFLOAD_LOG(kDebug, "Starting to fetch asset with path %s", path);
  uint8_t specific[16];
  tivro_put32(specific, static_cast<uint32_t>(length));
  tivro_put64(specific + 4, timestamp);
  tivro_put32(specific + 12, image_format);
  return Send(ctx, TIVRO_ASSET_REQUEST, 0, specific, sizeof(specific),
              reinterpret_cast<const uint8_t*>(path), length);
}

int init_app_push(gluecontext* ctx, uint32_t offload_flags) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  offload_context* offload = offload_get_context(ctx);
  if (offload != nullptr && hipower_is_force_fatal_offload_failure_set(offload)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  uint8_t specific[12];
  tivro_put64(specific, static_cast<uint64_t>(glueEpochTime(ctx)));
  tivro_put32(specific + 8, offload_flags);
  return Send(ctx, TIVRO_INIT_APP, get_tivro_message_id(ctx), specific, sizeof(specific), nullptr,
              0);
}

int time_sync_push(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_TIME_SYNC);
}

int settings_push(gluecontext* ctx) {
  uint8_t* block = nullptr;
  int size = 0;
  if (ctx == nullptr || glueGetSettingsPtr(ctx, &block, &size) != 0 || block == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  return SendSized(ctx, TIVRO_SETTINGS_PUSH, get_tivro_message_id(ctx), block, size);
}

int color_list_push(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  offload_context* offload = offload_get_context(ctx);
  if (offload != nullptr && hipower_is_force_recoverable_offload_failure_set(offload)) {
    return kPruliInvalid;
  }
  const glue_custom_color* entries = nullptr;
  int count = 0;
  if (glueGetCustomColors(ctx, &entries, &count) != 0) return PRULI_REPORT(kPruliInvalid);
  return PushKeyValueList(ctx, TIVRO_COLOR_LIST, kTraceColorList, "color", entries, count,
                          [](const glue_custom_color& e) { return e.color; });
}

int event_list_push(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  const glue_custom_event* entries = nullptr;
  int count = 0;
  int rc = glueGetEventList(ctx, &entries, &count);
  if (rc != 0) return rc;
  return PushKeyValueList(ctx, TIVRO_EVENT_LIST, kTraceEventList, "event", entries, count,
                          [](const glue_custom_event& e) { return static_cast<uint32_t>(e.id); });
}

int localetext_push(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  const glue_locale_text* entries = nullptr;
  int count = 0;
  if (glueGetLocaleTexts(ctx, &entries, &count) != 0) return PRULI_REPORT(kPruliInvalid);
  const bool traced = Traced(ctx, kTraceLocaleList);
  if (entries == nullptr || count <= 0) {
    if (traced) OFFLOAD_LOG(kDebug, "No locale texts");
    return 0;
  }
  int size = 0;
  for (int i = 0; i < count; ++i) size += StrLen(entries[i].key) + StrLen(entries[i].text) + 2;
  auto* buffer = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocViewData, size));
  if (buffer == nullptr) return kPruliNoMemory;
  int at = 0;
  for (int i = 0; i < count; ++i) {
    int key = StrLen(entries[i].key) + 1;
    int text = StrLen(entries[i].text) + 1;
    pruli_memcpy(buffer + at, entries[i].key, key);
    pruli_memcpy(buffer + at + key, entries[i].text, text);
    at += key + text;
    if (traced) {
      OFFLOAD_LOG(kDebug, "Push Locale list %d key %s", i + 1, entries[i].key);
      OFFLOAD_LOG(kDebug, "Push locale list %d text %s", i + 1, entries[i].text);
    }
  }
  uint8_t specific[6];
  tivro_put32(specific, static_cast<uint32_t>(size));
  tivro_put16(specific + 4, static_cast<uint16_t>(count));
  int rc = Send(ctx, TIVRO_LOCALE_LIST, get_tivro_message_id(ctx), specific, sizeof(specific),
                buffer, size);
  glueFreeMemory(ctx, buffer);
  return rc;
}

int trove_push(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) {
    OFFLOAD_LOG(kInfo, "No trove");
    return 0;
  }
  int count = get_trove_value_count(store);
  if (count <= 0) {
    OFFLOAD_LOG(kInfo, "No trove data to send");
    return 0;
  }
  auto* buffer = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocTrove, kTrovePushSize));
  if (buffer == nullptr) return kPruliNoMemory;
  OFFLOAD_LOG(kInfo, "Trove push trove_value_count: %d", count);
  int records = 0;
  int rc = 0;
  auto flush = [&]() {
    if (records == 0) return 0;
    int sent = SendSized(ctx, TIVRO_TROVE_PUSH, get_tivro_message_id(ctx), buffer,
                         records * kTroveRecordSize);
    if (sent != 0) {
      OFFLOAD_LOG(kError, "Sending trove value failed for: %s", reinterpret_cast<char*>(buffer));
    }
    records = 0;
    return sent;
  };
  for (int index = 0; index < count && rc == 0; ++index) {
    trove_value_block block{};
    rc = get_trove_value_by_index(store, index, &block);
    if (rc != 0) break;
    if (block.type == kTroveUndefined) continue;
    const char* name = get_trove_name_by_index(store, index);
    if (name == nullptr || name[0] == 0) {
      rc = kPruliInvalid;
      break;
    }
    uint8_t* record = buffer + records * kTroveRecordSize;
    pruli_memset(record, 0, kTroveRecordSize);
    int length = StrLen(name);
    if (length > kTroveNameSize - 1) length = kTroveNameSize - 1;
    pruli_memcpy(record, name, length);
    pruli_memcpy(record + kTroveNameSize, &block, kTroveValueWireSize);
    if (++records == kTroveRecordsPerPush) rc = flush();
  }
  if (rc == 0) rc = flush();
  glueFreeMemory(ctx, buffer);
  if (rc == 0 || rc == kPruliEventRingFull) return rc;
  PRULI_REPORT(kPruliInvalid);
  return kPruliInvalid;
}

int send_single_trove_value(gluecontext* ctx, const char* name, const trove_value_block* value) {
  if (ctx == nullptr || name == nullptr || value == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint8_t record[kTroveRecordSize] = {};
  int length = StrLen(name);
  if (length > kTroveNameSize - 1) length = kTroveNameSize - 1;
  pruli_memcpy(record, name, length);
  pruli_memcpy(record + kTroveNameSize, value, kTroveValueWireSize);
  int rc = SendSized(ctx, TIVRO_TROVE_PUSH, get_tivro_message_id(ctx), record, sizeof(record));
  if (rc != 0) OFFLOAD_LOG(kError, "Sending trove value failed for: %s", name);
  return rc;
}

int send_attribute_value(gluecontext* ctx, uint32_t ein, uint32_t attribute, const char* text) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (text == nullptr) text = "undefined";
  uint8_t record[kAttributeRecordSize] = {};
  tivro_put32(record, ein);
  tivro_put32(record + 4, attribute);
  int length = StrLen(text);
  if (length > kAttributeTextMax) length = kAttributeTextMax;
  pruli_memcpy(record + 8, text, length);
  return SendSized(ctx, TIVRO_ATTRIBUTE_PUSH, get_tivro_message_id(ctx), record, sizeof(record));
}

int send_shell_command(gluecontext* ctx, const char* text, int length) {
  if (ctx == nullptr || text == nullptr || length <= 0) return PRULI_REPORT(kPruliInvalid);
  return SendSized(ctx, TIVRO_REMOTE_SHELL_CMD, get_tivro_message_id(ctx),
                   reinterpret_cast<const uint8_t*>(text), length);
}

int update_start_push(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_UPDATE_START);
}
int update_ready_push(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_UPDATE_READY);
}
int reset_push(gluecontext* ctx) { return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_RESET); }
int ready_to_interactive_mode_push(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_READY_TO_INTERACTIVE_MODE);
}
int send_cache_reset_to_lopower(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    send_tivro_message(ctx, nullptr, 0, 0, TIVRO_CACHE_RESET);
  }
  return 0;
}
int lopower_discard_cache_file(gluecontext* ctx, const char* path) {
  if (ctx == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  return SendSized(ctx, TIVRO_ASSET_DISCARD, 0, reinterpret_cast<const uint8_t*>(path),
                   StrLen(path) + 1);
}
int offload_utils_send_deoffload_request(gluecontext* ctx) {
  return send_tivro_message(ctx, nullptr, 0, 0, TIVRO_DEOFFLOAD_REQUEST);
}
int send_file_not_found(gluecontext* ctx, const char* path, int length) {
  return SendSized(ctx, TIVRO_FILE_NOT_FOUND, 0, reinterpret_cast<const uint8_t*>(path), length);
}

int send_timed_asset_finish(gluecontext* ctx, uint32_t flags, uint32_t hash) {
  uint8_t specific[8];
  tivro_put32(specific, flags);
  tivro_put32(specific + 4, hash);
  int rc = Send(ctx, TIVRO_TIMED_ASSET_FINISH, get_tivro_message_id(ctx), specific,
                sizeof(specific), nullptr, 0);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

int send_asset_from_cache(gluecontext* ctx, const char* path, int path_length, cachefile* file,
                          int timed) {
  if (ctx == nullptr || path == nullptr || path_length <= 0 || file == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const uint16_t id = get_tivro_message_id(ctx);
  const auto* path_bytes = reinterpret_cast<const uint8_t*>(path);
  int rc;
  if (timed) {
    uint8_t specific[16];
    tivro_put32(specific, static_cast<uint32_t>(path_length));
    tivro_put32(specific + 4, get_cache_hash(file));
    tivro_put32(specific + 8, get_cache_begin(file));
    tivro_put32(specific + 12, get_cache_end(file));
    rc = Send(ctx, TIVRO_TIMED_ASSET_PUSH, id, specific, sizeof(specific), path_bytes, path_length);
  } else {
    rc = SendSized(ctx, TIVRO_ASSET_PUSH, id, path_bytes, path_length);
  }
  // A link that is down (32) is the caller's to answer: the cache-file calls
  // tell it apart. Any other refusal of the first push is 22.
  if (rc == kPruliBrokenPipe) return rc;
  if (rc != 0) {
    PRULI_REPORT(kPruliInvalid);
    return kPruliInvalid;
  }
  rc = SendSized(ctx, TIVRO_CACHE_HEADER, id, file->bytes, kCacheRecordSize);
  if (rc != 0) return PRULI_REPORT(rc);
  int32_t length = get_cache_length(file);
  const auto* data = static_cast<const uint8_t*>(get_cache_buffer(file));
  if (data == nullptr || length <= 0) {
    data = nullptr;
    length = 0;
  }
  rc = SendSized(ctx, TIVRO_CACHE_BUFFER, id, data, length);
  if (rc != 0) return PRULI_REPORT(rc);
  return 0;
}

// Images go converted to the low-power side's texture form (the high-power
// role); everything else, and everything the low-power role sends, goes as
// it is stored.
int send_and_close_cache_file(gluecontext* ctx, cachecontext* cache, cachefile* file, int is_image,
                              const char* path, int path_length, uint64_t, uint32_t image_format,
                              int timed) {
  if (ctx == nullptr || cache == nullptr || file == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!is_image || glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
    int rc = send_asset_from_cache(ctx, path, path_length, file, timed);
    close_cache_file(cache, file);
    return rc != 0 ? PRULI_REPORT(rc) : 0;
  }
  cachefile converted{};
  int rc = convert_image_for_lopower(ctx, file, &converted, image_format);
  close_cache_file(cache, file);
  if (rc == 0) rc = send_asset_from_cache(ctx, path, path_length, &converted, timed);
  release_converted_image(ctx, &converted);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

}  // extern "C"
