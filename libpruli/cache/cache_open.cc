// Opening and loading cache files, background reloads, streams and the path
// predicates of the cache.
#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_timed.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_paths.h"
#include "svgml/svgml_types.h"

using namespace cache_detail;

// Serves cached files by path: an open finds a valid record or claims an idle one, loads it
// through the matching reader and returns it with its open count raised until it is closed.
// Loading detaches the record's old data under the cache lock, reads without the lock, then
// publishes the result under it again. Failed loads are remembered by path hash and type, so they
// are not repeated while the file stays unchanged. Reload threads use the same loading path but
// queue the loaded hook for the engine's thread. Streams and path checks build on these records.
void cache_detail::ForgetFailure(cachecontext* cache, uint32_t hash) {
  for (cachecontext::Failure& failure : cache->failures) {
    // Hash 0 clears every slot. Types are not compared, so one call drops all that is remembered
    // for a path. The emptied slot has result 0, which FindFailure takes as unused. No lock is
    // taken here; callers hold it.
    if (hash == 0 || failure.hash == hash) failure = {};
  }
}

namespace {

// Stands for "no end" in a record's validity and for "no update due" in its next update time.
constexpr uint32_t kNever = 0xFFFFFFFFu;
constexpr char kResourcePrefix[] = "./Resources/";
constexpr char kHostBitmapSuffix[] = ".abmp";
constexpr int kReloadSignal = 4;
// The file type under which refused paths are remembered: any type.
constexpr int kCacheRefusedPath = -1;
// The file type under which files the peer engine has not are remembered.
constexpr int kCacheMissingAtPeer = -2;
// The remote-file hook's answer for a file the peer was asked for.
constexpr int kCacheRemotePending = 2;

cachecontext* CacheOf(gluecontext* ctx) {
  return ctx != nullptr ? static_cast<cachecontext*>(glueGetCacheContext(ctx)) : nullptr;
}

// Without a `get` hook nothing is a resource, and a "./Resources/" path is then read as an
// ordinary file. Without `is_resource`, the prefix alone decides.
bool IsResourcePath(const cachecontext* cache, const char* path) {
  if (pruli_strncmp(path, kResourcePrefix, sizeof(kResourcePrefix) - 1) != 0) return false;
  return cache->resources.get != nullptr &&
         (cache->resources.is_resource == nullptr || cache->resources.is_resource(cache->resources.user, path) != 0);
}

// The file type of a path by its extension.
int TypeOfPath(const char* path) {
  const char* dot = pruli_strrchr(path, '.');
  const char* slash = pruli_strrchr(path, '/');
  // The dot must belong to the last path component: "a.png/data" has no extension and counts as
  // text.
  if (dot == nullptr || (slash != nullptr && slash > dot)) return kCacheTypeText;
  struct {
    const char* extension;
    int type;
  } static const kTypes[] = {{".png", kCacheTypePng},    {".jpg", kCacheTypeJpeg}, {".jpeg", kCacheTypeJpeg},
                             {".bmp", kCacheTypeBmp},    {".txi", kCacheTypeTxi},  {".ttf", kCacheTypeFont},
                             {".timed", kCacheTypeTimed}};
  for (const auto& t : kTypes) {
    // The comparison is exact, so ".PNG" falls through to text like any unlisted extension.
    if (pruli_strcmp(dot, t.extension) == 0) return t.type;
  }
  return kCacheTypeText;
}

bool IsImageType(int type) { return type == kCacheTypePng || type == kCacheTypeJpeg || type == kCacheTypeBmp; }

// Runs the loader of `type` over a prepared cache_load.
int RunLoader(int type, cache_load* load, bool* known) {
  *known = true;
  // `known` separates a type without a loader from a loader's own failure, since both can return
  // kPruliInvalid.
  switch (type) {
    case kCacheTypeText:
      return load_cache_text(load);
    case kCacheTypeBinary:
      return load_cache_binary(load);
    case kCacheTypeBmp:
      return load_cache_bmp(load);
    case kCacheTypePng:
      return load_cache_png(load);
    case kCacheTypeJpeg:
      return load_cache_jpeg(load);
    case kCacheTypeFont:
      return load_cache_font(load);
    case kCacheTypeLottie:
      return load_cache_lottie(load);
    case kCacheTypeTimed:
      return load_cache_timed_asset(load);
    default:
      *known = false;
      return kPruliInvalid;
  }
}

// The caller's output pointers gathered in one place; a null one means the caller does not want
// that value.
struct Outputs {
  uint32_t* format;
  int* width;
  int* height;
  uint32_t* begin;
  uint32_t* end;
  int32_t* length;
  int32_t* allocated;
  void** holder;
  int32_t* resource;
};

// Called after a successful load. It leaves `resource` alone; read_resource_file sets that output
// itself.
void Store(const cache_load& load, const Outputs& out) {
  if (out.format) *out.format = load.format;
  if (out.width) *out.width = load.width;
  if (out.height) *out.height = load.height;
  if (out.begin) *out.begin = load.begin;
  if (out.end) *out.end = load.end;
  if (out.length) *out.length = load.length;
  if (out.allocated) *out.allocated = load.allocated;
  if (out.holder) *out.holder = load.buffer;
}

// Takes the lock itself, for paths of the open that have already released it. The test keeps the
// count from going below zero.
void LowerOpen(cachecontext* cache, cachefile* f) {
  lock_cache(cache);
  if (Get8(f, kCacheOpenAt) > 0) Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) - 1);
  unlock_cache(cache);
}

// What a reload thread needs, with the path copied in because the caller's string need not outlive
// update_cache_file. The thread frees the block.
struct WorkerJob {
  cachefile* file;
  cachecontext* cache;
  char path[kCachePathSize];
  int type;
  int flags;
};

// Set on the cache's reload threads: a file they load has its loaded hook
// deferred to the engine's thread. The MCU's engine starts no threads (and
// its C library has no thread-local storage): there it is never set.
#if defined(VEK_MCU)
bool t_reload_thread = false;
#else
thread_local bool t_reload_thread = false;
#endif

// The file behind a cache path: the work directory and the path; false
// when it does not fit.
bool FullPath(cachecontext* cache, const char* path, char* full, int size) {
  pruli_memset(full, 0, size);
  if (glueGetWorkPath(cache->ctx, full, size) != 0) full[0] = '\0';
  // pruli_strlcat returns the length the joined path would have, so a result of `size` or more
  // means it was cut.
  return pruli_strlcat(full, path, size) < size;
}

// A path that is too long or has no readable time gives kNoChangeTime. A file missing both at the
// failure and now therefore compares as unchanged.
int64_t ChangeTime(cachecontext* cache, const char* path) {
  char full[kCachePathSize];
  int64_t ms = 0;
  if (!FullPath(cache, path, full, sizeof(full)) || get_vfs_file_change_time(cache->ctx, full, 0, &ms) != 0) {
    return cachecontext::kNoChangeTime;
  }
  return ms;
}

cachecontext::Failure* FindFailure(cachecontext* cache, uint32_t hash, int type) {
  for (cachecontext::Failure& failure : cache->failures) {
    // Slots with result 0 are empty, so their zero hash and type must not count as a match.
    if (failure.hash == hash && failure.type == type && failure.result != 0) return &failure;
  }
  return nullptr;
}

// Keeps a failure in mind; false when it was known already. Under the lock.
bool RememberFailure(cachecontext* cache, uint32_t hash, int type, int result, int64_t change_time) {
  // A known entry is updated in place rather than added twice; the answer is true when its result
  // or change time differs, which lets refuse_cache_path log a repeat just once.
  if (cachecontext::Failure* known = FindFailure(cache, hash, type)) {
    bool same = known->result == result && known->change_time == change_time;
    known->result = result;
    known->change_time = change_time;
    return !same;
  }
  // The table is a ring: when it is full, the slot written longest ago is overwritten and that
  // path may be tried again.
  cachecontext::Failure& slot = cache->failures[cache->failure_next % cachecontext::kFailureCapacity];
  cache->failure_next = (cache->failure_next + 1) % cachecontext::kFailureCapacity;
  slot = {hash, type, result, change_time};
  return true;
}

// Whether a load of the path failed before, no data for it has come since
// and its file is as it was then. A changed file is forgotten and loads
// again.
bool FailedBefore(cachecontext* cache, const char* path, uint32_t hash, int type) {
  lock_cache(cache);
  cachecontext::Failure* failure = FindFailure(cache, hash, type);
  // A file the peer engine does not have is missing whatever it is opened as.
  if (failure == nullptr) failure = FindFailure(cache, hash, kCacheMissingAtPeer);
  // A record found for the path overrides the remembered failure, as data may have come by another
  // way than a load.
  bool failed = failure != nullptr && find_cache_file(cache, path) == nullptr;
  // Refused paths and files missing at the peer do not depend on a local file, so its change time
  // cannot revive them. For the rest, a time different from the remembered one clears the entry
  // and allows one more attempt.
  if (failed && failure->result != kPruliNotPermitted && failure->type != kCacheMissingAtPeer &&
      failure->change_time != ChangeTime(cache, path)) {
    *failure = {};
    failed = false;
  }
  unlock_cache(cache);
  return failed;
}

// Failures that say nothing of the file: the cache stopping, no memory.
bool Transient(int result) { return result == kPruliBusy || result == kPruliNoMemory; }

// A decoder's refusal of a file, with its reason: one line per load (a
// failed load is not repeated while its file stays as it is).
void LogDecodeFailure(cachecontext* cache, const cache_load& load, int result, const char* path, int flags) {
  // Transient results and a stopping cache say nothing about the file, and quiet loads are
  // attempts whose failure is expected.
  if (result == 0 || Transient(result) || (flags & kCacheLoadQuiet) != 0 || is_cache_stopped(cache)) return;
  const char* reason = load.reason[0] != '\0' ? load.reason : nullptr;
  // A loader may supply its own line; the reason is then passed as it is, null included.
  if (load.failure_message != nullptr) {
    glueWriteLogEntry(__FILE__, __LINE__, result, load.failure_message, path, reason);
  } else {
    glueWriteLogEntry(__FILE__, __LINE__, result, "Cannot decode file", path,
                      reason != nullptr ? reason : "no reason given");
  }
}

// Runs one reload and signals the engine's thread, which can then run the deferred hooks.
int UpdateCacheThread(void* user) {
  // The job is copied to the stack and its heap block freed at once, so no later path has to
  // release it.
  WorkerJob job = *static_cast<WorkerJob*>(user);
  glueFreeMemory(job.cache->ctx, user);
  // Makes load_cache_file queue the loaded hook instead of calling it on this thread.
  t_reload_thread = true;
  load_cache_file(job.file, job.path, job.type, 0, job.flags);
  t_reload_thread = false;
  glueSignalMainThread(job.cache->ctx, kReloadSignal);
  // The worker count falls last, so while the load and the signal still use the cache the count
  // includes this thread.
  lock_cache(job.cache);
  job.cache->workers--;
  unlock_cache(job.cache);
  return 0;
}

}  // namespace

// A read position over an open record. The stream holds one open count on the record until
// close_cache_stream.
struct cache_stream {
  cachefile* file;
  int32_t position;
};

extern "C" {

int refuse_cache_path(cachecontext* cache, const char* path) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool first = true;
  if (cache != nullptr) {
    lock_cache(cache);
    // Filed under its own type, apart from load failures, so an entry made by a failed open does
    // not suppress the log line. Without a cache nothing can be remembered and the line is logged
    // every time.
    first = RememberFailure(cache, pruli_hash(path, pruli_strlen(path)), kCacheRefusedPath, kPruliNotPermitted,
                            cachecontext::kNoChangeTime);
    unlock_cache(cache);
  }
  if (first)
    glueWriteLogEntry(__FILE__, __LINE__, kPruliNotPermitted, "Path outside the resource folder", path, nullptr);
  return kPruliNotPermitted;
}

int note_cache_file_missing(cachecontext* cache, const char* path) {
  if (cache == nullptr || path == nullptr || path[0] == '\0') return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  // FailedBefore looks for this entry after the one of the requested type, so a single note covers
  // every type the path may be opened as.
  RememberFailure(cache, pruli_hash(path, pruli_strlen(path)), kCacheMissingAtPeer, kPruliNotFound,
                  cachecontext::kNoChangeTime);
  unlock_cache(cache);
  return 0;
}

void forget_cache_failures(cachecontext* cache) {
  if (cache == nullptr) return;
  lock_cache(cache);
  // Hash 0 stands for all entries.
  ForgetFailure(cache, 0);
  unlock_cache(cache);
}

void set_cache_load_reason(cache_load* load, const char* reason) {
  // An empty first character means no reason has been stored yet; a long reason is cut to the
  // array's size.
  if (load != nullptr && reason != nullptr && load->reason[0] == '\0') {
    pruli_strlcpy(load->reason, reason, sizeof(load->reason));
  }
}

int is_cache_path_permitted(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  // The resource prefix is taken off first and the rest is judged like any other relative path.
  if (pruli_strncmp(path, kResourcePrefix, sizeof(kResourcePrefix) - 1) == 0) {
    return is_svgml_path_in_folder("", path + sizeof(kResourcePrefix) - 1);
  }
  return is_svgml_path_in_folder("", path);
}

// Relative paths are settled by is_cache_path_permitted. A path starting with '/' must lie in the
// folder of a loaded view or in the work directory, or equal a font's path; the cheap refusals
// come before those lookups.
int is_cache_path_in_roots(cachecontext* cache, const char* path) {
  if (is_cache_path_permitted(path) != 0) return 1;
  if (cache == nullptr || cache->ctx == nullptr || path == nullptr || path[0] != '/') return 0;
  // A rooted path of the engine's own making: in the folder of a view the
  // engine holds (the markup it loaded, or the view its peer sent it, which
  // keeps the peer's path), in the work directory, or a font the text blob
  // names. is_svgml_path_in_folder refuses climbing, doubled separators and
  // every prefix but the folder's own.
  for (auto* view = static_cast<svgml*>(glueGetSVGML(cache->ctx)); view != nullptr; view = view->next) {
    // A view whose own path is relative cannot vouch for a rooted one.
    if (view->record == nullptr || view->record->path[0] != '/') continue;
    const char* last = pruli_strrchr(view->record->path, '/');
    // A view at the root of the file system names no folder of its own.
    if (last == view->record->path) continue;
    if (is_svgml_path_in_folder(view->record->path, path) != 0) return 1;
  }
  char work[kCachePathSize];
  pruli_memset(work, 0, sizeof(work));
  if (glueGetWorkPath(cache->ctx, work, sizeof(work)) == 0 && work[0] == '/' && work[1] != '\0' &&
      pruli_strlcat(work, "x", sizeof(work)) < static_cast<int>(sizeof(work)) &&
      is_svgml_path_in_folder(work, path) != 0) {
    return 1;
  }
  const cache_text_fonts& fonts = cache->fonts;
  if (fonts.get_font == nullptr) return 0;
  char font[kCachePathSize];
  // The index rises until the font hook answers non-zero for the first name. The second name is
  // optional: its failure moves on to the next index.
  for (int index = 0;; index++) {
    uint16_t watermark = 0;
    if (fonts.get_font(fonts.user, index, 0, font, sizeof(font), &watermark) != 0) break;
    if (pruli_strcmp(font, path) == 0) return 1;
    if (fonts.get_font(fonts.user, index, 1, font, sizeof(font), &watermark) == 0 && pruli_strcmp(font, path) == 0) {
      return 1;
    }
  }
  return 0;
}

// Finds or loads the record for a path. A non-null result has its open count raised by one and
// must be closed with close_cache_file; on a null result the count has already been lowered again.
cachefile* open_cache_file_with_type(cachecontext* cache, const char* path, int file_type, uint32_t value, int kind,
                                     int flags) {
  if (cache == nullptr || cache->ctx == nullptr || path == nullptr || path[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (kind == 1) kind = kCacheOpenLoad;
  uint32_t hash = pruli_hash(path, pruli_strlen(path));
  if (kind == kCacheOpenRefuse) return nullptr;
  // A load that failed is not tried again until the file changes (or data
  // for the path arrives, which finds its record below).
  if (kind != kCacheOpenLookup && FailedBefore(cache, path, hash, file_type)) return nullptr;
  uint32_t now = NowSeconds(cache->ctx);
  cachefile* chosen = nullptr;
  bool fresh = false;
  uint32_t next = kNever;
  // Repeats while no record fits and none can be claimed, sleeping between scans without the lock.
  // The loop ends with the lock still held when a record was chosen, so the fields below are set
  // before another thread can see it half done.
  for (int scan = 0; chosen == nullptr; scan++) {
    if (scan == kCacheWaitPolls) {
      PRULI_REPORT(kPruliNoMemory);
      return nullptr;
    }
    if (scan > 0) cache_sleep(cache, kCacheWaitMs);
    lock_cache(cache);
    next = kNever;
    uint32_t best = 0;
    cachefile* candidate = nullptr;
    // Slot 0 is never scanned; run_deferred_cache_loaded skips it as well.
    for (uint32_t i = 1; i < cache->count; i++) {
      cachefile* f = &cache->records()[i];
      uint32_t begin = Get32(f, kCacheBeginAt), end = Get32(f, kCacheEndAt);
      // Expired versions are cleared during the scan. The times are read again because the reset
      // changed them, and the tests below must see the new values.
      if (end < now && IsIdle(f)) {
        reset_cache_file(f, 1);  // an expired version
        begin = Get32(f, kCacheBeginAt);
        end = Get32(f, kCacheEndAt);
      }
      // Among idle records the one with the lowest use count is the one to replace. Fonts are
      // never chosen.
      if (IsIdle(f) && Get32(f, kCacheFormatAt) != kCacheTypeFont &&
          (candidate == nullptr || Get16(f, kCacheUsedAt) < Get16(candidate, kCacheUsedAt))) {
        candidate = f;
      }
      // Every scan ages each record by one, down to 0, and the chosen record is set back to
      // kCacheUseFresh below. A low count thus means many scans since the last open.
      if (Get16(f, kCacheUsedAt) >= 1) Set16(f, kCacheUsedAt, Get16(f, kCacheUsedAt) - 1);
      if (Get32(f, kCacheHashAt) != hash) continue;
      // A version that is not valid yet is not used, but its start may be the next moment at which
      // the answer for this path changes.
      if (begin > now) {
        if (begin < next) next = begin;
      } else if (end >= now) {
        uint32_t d = end - begin;
        // Of several valid versions the shortest span wins. At time 1500, one valid from 0 without
        // end and one from 1000 to 1999 give the second, with its span of 999, and the next update
        // falls at 2000, when it has expired.
        if (chosen == nullptr || best == 0 || d < best) {
          chosen = f;
          best = d;
          if (end != kNever && end + 1 < next) next = end + 1;
        }
      }
    }
    // A lookup must not claim a record, so it ends after one scan.
    if (chosen == nullptr && kind == kCacheOpenLookup) {
      unlock_cache(cache);
      return nullptr;
    }
    // The hash and the loading mark are set under the same lock as the scan. A second open of the
    // path then finds this record and waits for it instead of loading the file again.
    if (chosen == nullptr && candidate != nullptr && reset_cache_file(candidate, 1) == 0) {
      Set32(candidate, kCacheHashAt, hash);
      Set8(candidate, kCacheLoadingAt, kind);
      Set32(candidate, kCacheCtxAt, cache->ctx_ref);
      chosen = candidate;
      fresh = true;
    }
    if (chosen == nullptr) unlock_cache(cache);
  }
  // An update already waiting, or a timed record, keeps the update time it has.
  if (*At(chosen, kCacheWaitingAt) == 0 && Get32(chosen, kCacheFormatAt) != kCacheTypeTimed) {
    Set32(chosen, kCacheNextUpdateAt, next);
  }
  Set16(chosen, kCacheUsedAt, kCacheUseFresh);
  // Counted before the lock is released, since the failure paths below reset a record just when
  // its count is back at zero.
  Set8(chosen, kCacheOpenAt, Get8(chosen, kCacheOpenAt) + 1);
  int loading = Get8(chosen, kCacheLoadingAt);
  unlock_cache(cache);

  // A file that only the peer engine holds is asked for: the record waits
  // for its data (pushed later), and the open yields none meanwhile.
  glue_load_remote_file_func remote = glueGetLoadRemoteFileCallback(cache->ctx);
  if (fresh && loading != 0 && remote != nullptr && !IsResourcePath(cache, path)) {
    // Starts as "not permitted", so a path refused here is treated as if the peer had refused it.
    int asked = kPruliNotPermitted;
    if (is_cache_path_in_roots(cache, path) == 0) {
      refuse_cache_path(cache, path);
    } else {
      asked = remote(cache->ctx, chosen, path, value);
    }
    lock_cache(cache);
    // No record is returned, so the count raised above is taken back at once, and clearing the
    // loading mark ends the wait of other opens.
    Set8(chosen, kCacheLoadingAt, 0);
    Set8(chosen, kCacheOpenAt, Get8(chosen, kCacheOpenAt) - 1);
    // A pending request keeps the record and its hash, by which the arriving data can find it. Any
    // other answer frees the record if nobody else has it open.
    if (asked != kCacheRemotePending) {
      if (asked == kPruliNotPermitted) {
        RememberFailure(cache, hash, file_type, asked, cachecontext::kNoChangeTime);
      }
      if (Get8(chosen, kCacheOpenAt) == 0 && IsIdle(chosen)) reset_cache_file(chosen, 1);
    }
    unlock_cache(cache);
    return nullptr;
  }
  if (fresh && loading != 0) {
    int failed = load_cache_file(chosen, path, file_type, value, flags);
    if (failed != 0) {
      lock_cache(cache);
      // Host resources have no change time: only the files are kept in mind.
      if (!Transient(failed) && !IsResourcePath(cache, path)) {
        // The change time is stored with the failure so that FailedBefore can tell when the file
        // has been replaced.
        RememberFailure(cache, hash, file_type, failed,
                        failed == kPruliNotPermitted ? cachecontext::kNoChangeTime : ChangeTime(cache, path));
      }
      // Undoes this open's own count; load_cache_file has already balanced the one it took.
      Set8(chosen, kCacheOpenAt, Get8(chosen, kCacheOpenAt) - 1);
      if (Get8(chosen, kCacheOpenAt) == 0 && IsIdle(chosen)) reset_cache_file(chosen, 1);
      unlock_cache(cache);
      return nullptr;
    }
  } else if (!fresh) {
    // Another thread is loading this record. The mark is read under the lock but waited for
    // without it, as the loading thread needs the lock to finish. After kCacheWaitPolls sleeps the
    // open gives up.
    for (int waits = 0;; waits++) {
      lock_cache(cache);
      loading = Get8(chosen, kCacheLoadingAt);
      unlock_cache(cache);
      if (loading == 0) break;
      if (waits == kCacheWaitPolls) {
        LowerOpen(cache, chosen);
        return nullptr;
      }
      cache_sleep(cache, kCacheWaitMs);
    }
  }
  lock_cache(cache);
  // The loading mark also clears when a load fails or a peer request is still pending, so the data
  // itself decides.
  bool has_data = get_cache_buffer(chosen) != nullptr;
  unlock_cache(cache);
  if (!has_data) {
    LowerOpen(cache, chosen);
    return nullptr;
  }
  return chosen;
}

cachefile* open_cache_file(cachecontext* cache, const char* path, uint32_t value, int kind) {
  return open_cache_file_with_type(cache, path, 0, value, kind, 0);
}

int reopen_cache_file(cachecontext* cache, cachefile* f) {
  if (cache == nullptr || f == nullptr) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  int result = 0;
  // The count is a signed byte: at 127 a further open is refused, as one more would wrap to a
  // negative count.
  if (Get8(f, kCacheOpenAt) >= INT8_MAX) {
    result = kPruliInvalid;
  } else {
    Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) + 1);
  }
  unlock_cache(cache);
  return result;
}

int close_cache_file(cachecontext* cache, cachefile* f) {
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (f == nullptr) return kPruliInvalid;
  // A record with a negative descriptor is not counted here: closing it succeeds and changes
  // nothing.
  if (static_cast<int32_t>(Get32(f, kCacheDescriptorAt)) < 0) return 0;
  lock_cache(cache);
  int result = 0;
  // Closing more often than opening is reported as an error, and the count stays at zero.
  if (Get8(f, kCacheOpenAt) <= 0) {
    result = kPruliInvalid;
  } else {
    Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) - 1);
  }
  unlock_cache(cache);
  return result;
}

// Replaces a record's content in three stages: detach the old data under the lock, read without
// it, publish under it. The record keeps its hash throughout. On every way out the loading mark is
// cleared, which releases opens waiting for the record.
int load_cache_file(cachefile* f, const char* path, int file_type, uint32_t value, int flags) {
  if (f == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachecontext* cache = get_cache_of_file(f);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Cache paths are relative to the work directory (or name host
  // resources) or lie in one of the cache's resource roots: a climbing,
  // mounted or other absolute path is refused.
  if (is_cache_path_in_roots(cache, path) == 0) {
    refuse_cache_path(cache, path);
    lock_cache(cache);
    Set8(f, kCacheLoadingAt, 0);
    unlock_cache(cache);
    return kPruliNotPermitted;
  }
  char full[kCachePathSize];
  lock_cache(cache);
  // Holds the record open while the lock is released for reading; each exit below lowers the count
  // again.
  Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) + 1);
  pruli_memset(full, 0, sizeof(full));
  if (glueGetWorkPath(cache->ctx, full, sizeof(full)) != 0) full[0] = '\0';
  if (pruli_strlcat(full, path, sizeof(full)) >= static_cast<int>(sizeof(full))) {
    Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) - 1);
    Set8(f, kCacheLoadingAt, 0);
    unlock_cache(cache);
    return PRULI_REPORT(kPruliTooLarge);
  }
  // Give back what the record held; its buffer is kept for reuse.
  bool in_table = is_cache_table_file(cache, f) != 0;
  // Timed items hold blocks of their own, which must go before the fields that lead to them are
  // cleared.
  if (Get32(f, kCacheFormatAt) == kCacheTypeTimed) release_timed_cache_item(f);
  auto resource = static_cast<int32_t>(Get32(f, kCacheResourceAt));
  void* kept = get_cache_raw_buffer(f);
  int32_t kept_allocated = static_cast<int32_t>(Get32(f, kCacheAllocatedAt));
  // The total covers table records without a waiting update; the same share is taken off here that
  // the new data adds back after the load.
  if (in_table && *At(f, kCacheWaitingAt) == 0) cache->total -= kept_allocated;
  // Data behind a host resource goes back through the host's hook and must not be reused or freed
  // as a buffer.
  if (resource != 0 && resource != -1) {
    if (cache->resources.release != nullptr) cache->resources.release(cache->resources.user, resource);
    kept = nullptr;
    kept_allocated = 0;
  }
  // This mark says the data lies with the record rather than in a block of its own, so there is
  // nothing a loader could grow or free.
  if (Get32(f, kCacheBufferAt) == kCacheBufferFollows) {
    kept = nullptr;
    kept_allocated = 0;
  }
  Set32(f, kCachePaddingAt, 0);
  Set16(f, kCacheWidthAt, 0);
  Set16(f, kCacheHeightAt, 0);
  Set32(f, kCacheLengthAt, 0);
  Set8(f, kCacheWaitingAt, 0);
  Set16(f, kCacheMessageIdAt, 0);
  Set32(f, kCacheBeginAt, 0);
  Set32(f, kCacheNextUpdateAt, 0);
  Set64(f, kCacheDeviceHandleAt, 0);
  Set32(f, kCacheAllocatedAt, 0);
  // From here the kept buffer belongs to this call alone, and the record shows no data while the
  // file is read.
  if (Get32(f, kCacheBufferAt) != kCacheBufferFollows) set_cache_raw_buffer(f, nullptr);
  Set32(f, kCacheBufferAt, 0);
  Set32(f, kCacheResourceAt, 0);
  Set8(f, kCacheDataOffsetAt, 0);
  Set8(f, kCacheItemCountAt, 0);
  // Content without times of its own stays valid without end.
  Set32(f, kCacheEndAt, kNever);
  Set32(f, kCacheFormatAt, 0);
  unlock_cache(cache);

  // Binary, font and Lottie cannot be told reliably from the name, so the caller's choice stands.
  // For other types the extension decides: "a.jpg" opened as PNG is still read as JPEG.
  int type = file_type == kCacheTypeBinary || file_type == kCacheTypeFont || file_type == kCacheTypeLottie
                 ? file_type
                 : TypeOfPath(full);
  uint32_t format = value;
  int width = 0, height = 0;
  uint32_t begin = 0, end = kNever;
  int32_t length = 0, allocated = kept_allocated;
  void* buffer = kept;
  int32_t new_resource = 0;
  // Non-zero, so that the ordinary read runs when no host bitmap is tried.
  int result = -1;
  // Images are first looked for as a ready host bitmap: "./Resources/a.png" is tried as
  // "./Resources/a.png.abmp". The size of the suffix includes its NUL, so the length test leaves
  // room for it.
  if (IsImageType(type) && pruli_strlen(full) + static_cast<int>(sizeof(kHostBitmapSuffix)) <= kCachePathSize) {
    char bitmap[kCachePathSize];
    pruli_strlcpy(bitmap, full, sizeof(bitmap));
    pruli_strlcat(bitmap, kHostBitmapSuffix, sizeof(bitmap));
    if (IsResourcePath(cache, bitmap)) {
      result =
          read_cache_file(cache, bitmap, Get8(f, kCacheLoadingAt), kCacheTypeHostBitmap, flags | kCacheLoadQuiet,
                          &format, &width, &height, &begin, &end, &length, &allocated, nullptr, &buffer, &new_resource);
    }
  }
  // A failed bitmap attempt hands the buffer back through the same variables, perhaps grown, so
  // this read can use it again.
  if (result != 0) {
    new_resource = 0;
    result = read_cache_file(cache, full, Get8(f, kCacheLoadingAt), type, flags, &format, &width, &height, &begin, &end,
                             &length, &allocated, nullptr, &buffer, &new_resource);
  }
  // The record no longer refers to the old buffer, so whatever the read left behind is released
  // here, through the host or the allocator but not both.
  if (result != 0) {
    if (new_resource != 0 && new_resource != -1) {
      if (cache->resources.release != nullptr) cache->resources.release(cache->resources.user, new_resource);
    } else if (buffer != nullptr) {
      glueFreeMemory(cache->ctx, buffer);
    }
    lock_cache(cache);
    Set8(f, kCacheLoadingAt, 0);
    Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) - 1);
    unlock_cache(cache);
    return result;
  }
  lock_cache(cache);
  Set32(f, kCacheFormatAt, format);
  Set32(f, kCachePaddingAt, 0);
  // The watermark rises with each published load, so a changed value shows that the content was
  // replaced.
  Set32(f, kCacheWatermarkAt, Get32(f, kCacheWatermarkAt) + 1);
  Set16(f, kCacheWidthAt, width);
  Set16(f, kCacheHeightAt, height);
  Set32(f, kCacheLengthAt, static_cast<uint32_t>(length));
  Set32(f, kCacheAllocatedAt, static_cast<uint32_t>(allocated));
  Set32(f, kCacheResourceAt, static_cast<uint32_t>(new_resource));
  set_cache_raw_buffer(f, buffer);
  Set64(f, kCacheLoadTimeAt, static_cast<uint64_t>(glueGetTime(cache->ctx)));
  Set32(f, kCacheBeginAt, begin);
  Set32(f, kCacheEndAt, end);
  Set8(f, kCacheLoadingAt, 0);
  Set8(f, kCacheOpenAt, Get8(f, kCacheOpenAt) - 1);
  // Added after the fields are stored, because the size is computed from the record.
  if (in_table) cache->total += get_cache_item_total_size(f);
  // Fresh data clears the failures of every type for this path.
  ForgetFailure(cache, Get32(f, kCacheHashAt));
  result = 0;
  glue_cache_file_loaded_func loaded = glueGetCacheFileLoadedCallback(cache->ctx);
  if (loaded != nullptr && t_reload_thread) {
    // Views belong to the engine's thread: the reload signal that follows
    // runs the hook there (run_deferred_cache_loaded).
    if (in_table && cache->deferred_count < cachecontext::kDeferredLoadedCapacity) {
      // The slot's index is queued rather than the pointer. A full queue, or a record outside the
      // table, sets the overflow mark, which later becomes one call without a record.
      cache->deferred_loaded[cache->deferred_count++] = static_cast<uint32_t>(f - cache->records());
    } else {
      cache->deferred_overflow = 1;
    }
  } else if (loaded != nullptr) {
    // On the engine's own thread the hook runs at once, under the lock, and its answer becomes the
    // result of the load.
    result = loaded(cache->ctx, f);
  }
  // Copied under the lock, because the total may change once it is released.
  int32_t total = cache->total;
  unlock_cache(cache);
  if (result != 0) return result;
  // Memory is trimmed after the unlock. The target lies kCacheFreeMargin below the present total,
  // and the record just loaded is passed along.
  if (total > kCacheUpperThreshold) release_cache_memory(cache, f, 0, total - kCacheFreeMargin);
  return 0;
}

// Reads one path into the caller's variables. `holder` and `allocated` work both ways: they offer
// a buffer for reuse and, on failure too, return the one the caller now owns.
int read_cache_file(cachecontext* cache, const char* full_path, int kind, int file_type, int flags,
                    uint32_t* out_format, int* out_width, int* out_height, uint32_t* out_begin, uint32_t* out_end,
                    int32_t* out_length, int32_t* allocated, void* reserved, void** holder, int32_t* out_resource) {
  if (cache == nullptr || full_path == nullptr || holder == nullptr || allocated == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // Host resources are settled first, so they never reach the file system.
  if (IsResourcePath(cache, full_path)) {
    return read_resource_file(cache, full_path, kind, file_type, flags, out_format, out_width, out_height, out_begin,
                              out_end, out_length, allocated, reserved, holder, out_resource);
  }
  if (full_path[0] == '\0') {
    debugbreak(__FILE__, __LINE__);
    return kPruliInvalid;
  }
  if (is_cache_stopped(cache)) {
    // No file is opened while the cache stops; a load never succeeds
    // without data, even when the file system has no error to give.
    int error = get_vfs_errno(cache->ctx);
    return error != 0 ? error : kPruliBusy;
  }
  vfs_file* file = open_vfs_file(cache->ctx, full_path, "rb", 0);
  if (file == nullptr) {
    int error = get_vfs_errno(cache->ctx);
    // A failed open must not look like success when the file system has no error to give.
    if (error == 0) error = kPruliNotFound;
    if ((flags & kCacheLoadQuiet) == 0)
      glueWriteLogEntry(__FILE__, __LINE__, error, "      Invalid path", full_path, nullptr);
    return error;
  }
  cache_load load{};
  load.cache = cache;
  load.source = file;
  load.kind = kCacheSourceFile;
  load.allocated = *allocated;
  load.buffer = *holder;
  // Loaders without times leave this value; the timed loader replaces it.
  load.end = kNever;
  bool known;
  int result = RunLoader(file_type, &load, &known);
  close_vfs_file(file);
  // `known` is checked first because no loader ran for an unknown type. An expired timed asset
  // gets a line of its own, as its file was readable.
  if (!known) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Invalid file type", full_path, nullptr);
  } else if (file_type == kCacheTypeTimed && result == kPruliNotFound && (flags & kCacheLoadQuiet) == 0 &&
             !is_cache_stopped(cache)) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliNotFound, "Loaded an expired timed asset", full_path, nullptr);
  } else {
    LogDecodeFailure(cache, load, result, full_path, flags);
  }
  Outputs out{out_format, out_width, out_height, out_begin, out_end, out_length, allocated, holder, out_resource};
  // On failure just the buffer and its capacity are passed back. The other outputs keep the
  // caller's values, which a second attempt may still need.
  if (result == 0) {
    Store(load, out);
  } else {
    *holder = load.buffer;
    *allocated = load.allocated;
  }
  return result;
}

// Does for a host resource what read_cache_file does for a file: the host's block becomes a memory
// source for a loader and is given back afterwards.
int read_resource_file(cachecontext* cache, const char* full_path, int kind, int file_type, int flags,
                       uint32_t* out_format, int* out_width, int* out_height, uint32_t* out_begin, uint32_t* out_end,
                       int32_t* out_length, int32_t* allocated, void* reserved, void** holder, int32_t* out_resource) {
  (void)kind, (void)reserved;
  if (cache == nullptr || full_path == nullptr || full_path[0] == '\0' || holder == nullptr || allocated == nullptr) {
    return kPruliInvalid;
  }
  void* block = nullptr;
  int size = 0, type = 0;
  int32_t handle = 0;
  // A successful answer without a block counts as a failure too.
  if (cache->resources.get == nullptr ||
      cache->resources.get(cache->resources.user, full_path, &block, &size, &type, &handle) != 0 || block == nullptr) {
    if ((flags & kCacheLoadQuiet) == 0) {
      glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "      Invalid path", full_path, nullptr);
    }
    return kPruliInvalid;
  }
  // Bytes the host gives without a type of their own are the file the cache
  // asked for (a font or image of the host's package).
  if (type == kCacheTypeNone) type = file_type;
  cache_load load{};
  load.cache = cache;
  load.source = block;
  load.kind = kCacheSourceMemory;
  // A size of 0 makes load_cache_text rely on the block's own NUL.
  load.length = size;
  load.allocated = *allocated;
  load.buffer = *holder;
  load.end = kNever;
  int result;
  bool known = true;
  // Host bitmaps and host timed lists refer to host objects, so they have loaders of their own.
  // RunLoader would read a timed source as a stored file.
  if (type == kCacheTypeHostBitmap) {
    result = load_cache_android_bitmap(&load);
  } else if (type == kCacheTypeTimed) {
    result = load_cache_android_timed_item(&load);
    if (result == kPruliNotFound && (flags & kCacheLoadQuiet) == 0 && !is_cache_stopped(cache)) {
      glueWriteLogEntry(__FILE__, __LINE__, kPruliNotFound, "Loaded an expired timed asset", full_path, nullptr);
    }
  } else {
    result = RunLoader(type, &load, &known);
    if (known) LogDecodeFailure(cache, load, result, full_path, flags);
  }
  Outputs out{out_format, out_width, out_height, out_begin, out_end, out_length, allocated, holder, out_resource};
  if (result == 0) {
    Store(load, out);
  } else {
    *holder = load.buffer;
    *allocated = load.allocated;
  }
  // Every loader copies what it keeps: the host's block goes back once the
  // loader has run, and the record owns its data alone.
  if (cache->resources.release != nullptr) cache->resources.release(cache->resources.user, handle);
  // Resource 0 tells load_cache_file that the result is an ordinary buffer, to be freed by the
  // cache and not through the host.
  if (out_resource != nullptr) *out_resource = 0;
  return result;
}

// Starts a background reload and returns at once. A result of 0 means the thread was started, not
// that the file was loaded.
int update_cache_file(cachefile* f, const char* path, int file_type, int flags) {
  if (f == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  cachecontext* cache = get_cache_of_file(f);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  // An explicit update is a reason to try again, so earlier failures of the path are dropped.
  ForgetFailure(cache, pruli_hash(path, pruli_strlen(path)));
  unlock_cache(cache);
  glueLogPrint(__FILE__, __LINE__, 0, nullptr, "updating cache file '%s' (hash: 0x%08X)", path,
               static_cast<unsigned>(Get32(f, kCacheHashAt)));
  // The job lives on the heap because this function may return before the thread has read it.
  auto* job = static_cast<WorkerJob*>(glueAllocMemory(cache->ctx, kCacheMemTable, sizeof(WorkerJob)));
  if (job == nullptr) return PRULI_REPORT(kPruliNoMemory);
  pruli_memset(job, 0, sizeof(WorkerJob));
  job->file = f;
  job->cache = cache;
  pruli_strlcpy(job->path, path, sizeof(job->path));
  job->type = file_type;
  job->flags = flags;
  lock_cache(cache);
  // Counted before the thread starts: a fast thread could otherwise lower the count before it was
  // raised.
  cache->workers++;
  unlock_cache(cache);
  int result = glueCreateThread(cache->ctx, UpdateCacheThread, job);
  // No thread took over, so the count and the job block are cleaned up here.
  if (result != 0) {
    lock_cache(cache);
    cache->workers--;
    unlock_cache(cache);
    glueFreeMemory(cache->ctx, job);
    return PRULI_REPORT(result);
  }
  return 0;
}

// --- Streams ---------------------------------------------------------------------

cache_stream* open_cache_stream(gluecontext* ctx, const char* path, const char* mode) {
  // Streams read cached data and cannot write, so "rb" is the one mode accepted.
  if (ctx == nullptr || path == nullptr || mode == nullptr || pruli_strcmp(mode, "rb") != 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  cachecontext* cache = CacheOf(ctx);
  auto* stream = static_cast<cache_stream*>(glueAllocMemory(ctx, kCacheMemTable, sizeof(cache_stream)));
  if (stream == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  // The open is kept for the stream's whole life, and the reads rely on the record staying open.
  stream->file = open_cache_file(cache, path, 0, kCacheOpenLoad);
  stream->position = 0;
  if (stream->file == nullptr) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Invalid path", path, nullptr);
    glueFreeMemory(ctx, stream);
    return nullptr;
  }
  return stream;
}

int close_cache_stream(gluecontext* ctx, cache_stream* stream) {
  if (stream == nullptr || stream->file == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = close_cache_file(CacheOf(ctx), stream->file);
  // The stream is freed after its record has been closed; on an error it stays allocated.
  if (result != 0) return PRULI_REPORT(result);
  glueFreeMemory(ctx, stream);
  return 0;
}

// Counts like fread: the result is the number of whole items, while the position moves by the
// bytes copied.
size_t read_cache_stream(gluecontext* ctx, void* destination, size_t size, size_t count, cache_stream* stream) {
  (void)ctx;
  if (size == 0 || count == 0) return 0;
  if (stream == nullptr || stream->file == nullptr || stream->position < 0 || destination == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  int32_t length = get_cache_length(stream->file);
  const auto* data = static_cast<const uint8_t*>(get_cache_buffer(stream->file));
  // At or past the end nothing is copied, which also keeps the subtraction below from going
  // negative.
  if (data == nullptr || stream->position >= length) return 0;
  size_t remaining = static_cast<size_t>(length - stream->position);
  size_t want = size * count;
  // Dividing back shows whether the product overflowed; the request is then treated as "all that
  // remains".
  if (count != 0 && want / count != size) want = SIZE_MAX;
  size_t take = remaining < want ? remaining : want;
  pruli_memcpy(destination, data + stream->position, static_cast<int>(take));
  stream->position += static_cast<int32_t>(take);
  // With 10 bytes left, size 4 and count 3, 10 bytes are copied, the position moves by 10 and the
  // result is 2.
  return take == want ? count : remaining / size;
}

int seek_cache_stream(gluecontext* ctx, cache_stream* stream, long offset, int origin) {
  (void)ctx;
  if (stream == nullptr || stream->file == nullptr) return PRULI_REPORT(kPruliInvalid), -1;
  // Origins 0, 1 and 2 count from the start, the current position and the end. The new position is
  // not checked here: read_cache_stream refuses a negative one and returns 0 past the end.
  switch (origin) {
    case 0:
      stream->position = static_cast<int32_t>(offset);
      return 0;
    case 1:
      stream->position += static_cast<int32_t>(offset);
      return 0;
    case 2:
      stream->position = get_cache_length(stream->file) + static_cast<int32_t>(offset);
      return 0;
    default:
      PRULI_REPORT(kPruliInvalid);
      return -1;
  }
}

long tell_cache_stream(gluecontext* ctx, cache_stream* stream) {
  (void)ctx;
  if (stream == nullptr || stream->file == nullptr) return PRULI_REPORT(kPruliInvalid), -1;
  return stream->position;
}

// --- Path predicates ---------------------------------------------------------------

int is_absolute_path(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  // The drive test may look at the second character because the path is not empty: for a single
  // character it sees the NUL.
  if (path[0] == '/' || path[0] == '\\' || path[1] == ':') return 1;
  // Paths starting with "./" count as absolute here, the resource prefix among them.
  if (path[0] == '.' && (path[1] == '/' || path[1] == '\\')) return 1;
  return pruli_strncmp(path, "http://", 7) == 0;
}

// Compares the whole last component: "a/b.png" matches "b.png" but not "png".
int is_extracted_filename(const char* path, const char* name) {
  if (path == nullptr || name == nullptr) return 0;
  const char* slash = pruli_strrchr(path, '/');
  return pruli_strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Asks the cheapest source first: the cache's records, then the host's resources, then the file
// system. With `cache_only` set, the records alone decide.
int is_diskfs_file(gluecontext* ctx, const char* path, int cache_only) {
  if (ctx == nullptr || path == nullptr || path[0] == '\0') return PRULI_REPORT(kPruliInvalid), 0;
  cachecontext* cache = CacheOf(ctx);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid), 0;
  if (find_cache_file(cache, path) != nullptr) return 1;
  if (cache_only != 0) return 0;
  if (IsResourcePath(cache, path)) {
    void* block = nullptr;
    int size = 0, type = 0;
    int32_t handle = 0;
    // The host offers no plain existence test here, so the resource is fetched and given back
    // straight away.
    if (cache->resources.get(cache->resources.user, path, &block, &size, &type, &handle) == 0 && block != nullptr) {
      if (cache->resources.release != nullptr) cache->resources.release(cache->resources.user, handle);
      return 1;
    }
  }
  int64_t ms = 0;
  // A file counts as present when its change time can be read; the time itself is not used.
  return get_vfs_file_change_time(ctx, path, 0, &ms) == 0;
}

int find_zip_cache_file(gluecontext* ctx, const char* path, void** out_pair) {
  (void)ctx;
  if (out_pair != nullptr) {
    // `out_pair` must have room for two pointers. Both are cleared even for a bad path, and a
    // result of 0 comes with an empty pair, so callers have to look at the pointers.
    out_pair[0] = nullptr;
    out_pair[1] = nullptr;
  }
  if (path == nullptr || path[0] == '\0') return PRULI_REPORT(kPruliInvalid);
  return 0;
}

// Runs on the engine's thread the loaded hooks that reload threads queued in load_cache_file.
int run_deferred_cache_loaded(gluecontext* ctx) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return 0;
  glue_cache_file_loaded_func loaded = glueGetCacheFileLoadedCallback(ctx);
  int result = 0;
  lock_cache(cache);
  const uint32_t count = cache->deferred_count;
  const uint32_t overflow = cache->deferred_overflow;
  // The queue is emptied before the hooks run. Entries left over after a hook answers non-zero are
  // dropped, as are all entries when no hook is set.
  cache->deferred_count = 0;
  cache->deferred_overflow = 0;
  for (uint32_t i = 0; loaded != nullptr && result == 0 && i < count; i++) {
    const uint32_t index = cache->deferred_loaded[i];
    // The index is checked against the table as it is now, and slot 0 is not a file.
    if (index > 0 && index < cache->count) result = loaded(ctx, &cache->records()[index]);
  }
  // A null record tells the hook that some loaded files could not be listed one by one.
  if (loaded != nullptr && result == 0 && overflow != 0) result = loaded(ctx, nullptr);
  unlock_cache(cache);
  return result;
}

}  // extern "C"
