// A view's assets in the asset cache, and pushing and resetting cache files.
#include "view/view_assets.h"

#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "view/view_state.h"

using namespace svgml_detail;

namespace {

// Element types (low 6 bits of the tag type).
constexpr uint32_t kDefs = 0x09;
constexpr uint32_t kFile = 0x0B;
constexpr uint32_t kImage = 0x10;
constexpr uint32_t kManifest = 0x14;
constexpr uint32_t kMask = 0x15;
constexpr uint32_t kSymbol = 0x1C;
// Byte offset of a 16-bit name id in a text element's record. The record needs at least 166 bytes
// of its own before the id may be read.
constexpr uint32_t kTextHrefOffset = 164;
constexpr uint32_t kWidgetTypeNameOffset = 224;
constexpr uint32_t kUndefinedFormat = 0x80000000u;
constexpr int kTraceSet = 1;
constexpr uint32_t kTraceCacheReset = 0x800;
constexpr uint32_t kRelayout = 4;  // drops the line layout of a text element

cachecontext* CacheOf(gluecontext* ctx) {
  return static_cast<cachecontext*>(glueGetCacheContext(ctx));
}

// The peer link of the cache-file pushes: the cache's stand-in when one is
// installed, else the engine's offload operations. An engine without an
// offload context has no link to its peer: 32.
int SendToPeer(gluecontext* ctx, cachecontext* cache, const char* path, cachefile* file) {
  // The size sent along counts the terminating zero: "one.bin" goes out with size 8.
  const int size = pruli_strlen(path) + 1;
  const cache_offload_link* link = get_cache_offload_link(cache);
  if (link != nullptr) return link->send_asset(link->user, path, size, file);
  if (offload_get_interface(ctx) == nullptr) return kPruliBrokenPipe;
  return offload_send_asset_from_cache(ctx, path, size, file, is_timed_cache_item(file));
}

int DiscardInPeer(gluecontext* ctx, cachecontext* cache, const char* path) {
  const int size = pruli_strlen(path) + 1;
  const cache_offload_link* link = get_cache_offload_link(cache);
  // An installed link may lack a discard function. That is answered as not supported and does not
  // fall through to the engine's operations.
  if (link != nullptr)
    return link->discard_asset != nullptr ? link->discard_asset(link->user, path, size)
                                          : kPruliNotSupported;
  if (offload_get_interface(ctx) == nullptr) return kPruliBrokenPipe;
  return offload_send_asset_discard(ctx, path, size);
}

// The tag type holds class bits as well, which TextHref tests. Masking with 0x3F leaves a number
// from 0 to 63 that can be compared with the constants above: 0x110, for instance, gives 0x10,
// kImage.
uint32_t Kind(const svgelement* element) { return TagType(element) & 0x3F; }

bool SkipsSubtree(const svgelement* element) {
  uint32_t kind = Kind(element);
  return kind == kDefs || kind == kManifest || kind == kSymbol || kind == kMask;
}

uint32_t AttributeId(const char* name) {
  return parse_standard_attribute_type(name, pruli_strlen(name));
}

// The attribute's printed value into `out`; false when it has none.
bool AttributeText(svgml* view, uint32_t handle, const char* name, char* out, int size) {
  // Ended up front, so that a call which fails without writing leaves an empty string. An
  // attribute that is present but empty, such as href='', also counts as having no value.
  out[0] = '\0';
  return get_xml_elem_attribute_as_string(view, handle, AttributeId(name), out, size) == 0 &&
         out[0] != '\0';
}

// The element's `format`, 0 when undefined.
uint32_t FormatOf(svgml* view, uint32_t handle) {
  void* value = nullptr;
  uint32_t size = 0, datatype = 0;
  // A failed call, a null value and a value shorter than the four bytes Read32 takes all end as
  // format 0.
  if (get_xml_elem_attribute(view, handle, AttributeId("format"), &value, &size, &datatype) != 0 ||
      value == nullptr || size < 4) {
    return 0;
  }
  uint32_t format = Read32(value, 0);
  return format == kUndefinedFormat ? 0 : format;
}

// The name of a text element's text file, or null.
const char* TextHref(svgml* view, const svgelement* element) {
  // The class bit alone does not promise a record this long; the size test keeps the two-byte read
  // inside the element's own bytes.
  if ((TagType(element) & SVGML_CLASS_TEXT) == 0 || element->own_size < kTextHrefOffset + 2)
    return nullptr;
  uint16_t id = Read16(element, kTextHrefOffset);
  if (id == 0) return nullptr;
  const char* name = get_svgml_name(view, id);
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

// Whether the element is a widget of the Lottie player type.
bool IsLottiePlayer(svgml* view, const svgelement* element) {
  if (!is_viewport_element_type(TagType(element)) || element->own_size < kWidgetTypeNameOffset + 2)
    return false;
  uint16_t type = Read16(element, kWidgetTypeNameOffset);
  if (type <= SVGML_NAME_NONE) return false;
  const char* name = get_svgml_name(view, type);
  return name != nullptr && pruli_strcmp(name, "LottiePlayer") == 0;
}

// What the walk found in one element.
struct Asset {
  // Tells the visitor which fields it may read: kImage and kText fill `path` and `format`, kLottie
  // fills `handle`. `path` has no initial value, so it must not be read for kLottie.
  enum Kind { kNone, kImage, kText, kLottie } kind = kNone;
  char path[kSvgmlPathSize];
  uint32_t format = 0;
  uint32_t handle = 0;  // for kLottie: the element's handle (the caller deletes it)
};

// Calls `visit`(asset) for every image with an href (its resolved path),
// text element with a text file and Lottie player of the view, outside
// "defs", "manifest", "symbol" and "mask" subtrees. Stops at the first
// non-zero answer and returns it; 22 for an element that cannot be read.
template <typename Visit>
int WalkAssets(svgml* view, Visit&& visit) {
  // Elements lie one after another in the buffer, with an element's children behind its own
  // record. Stepping by own_size enters the children; stepping by subtree_size passes over them.
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    // A size of zero would leave `at` where it is, and the loop would not end.
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    if (SkipsSubtree(element)) {
      // The larger size is taken so that the walk moves forward even if subtree_size is the
      // smaller: with 40 own bytes and a subtree_size of 0 it still advances by 40.
      at += element->subtree_size > element->own_size ? element->subtree_size : element->own_size;
      continue;
    }
    // Copied before handles are made and the visitor runs, so the step at the end of the loop does
    // not read through `element` again.
    uint32_t own = element->own_size;
    Asset asset;
    if (Kind(element) == kImage) {
      uint32_t handle = get_xml_elem_handle(view, at);
      if (handle == 0) return SVGML_FAIL(kPruliInvalid);
      char href[kSvgmlPathSize];
      bool has = AttributeText(view, handle, "href", href, sizeof(href));
      asset.format = FormatOf(view, handle);
      // Both attributes are copied out by now, so the handle can go before the path is resolved,
      // and no later exit has to release it.
      delete_xml_elem_handle(view, handle);
      // An href the path rule refuses (logged there) leaves the image out;
      // the rest of the view still opens its files.
      if (has && make_svgml_path(view->ctx, view->record->path, href, asset.path,
                                 sizeof(asset.path)) == 0) {
        asset.kind = Asset::kImage;
      }
    } else if (const char* name = TextHref(view, element)) {
      // Unlike an image's href, the name is used as written and is not resolved against the view's
      // path.
      pruli_strlcpy(asset.path, name, sizeof(asset.path));
      asset.format = kCacheTypeText;
      asset.kind = Asset::kText;
    } else if (IsLottiePlayer(view, element)) {
      asset.handle = get_xml_elem_handle(view, at);
      if (asset.handle == 0) return SVGML_FAIL(kPruliInvalid);
      asset.kind = Asset::kLottie;
    }
    if (asset.kind != Asset::kNone) {
      int result = visit(asset);
      // Deleted before the result is looked at, so a visitor that stops the walk leaves no handle
      // behind.
      if (asset.handle != 0) delete_xml_elem_handle(view, asset.handle);
      if (result != 0) return result;
    }
    at += own;
  }
  return 0;
}

// Calls `visit`(path, watermark) for every font of the text blob; stops at
// the first non-zero answer.
template <typename Visit>
int WalkFonts(gluecontext* ctx, Visit&& visit) {
  const cache_text_fonts* fonts = get_cache_text_fonts(CacheOf(ctx));
  // The fonts visited are those of the text blob. Without a blob or a font table the walk is
  // empty, which is not an error.
  if (fonts == nullptr || glueGetTextBlob(ctx) == nullptr) return 0;
  int extended = glueIsEnabled(ctx, kGlueFeatureLowPowerRole) ? 1 : 0;
  // The list has no count: the first non-zero answer of get_font ends it. An entry with an empty
  // path is skipped, and the fonts behind it are still visited.
  for (int index = 0;; index++) {
    char path[kSvgmlPathSize];
    uint16_t watermark = 0;
    path[0] = '\0';
    if (fonts->get_font(fonts->user, index, extended, path, sizeof(path), &watermark) != 0)
      return 0;
    if (path[0] == '\0') continue;
    int result = visit(path, watermark);
    if (result != 0) return result;
  }
}

// After the close the file stays cached without counting as open. A file that cannot be opened
// gives no error result here; the two missing-file checks are what reports it.
void OpenAndClose(cachecontext* cache, const char* path, int type, uint32_t format) {
  cachefile* file = open_cache_file_with_type(cache, path, type, format, kCacheOpenLoad, 0);
  if (file != nullptr) close_cache_file(cache, file);
}

// Drops every cached font file that the text blob no longer uses, or uses
// in another version; the fonts holding them are deleted already.
void DropStaleFonts(gluecontext* ctx, cachecontext* cache) {
  // Held over the whole scan, so that looking up an entry, judging it and resetting it happen as
  // one step.
  lock_cache(cache);
  for (int i = 1; i < get_cache_count(cache); i++) {
    cachefile* file = get_cache_file(cache, i);
    if (file == nullptr || get_cache_format(file) != kCacheTypeFont || get_cache_hash(file) == 0)
      continue;
    uint32_t hash = get_cache_hash(file);
    bool used = false, current = false;
    // A font is matched by the hash of its path, and the first match ends the walk. The cache's
    // watermark is cut to 16 bits for the comparison: 0x12345 agrees with a blob watermark of
    // 0x2345. Without a match both flags stay false and the file is dropped as unused.
    WalkFonts(ctx, [&](const char* path, uint16_t watermark) {
      if (pruli_hash(path, pruli_strlen(path)) != hash) return 0;
      used = true;
      current = static_cast<uint16_t>(get_cache_watermark(file)) == watermark;
      return 1;
    });
    if (used && current) continue;
    glueLogPrint(__FILE__, __LINE__, 1, nullptr,
                 used ? "Dropping font file %0x. New version needed"
                      : "Dropping font file %0x. Not used anymore.",
                 static_cast<unsigned>(hash));
    reset_cache_file(file, 1);
  }
  unlock_cache(cache);
}

bool Traced(gluecontext* ctx) {
  return (glueGetTraceFlags(ctx, kTraceSet) & kTraceCacheReset) != 0;
}

}  // namespace

extern "C" {

void view_assets_function(void) {}

int delete_engine_fonts(gluecontext* ctx) {
  const cache_text_fonts* fonts = get_cache_text_fonts(CacheOf(ctx));
  if (fonts == nullptr || fonts->delete_fonts == nullptr)
    return 0;  // no fonts without the text engine
  // The text engine's own code is not passed on: a 5 from it, for instance, becomes 22.
  return fonts->delete_fonts(fonts->user) != 0 ? kPruliInvalid : 0;
}

int open_svgml_font_and_image_files(svgml* view) {
  if (!IsView(view)) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  cachecontext* cache = CacheOf(ctx);
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  const cache_lottie_parser* lottie = get_cache_lottie_parser(cache);
  // The visitor answers 0 for every asset, so a file that fails to open does not keep the others
  // from being opened. An element that cannot be read does end the step here, before the fonts are
  // touched.
  int result = WalkAssets(view, [&](const Asset& asset) {
    switch (asset.kind) {
      case Asset::kImage:
        OpenAndClose(cache, asset.path, kCacheTypeNone, asset.format);
        break;
      case Asset::kText:
        OpenAndClose(cache, asset.path, kCacheTypeText, asset.format);
        break;
      case Asset::kLottie:
        // The handle is valid during this call and no longer, since WalkAssets deletes it as soon
        // as the visitor returns.
        if (lottie != nullptr && lottie->offload_actions != nullptr) {
          lottie->offload_actions(lottie->user, view, asset.handle);
        }
        break;
      case Asset::kNone:
        break;
    }
    return 0;
  });
  if (result != 0) return result;
  // The engine's fonts hold their files open, and a file in use cannot be reset, so they must go
  // before DropStaleFonts runs. This happens even when there is no text blob.
  if (delete_engine_fonts(ctx) != 0) return kPruliInvalid;
  if (glueGetTextBlob(ctx) == nullptr) return 0;
  DropStaleFonts(ctx, cache);
  // Comes last: a font dropped because of its version is loaded afresh here, while one that was
  // kept is found in the cache.
  return WalkFonts(ctx, [&](const char* path, uint16_t) {
    OpenAndClose(cache, path, kCacheTypeFont, 0);
    return 0;
  });
}

int is_any_font_file_missing(svgml* view) {
  if (!IsView(view)) return 0;
  cachecontext* cache = CacheOf(view->ctx);
  int missing = 0;
  // The visitor answers 0 for a missing font too, so the walk goes on and the later ones are
  // logged as well.
  WalkFonts(view->ctx, [&](const char* path, uint16_t) {
    if (find_cache_file(cache, path) == nullptr) {
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Font file %s is still missing", path);
      missing = 1;
    }
    return 0;
  });
  return missing;
}

int is_any_image_or_text_href_file_missing(svgml* view) {
  if (!IsView(view)) return 0;
  cachecontext* cache = CacheOf(view->ctx);
  int missing = 0;
  WalkAssets(view, [&](const Asset& asset) {
    // A Lottie asset carries no path to look up, so it does not count as missing. The lookup asks
    // the cache and loads nothing.
    if (asset.kind == Asset::kLottie || find_cache_file(cache, asset.path) != nullptr) return 0;
    glueLogPrint(__FILE__, __LINE__, 1, nullptr,
                 asset.kind == Asset::kImage ? "Image file %s is still missing"
                                             : "Text href file %s is missing",
                 asset.path);
    missing = 1;
    return 0;
  });
  return missing;
}

int relayout_timed_text_files(gluecontext* ctx, const cachefile* file) {
  if (ctx == nullptr || file == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!is_timed_cache_item(file) || (get_timed_item_flags(file) & kTimedFlagTexts) == 0) return 0;
  uint32_t hash = get_cache_hash(file);
  for (auto* view = static_cast<svgml*>(glueGetSVGML(ctx)); view != nullptr; view = view->next) {
    if (!IsView(view)) continue;
    // Unlike WalkAssets, this walk steps into every subtree, so a text inside "defs" or "symbol"
    // loses its layout as well.
    for (uint32_t at = view->first_offset; at < view->end_offset;) {
      svgelement* element = get_svgml_elem(view, at, 0);
      if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
      const char* name = TextHref(view, element);
      if (name != nullptr && pruli_hash(name, pruli_strlen(name)) == hash) {
        reset_elem_text_cache(view, element, kRelayout);
      }
      at += element->own_size;
    }
  }
  return 0;
}

int process_path_and_flags(gluecontext* ctx, int flags, const char* path,
                           cache_path_action action) {
  if (ctx == nullptr || path == nullptr || action == nullptr) return PRULI_REPORT(kPruliInvalid);
  static const char kSuffix[] = ".manifest";
  int length = pruli_strlen(path);
  // sizeof counts the terminating zero, so the length is 10 - 1 = 9. For "set.manifest", 12
  // characters long, the comparison starts at index 3. A path shorter than 9 is not compared,
  // which keeps the start inside the string.
  int suffix = static_cast<int>(sizeof(kSuffix)) - 1;
  if (length < suffix || pruli_strcmp(path + length - suffix, kSuffix) != 0)
    return action(ctx, flags, 0, path);

  svgml* manifest =
      load_svgml(nullptr, ctx, path, 0, 0, SVGML_LOAD_OPENED, nullptr, nullptr, nullptr, nullptr);
  if (manifest == nullptr) return kPruliNoMemory;
  // From here on an error is kept in `result` instead of being returned at once, so that the
  // manifest document is deleted on each way out.
  int result = 0;
  const svgelement* root = get_svgml_elem(manifest, manifest->first_offset, 0);
  if (root == nullptr || Kind(root) != kManifest) {
    result = kPruliInvalid;
  } else {
    uint32_t end = manifest->first_offset + root->subtree_size;
    // Starts behind the root's own record, at its first child. A non-zero `result` ends the loop,
    // so the files after a failed one are not processed.
    for (uint32_t at = manifest->first_offset + root->own_size; result == 0 && at < end;) {
      const svgelement* element = get_svgml_elem(manifest, at, 0);
      if (element == nullptr || element->own_size == 0) {
        result = SVGML_FAIL(kPruliInvalid);
        break;
      }
      // Worked out before the action runs, and over the whole subtree, so the walk goes from one
      // child of the root to the next.
      uint32_t next = at + (element->subtree_size > element->own_size ? element->subtree_size
                                                                      : element->own_size);
      if (Kind(element) == kFile && element->parent == manifest->first_offset) {
        uint32_t handle = get_xml_elem_handle(manifest, at);
        if (handle == 0) {
          result = SVGML_FAIL(kPruliInvalid);
          break;
        }
        char file[kSvgmlPathSize];
        bool has = AttributeText(manifest, handle, "href", file, sizeof(file));
        uint32_t format = FormatOf(manifest, handle);
        delete_xml_elem_handle(manifest, handle);
        // A "file" element without an href, or with an empty one, is skipped and the walk goes on.
        if (has) {
          result = action(ctx, flags, format, file);
          if (result != 0 && result != kPruliBrokenPipe)
            PRULI_LOG_ERROR(kPruliNotFound, "File not found", path);
        }
      }
      at = next;
    }
  }
  delete_svgml(manifest);
  return result;
}

int file_push(gluecontext* ctx, int flags, uint32_t format, const char* path) {
  cachecontext* cache = CacheOf(ctx);
  if (cache == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The push has to read the file again, so a cached copy is deleted first. A copy that is still
  // open cannot be deleted, and the push ends with that error.
  if (find_cache_file(cache, path) != nullptr) {
    int result = delete_cache_file(cache, path);
    if (result != 0) return PRULI_LOG_ERROR(result, "Cannot delete file", path);
  }
  cachefile* file = open_cache_file(cache, path, format, kCacheOpenLoad);
  if (file == nullptr) return PRULI_LOG_ERROR(kPruliNotFound, "File not found", path);
  int result = 0;
  if ((flags & kCacheFilePeer) != 0) {
    // The file is sent while it is open, and must stay open until the link returns.
    result = SendToPeer(ctx, cache, path, file);
    // A link that is down is the caller's to report.
    if (result != 0 && result != kPruliBrokenPipe)
      PRULI_LOG_ERROR(result, "Cannot send file", path);
  }
  // Must come before the deletion below, which fails for an open file.
  close_cache_file(cache, file);
  if ((flags & kCacheFileKeep) == 0) {
    int deleted = delete_cache_file(cache, path);
    if (deleted != 0) {
      PRULI_LOG_ERROR(deleted, "Cannot delete file", path);
      // The first error wins: the code of a failed send is not replaced by that of the deletion.
      if (result == 0) result = deleted;
    }
  }
  return result;
}

int reset_file(gluecontext* ctx, int flags, uint32_t format, const char* path) {
  (void)format;
  cachecontext* cache = CacheOf(ctx);
  if (cache == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = 0;
  // Without this flag the local cache is left alone, and the call can do no more than tell the
  // peer.
  if ((flags & kCacheFileKeep) != 0) {
    cachefile* file = find_cache_file(cache, path);
    bool font = file != nullptr && get_cache_format(file) == kCacheTypeFont;
    // The fonts hold their files open: they go first.
    if (font) result = delete_engine_fonts(ctx);
    if (result == 0) {
      lock_cache(cache);
      // Looked up again under the lock, because the fonts were deleted outside it and the earlier
      // pointer may be out of date.
      file = find_cache_file(cache, path);
      if (file != nullptr) result = reset_cache_file(file, 1);
      unlock_cache(cache);
    }
    // A file that is not cached counts as success and asks for no redraw. If deleting the fonts
    // failed, `file` still holds the first lookup, so the failure is traced in the other branch.
    if (file == nullptr && result == 0) {
      if (Traced(ctx)) {
        glueLogPrint(__FILE__, __LINE__, 0, nullptr,
                     "File %s appId %d not in cache. Reset discarded", path, glueGetId(ctx));
      }
    } else {
      if (Traced(ctx)) {
        glueLogPrint(__FILE__, __LINE__, 0, nullptr, "Reset file %s appId %d from cache rc %d",
                     path, glueGetId(ctx), result);
      }
      // An ordinary file needs a redraw, which makes the views ask for it again. A font has its
      // glyphs removed from the glyph map instead, except in the low-power role, where the map is
      // not looked at.
      if (result == 0 && !font) {
        glueRequestRedraw(ctx);
        gluePostRedisplay(ctx);
      } else if (result == 0 && !glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) {
        void* glyphs = glueGetGlyphMap(ctx);
        const cache_text_fonts* fonts = get_cache_text_fonts(cache);
        if (glyphs == nullptr) {
          result = kPruliNotFound;
        } else if (fonts != nullptr && fonts->glyph_map_delete_path != nullptr) {
          result = fonts->glyph_map_delete_path(fonts->user, path);
        }
      }
    }
  }
  if ((flags & kCacheFilePeer) != 0) {
    // The peer is told even when the local part failed, but its answer is returned only if there
    // was no earlier error.
    int sent = DiscardInPeer(ctx, cache, path);
    if (result == 0) result = sent;
  }
  return result;
}

int cache_file_push(gluecontext* ctx, int flags, const char* path) {
  return process_path_and_flags(ctx, flags, path, file_push);
}

int cache_file_reset(gluecontext* ctx, int flags, const char* path) {
  return process_path_and_flags(ctx, flags, path, reset_file);
}

}  // extern "C"
