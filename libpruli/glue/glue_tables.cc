// The host's tables (custom events, custom colours, locale texts), trove
// writes of the host and resource paths.
#include "cache/cache.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void glue_tables_function(void) {}

namespace {

constexpr int kMaxCustomEvents = 32;
constexpr int kFirstCustomEvent = 224;
constexpr int kLastCustomEvent = 255;
constexpr const char kAssetsIndicator[] = "$ASSETS/";

// Treats null as empty, so the size counts and checks below can measure a host string without
// testing its pointer first.
int Length(const char* s) { return s != nullptr ? pruli_strlen(s) : 0; }

// Copies `text` behind the entries and returns its copy.
char* Append(char** cursor, const char* text) {
  // The block has to hold n + 1 free bytes at the cursor; nothing is checked here. Both callers
  // count those bytes when they size the block.
  char* copy = *cursor;
  int n = Length(text);
  if (n > 0) pruli_memcpy(copy, text, n);
  // The terminator is written for a null or empty text too, so a copy takes at least one byte and
  // the cursor ends up just where the next text starts.
  copy[n] = '\0';
  *cursor += n + 1;
  return copy;
}

// Copies a table of {value, name} entries with their names into one block
// of allocation kind 1: 0, 12 without memory, 22 for an entry that `valid`
// refuses or that has no name (its index in *bad).
template <typename Entry, typename Valid>
int CopyNamedTable(gluecontext* ctx, const Entry* entries, int count, Entry** out, int* bad, Valid valid) {
  // One block holds the entries first and the names behind them, so a single glueFreeMemory
  // releases both. Two entries named "tick" and "tock" need 2 * sizeof(Entry) + 5 + 5 bytes.
  int bytes = count * static_cast<int>(sizeof(Entry));
  for (int i = 0; i < count; ++i) bytes += Length(entries[i].name) + 1;
  auto* table = static_cast<Entry*>(glueAllocMemory(ctx, kGlueAllocTable, bytes));
  if (table == nullptr) return kPruliNoMemory;
  // The names start right after the last entry, at the address of table[count].
  char* cursor = reinterpret_cast<char*>(table + count);
  for (int i = 0; i < count; ++i) {
    // Entries are checked while copying, so a refusal can come after some are already copied. The
    // whole block is dropped then and *out stays untouched.
    if (!valid(entries[i]) || Length(entries[i].name) == 0) {
      glueFreeMemory(ctx, table);
      *bad = i;
      return kPruliInvalid;
    }
    // The whole entry is copied first, then its name pointer is turned to the copy in this block.
    // Without the second step the table would still point into the host's memory.
    table[i] = entries[i];
    table[i].name = Append(&cursor, entries[i].name);
  }
  *out = table;
  return 0;
}

// Whether a path has a ".." segment (either separator).
bool LeavesRoot(const char* path) {
  // Walks the path segment by segment; the terminator ends the last one, so ".." alone and "a/.."
  // are found. For "a\..\b" the segment after the first backslash is two dots long, which gives
  // true. "..a" is three characters long and passes.
  const char* segment = path;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return true;
      if (*p == '\0') return false;
      segment = p + 1;
    }
  }
}

// Common path of the typed setters below. They pass the address of their own parameter, so `value`
// is valid only during the call and the callback has to copy what it wants to keep. `file` and
// `line` name the setter that was called, not this helper.
int ForwardTroveValue(gluecontext* ctx, const char* name, const void* value, int type, int mode, uint64_t reserved,
                      const char* file, int line) {
  if (!glue_check(ctx, file, line)) return kPruliInvalid;
  if (name == nullptr || name[0] == '\0') {
    return fatal_error(file, line, "Invalid trove name", nullptr, nullptr, kPruliInvalid);
  }
  if (ctx->trove_callback == nullptr) {
    return fatal_error(file, line, "No trove callback", name, nullptr, kPruliInvalid);
  }
  int result = ctx->trove_callback(ctx, name, value, type, mode, reserved);
  // A refusal with kPruliNotPermitted goes back to the host as a plain result, without an error
  // report. Other nonzero results are reported under the trove's name and returned unchanged.
  if (result != 0 && result != kPruliNotPermitted) fatal_error(file, line, nullptr, name, nullptr, result);
  return result;
}

}  // namespace

extern "C" {

// Replaces the whole table; there is no merging with the current one. An invalid entry empties the
// table, while a count that is too high leaves it as it was.
int glueSetCustomEvents(gluecontext* ctx, const glue_custom_event* entries, int count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // The limit itself is refused, so 31 entries are the most a table can have. The check comes
  // before the clearing branch, so nothing has changed yet when it fails.
  if (count >= kMaxCustomEvents) return PRULI_REPORT(kPruliInvalid);
  if (entries == nullptr || count <= 0) {
    glueFreeMemory(ctx, ctx->custom_events);
    ctx->custom_events = nullptr;
    ctx->custom_event_count = 0;
    return 0;
  }
  // A new block, so that entries that point into the current table stay
  // readable while they are copied.
  glue_custom_event* table = nullptr;
  int bad = -1;
  // Ids 224 to 255 are accepted, both ends included. One id outside them refuses the whole table,
  // not just its entry.
  int result = CopyNamedTable(ctx, entries, count, &table, &bad, [](const glue_custom_event& e) {
    return e.id >= kFirstCustomEvent && e.id <= kLastCustomEvent;
  });
  if (result == kPruliNoMemory) {
    ctx->custom_event_count = 0;
    return PRULI_REPORT(kPruliInvalid);
  }
  if (result != 0) {
    glueFreeMemory(ctx, ctx->custom_events);
    ctx->custom_events = nullptr;
    ctx->custom_event_count = 0;
    return PRULI_FATAL(kPruliInvalid, "Invalid custom event", entries[bad].name, nullptr);
  }
  // The old block goes only after the copy has succeeded, because `entries` may be that very
  // block.
  glueFreeMemory(ctx, ctx->custom_events);
  ctx->custom_events = table;
  ctx->custom_event_count = count;
  return 0;
}

// Hands out the context's own table, not a copy. The pointer is good until the table is next
// replaced or cleared; an empty table gives null and 0.
int glueGetEventList(gluecontext* ctx, const glue_custom_event** out_entries, int* out_count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out_entries == nullptr || out_count == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_entries = ctx->custom_events;
  *out_count = ctx->custom_event_count;
  return 0;
}

const glue_custom_event* glueGetEventListRaw(gluecontext* ctx) {
  return GLUE_CHECK(ctx) ? ctx->custom_events : nullptr;
}

// Stores the pointer as it is: no copy, no check of ids or names, and the table set before is not
// freed. A later glueSetCustomEvents passes this pointer to glueFreeMemory, so the block has to
// come from the context's allocator.
int glueSetEventListRaw(gluecontext* ctx, glue_custom_event* entries, int count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->custom_events = entries;
  ctx->custom_event_count = count;
  return 0;
}

// Swaps the colour table under the context's multithreading mutex and can tell the host about it.
// Each return after the lock has to unlock first. Unlike custom events, a refused table leaves the
// current colours in place.
int glueSetCustomColors(gluecontext* ctx, const glue_custom_color* entries, int count, int notify) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  // Checked before anything is copied, so a request to notify without a callback changes nothing.
  if (notify != 0 && ctx->colour_update_callback == nullptr) {
    glueUnlockMultithreadingMutex(ctx);
    return PRULI_REPORT(kPruliInvalid);
  }
  glue_custom_color* table = nullptr;
  int new_count = 0;
  // Null entries or a count of 0 or less skip the copy, so the swap below installs an empty table.
  if (entries != nullptr && count > 0) {
    int bad = -1;
    // Colour values are not restricted; an entry is refused only when it has no name.
    int copied = CopyNamedTable(ctx, entries, count, &table, &bad, [](const glue_custom_color&) { return true; });
    if (copied != 0) {
      glueUnlockMultithreadingMutex(ctx);
      return copied == kPruliNoMemory ? PRULI_REPORT(kPruliNoMemory)
                                      : PRULI_FATAL(kPruliInvalid, "Invalid custom colour", nullptr, nullptr);
    }
    new_count = count;
  }
  glue_custom_color* old_table = ctx->custom_colors;
  int old_count = ctx->custom_color_count;
  ctx->custom_colors = table;
  ctx->custom_color_count = new_count;
  int result = 0;
  // The callback runs with the mutex held and the new table already installed. It gets the old
  // table, which is freed right afterwards, and the caller's own entries rather than the copy, so
  // it must not keep either pointer.
  if (notify != 0) result = ctx->colour_update_callback(ctx, old_table, old_count, entries, new_count);
  glueFreeMemory(ctx, old_table);
  glueUnlockMultithreadingMutex(ctx);
  // Reported after unlocking. The new colours stay installed even when the callback returns an
  // error; its result is only passed on.
  if (result != 0) PRULI_REPORT(result);
  return result;
}

int glueGetCustomColors(gluecontext* ctx, const glue_custom_color** out_entries, int* out_count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out_entries == nullptr || out_count == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_entries = ctx->custom_colors;
  *out_count = ctx->custom_color_count;
  return 0;
}

// Copies keys and texts into one block and offers each text to add_text_callback. The order of the
// entries is kept and not checked: glueGetLocaleString searches by halves, so the host has to pass
// them sorted by key.
int glueSetLocaleTexts(gluecontext* ctx, const glue_locale_text* entries, int count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // Cleared before anything can fail, so after an error the lookup finds no entries and returns
  // its keys. The count is set again only once the new table is in place.
  ctx->locale_text_count = 0;
  if (entries == nullptr || count <= 0) {
    glueFreeMemory(ctx, ctx->locale_texts);
    ctx->locale_texts = nullptr;
    return 0;
  }
  int bytes = count * static_cast<int>(sizeof(glue_locale_text));
  for (int i = 0; i < count; ++i) {
    if (Length(entries[i].key) == 0 || Length(entries[i].text) == 0) {
      return PRULI_FATAL(kPruliInvalid, "Invalid locale text", entries[i].key, nullptr);
    }
    // The 2 is for the two terminators: "date" with "Datum" takes 4 + 5 + 2 = 11 bytes behind the
    // entries.
    bytes += Length(entries[i].key) + Length(entries[i].text) + 2;
  }
  auto* table = static_cast<glue_locale_text*>(glueAllocMemory(ctx, kGlueAllocTable, bytes));
  if (table == nullptr) return PRULI_REPORT(kPruliNoMemory);
  char* cursor = reinterpret_cast<char*>(table + count);
  for (int i = 0; i < count; ++i) {
    table[i].key = Append(&cursor, entries[i].key);
    table[i].text = Append(&cursor, entries[i].text);
    // The callback sees the copies, in table order, while the new table is not installed yet. The
    // first nonzero answer stops the loop and drops both the new and the old table; texts it has
    // already been given are not taken back.
    if (ctx->add_text_callback != nullptr &&
        ctx->add_text_callback(ctx, 0, table[i].text, Length(table[i].text)) != 0) {
      glueFreeMemory(ctx, table);
      glueFreeMemory(ctx, ctx->locale_texts);
      ctx->locale_texts = nullptr;
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  glueFreeMemory(ctx, ctx->locale_texts);
  ctx->locale_texts = table;
  ctx->locale_text_count = count;
  return 0;
}

int glueGetLocaleTexts(gluecontext* ctx, const glue_locale_text** out_entries, int* out_count) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out_entries == nullptr || out_count == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_entries = ctx->locale_texts;
  *out_count = ctx->locale_text_count;
  return 0;
}

// Never returns an error: when there is no match it gives back the caller's own `key` pointer, so
// that result lives only as long as the caller's string. The key is its first `length` bytes and
// needs no terminator there.
const char* glueGetLocaleString(gluecontext* ctx, const char* key, int length) {
  if (key == nullptr) return nullptr;
  if (!GLUE_CHECK(ctx)) return key;
  if (key[0] == '\0' || length <= 0 || ctx->locale_text_count <= 0) return key;
  int low = 0;
  int high = ctx->locale_text_count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    const glue_locale_text& entry = ctx->locale_texts[mid];
    // Compares only the first `length` bytes, so 0 may also mean that the entry's key is longer
    // than the one sought.
    int c = pruli_strncmp(entry.key, key, length);
    if (c == 0) {
      // Tells an exact match from a shared prefix; looking at length + 1 bytes is enough for that.
      // Seeking "tit" with length 3, the entry "title" compares equal but measures 4, so it counts
      // as greater and the search goes on to the left, where shorter keys sort.
      int entry_length = pruli_strnlen(entry.key, length + 1);
      if (entry_length == length) return entry.text != nullptr ? entry.text : key;
      c = entry_length > length ? 1 : -1;
    }
    if (c > 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return key;
}

// The typed setters differ only in the C type and the number given for it, 1 to 6. The callback
// picks the width of the value from that number, so the two must stay paired.
int glueSetTroveValueUint8(gluecontext* ctx, const char* name, uint8_t value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 1, mode, reserved, __FILE__, __LINE__);
}
int glueSetTroveValueUint16(gluecontext* ctx, const char* name, uint16_t value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 2, mode, reserved, __FILE__, __LINE__);
}
int glueSetTroveValueUint32(gluecontext* ctx, const char* name, uint32_t value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 3, mode, reserved, __FILE__, __LINE__);
}
int glueSetTroveValueInt32(gluecontext* ctx, const char* name, int32_t value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 4, mode, reserved, __FILE__, __LINE__);
}
int glueSetTroveValueUint64(gluecontext* ctx, const char* name, uint64_t value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 5, mode, reserved, __FILE__, __LINE__);
}
int glueSetTroveValueFloat(gluecontext* ctx, const char* name, float value, int mode, uint64_t reserved) {
  return ForwardTroveValue(ctx, name, &value, 6, mode, reserved, __FILE__, __LINE__);
}
// Takes a 32-bit signed value like glueSetTroveValueInt32, with the same type number 4, but drops
// its second argument and passes 0 as `reserved`.
int glueSetTroveValue(gluecontext* ctx, void* ignored, const char* name, int32_t value, int mode) {
  (void)ignored;
  return ForwardTroveValue(ctx, name, &value, 4, mode, 0, __FILE__, __LINE__);
}

// Gives the environment's folder, or "Resources" when the variable is unset or empty. The text is
// copied as it stands, with or without a trailing slash; make_assets_path deals with both.
int get_resources_path(gluecontext* ctx, char* out, int size) {
  if (out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  static const char kName[] = "RESOURCES_PATH";
  const char* value = glueGetEnvironmentVariable(ctx, kName, sizeof(kName) - 1);
  if (value == nullptr || value[0] == '\0') value = "Resources";
  int n = pruli_strlen(value);
  // Equality fails too, since the terminator needs a byte: "Resources" has 9 characters and needs
  // a size of at least 10.
  if (n >= size) {
    out[0] = '\0';
    return PRULI_FATAL(kPruliTooLarge, "Resources path too long", value, nullptr);
  }
  pruli_memcpy(out, value, n + 1);
  return 0;
}

// Turns "$ASSETS/img/a.png" into "./Resources/img/a.png" with the default folder; a path without
// the indicator is copied unchanged. Once the arguments pass the first check, a failure leaves
// `out` as an empty string.
int make_assets_path(gluecontext* ctx, const char* path, char* out, int size) {
  if (path == nullptr || out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  out[0] = '\0';
  // Paths come from markup and files: none may climb out of its folder. The
  // refusal is the cache's one rule for such paths (one line, 13).
  if (LeavesRoot(path)) return refuse_cache_path(static_cast<cachecontext*>(glueGetCacheContext(ctx)), path);
  const char* indicator = pruli_strstr(path, kAssetsIndicator);
  if (indicator == nullptr) {
    if (pruli_strlen(path) >= size) return PRULI_FATAL(kPruliTooLarge, "Path too long", path, nullptr);
    pruli_strlcpy(out, path, size);
    return 0;
  }
  // The indicator counts only at the very start; "img/$ASSETS/a.png" is an error, not a path to
  // copy.
  if (indicator != path) {
    return PRULI_FATAL(kPruliInvalid, "Invalid location of assets indicator", path, nullptr);
  }
  // sizeof counts the terminator, so the 8 characters of "$ASSETS/" are skipped and `rest` starts
  // right after the slash.
  const char* rest = path + sizeof(kAssetsIndicator) - 1;
  char resources[256];
  int result = get_resources_path(ctx, resources, sizeof(resources));
  if (result != 0) return result;
  int length = 0;
  // A folder that starts with neither '.' nor '/' is made explicitly relative: "res" becomes
  // "./res", while "/sdcard/res/" stays as it is. The size test keeps room for these two
  // characters and a terminator.
  if (resources[0] != '.' && resources[0] != '/') {
    if (size < 3) return PRULI_REPORT(kPruliTooLarge);
    out[0] = '.';
    out[1] = '/';
    length = 2;
  }
  int resources_length = pruli_strlen(resources);
  bool slash = resources_length > 0 && resources[resources_length - 1] == '/';
  int rest_length = pruli_strlen(rest);
  // The full length is known before the folder is copied. For "img/a.png" below "Resources" it is
  // 2 + 9 + 1 + 9 = 21, so `size` must be at least 22. A folder that already ends in a slash gets
  // no second one.
  int total = length + resources_length + (slash ? 0 : 1) + rest_length;
  if (total >= size) {
    out[0] = '\0';
    return PRULI_FATAL(kPruliTooLarge, "Path too long", path, nullptr);
  }
  pruli_memcpy(out + length, resources, resources_length);
  length += resources_length;
  if (!slash) out[length++] = '/';
  // The extra byte carries the terminator of `rest`.
  pruli_memcpy(out + length, rest, rest_length + 1);
  return 0;
}

// Builds the path from a fixed folder; RESOURCES_PATH has no effect here. A name that is too long
// gives kPruliInvalid, not the kPruliTooLarge of make_assets_path.
int make_font_path(gluecontext* ctx, const char* font_name, char* out, int size) {
  (void)ctx;
  if (font_name == nullptr || font_name[0] == '\0' || out == nullptr || size <= 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  out[0] = '\0';
  // A font name names a file of the fonts folder, nothing else.
  if (pruli_strchr(font_name, '/') != nullptr || pruli_strchr(font_name, '\\') != nullptr || LeavesRoot(font_name)) {
    return PRULI_FATAL(kPruliInvalid, "Invalid font name", font_name, nullptr);
  }
  static const char kPrefix[] = "./Resources/fonts/";
  static const char kSuffix[] = ".ttf";
  // "Roboto" gives 18 + 6 + 4 = 28 characters. With the check below, neither the copy nor the
  // appends can be cut short.
  int total = pruli_strlen(kPrefix) + pruli_strlen(font_name) + pruli_strlen(kSuffix);
  if (total >= size) return PRULI_FATAL(kPruliInvalid, "Font path too long", font_name, nullptr);
  pruli_strlcpy(out, kPrefix, size);
  pruli_strlcat(out, font_name, size);
  pruli_strlcat(out, kSuffix, size);
  return 0;
}

}  // extern "C"
