// Reading a view from its markup file: the file through the parser, the
// checks of the view's shape and its size in px.
#include <math.h>
#include <string.h>

#include "cache/cache.h"
#include "compiler/tvx_compiler.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_assets.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_compiled.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_reader.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"
#include "vfs/vfs.h"

using namespace svgml_detail;

namespace {

constexpr uint32_t kReadOptions = SVGML_LOAD_READ_OPTIONS;
constexpr uint32_t kReadOptionCopied = 0x40000;
constexpr uint32_t kManifestNumber = 20;
constexpr uint32_t kWidgetTypeNameOffset = 224;
constexpr uint32_t kWidgetTypeHandleOffset = 222;
constexpr uint32_t kWidthOffset = 136;
constexpr uint32_t kHeightOffset = 148;
constexpr uint32_t kOrientationOffset = 226;
constexpr uint8_t kPortrait = 21;
constexpr uint8_t kLandscape = 22;
constexpr uint32_t kReadOptionUseCompiled = 0x20000;
// Markup is fed to the parser in pieces of this size.
constexpr int kReadPiece = 8000;

bool IsUndefined(const svgml_length& length) {
  return (length.flags & 1) != 0 && fabsf(length.absolute) < 0.00001f && fabsf(length.percent) < 0.00001f;
}

svgml_length ReadLength(const svgelement* element, uint32_t offset) {
  svgml_length length;
  memcpy(&length, reinterpret_cast<const uint8_t*>(element) + offset, sizeof(length));
  return length;
}

void WriteLength(svgelement* element, uint32_t offset, int32_t px) {
  svgml_length length{static_cast<float>(px), 0.0f, 0};
  memcpy(reinterpret_cast<uint8_t*>(element) + offset, &length, sizeof(length));
}

int32_t Resolve(const svgml_length& length, int32_t base) {
  return static_cast<int32_t>(ceilf(length.absolute + length.percent * static_cast<float>(base) / 100.0f));
}

void LogError(const char* source, int code, const char* message, const char* detail) {
  glueWriteLogEntry(source, 0, code, message, detail, nullptr);
}

// The view's compiled path; false when the host names no directory for
// compiled files (a relative name would land in the process's directory).
bool CompiledPath(svgml* view, char* out, int size) {
  if (make_svgml_compiled_path(view, out, size) != 0) return false;
  return out[0] == '/' || out[0] == '\\' || (out[0] != '\0' && out[1] == ':');
}

// The view's size in px from its root element.
void FixSize(svgml* view, int32_t width, int32_t height) {
  svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  uint32_t type = TagType(root);
  if (is_viewport_element_type(type)) {
    uint8_t orientation = Read8(root, kOrientationOffset);
    if ((orientation == kPortrait && width > height) || (orientation == kLandscape && width < height)) {
      int32_t swap = width;
      width = height;
      height = swap;
    }
    svgml_length w = ReadLength(root, kWidthOffset);
    svgml_length h = ReadLength(root, kHeightOffset);
    if (!IsUndefined(w)) width = Resolve(w, width);
    if (!IsUndefined(h)) height = Resolve(h, height);
    if ((view->load_flags & SVGML_LOAD_READ_ONLY) == 0) {
      if (width > 32767 || width < -32767 || height > 32767 || height < -32767) debugbreak(__FILE__, __LINE__);
      WriteLength(root, kWidthOffset, width);
      WriteLength(root, kHeightOffset, height);
    } else {
      auto full = [](const svgml_length& l) {
        return IsUndefined(l) || (fabsf(l.absolute) < 0.00001f && fabsf(l.percent - 100.0f) < 0.00001f);
      };
      if (!full(w) || !full(h)) {
        LogError(__FILE__, kPruliInvalid, "Read-only svgml must not contain width or height", view->record->path);
      }
    }
  }
  view->record->view_width = width;
  view->record->view_height = height;
}

// The compiled file of a markup path, when the engine uses them (or the
// read asks for it) and the host names a place for them: 0 also when there
// is none.
int LoadCompiled(svgml* view, uint32_t options) {
  if (glueIsEnabled(view->ctx, kGlueFeatureCacheFiles) == 0 && (options & kReadOptionUseCompiled) == 0) return 0;
  char path[kSvgmlPathSize];
  if (!CompiledPath(view, path, sizeof(path))) return 0;
  int result = load_disk_cache_file(view, path);
  return result == kPruliNotFound ? 0 : result;
}

// A parsed view's compiled file for the next read; the host is told.
void WriteCompiled(svgml* view) {
  char path[kSvgmlPathSize];
  if (!CompiledPath(view, path, sizeof(path))) return;
  if (write_svgml_compiled_file(view, path) == 0) glueDidWriteCompiledXml(view->ctx, path);
}

}  // namespace

extern "C" {

int read_markup_file(svgml* view, const char* path, int (*consume)(svgml* view, const char* bytes, int length)) {
  vfs_file* file = open_vfs_file(view->ctx, path, "rb", 0);
  if (file == nullptr) return kPruliNotFound;
  char* piece = static_cast<char*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, kReadPiece));
  if (piece == nullptr) {
    close_vfs_file(file);
    return SVGML_FAIL(kPruliNoMemory);
  }
  int result = 0;
  for (;;) {
    int count = read_vfs_file(piece, 1, kReadPiece, file);
    if (count <= 0) break;
    result = consume(view, piece, count);
    if (result != 0) break;
  }
  glueFreeMemory(view->ctx, piece);
  close_vfs_file(file);
  return result;
}

static int ParsePiece(svgml* view, const char* bytes, int length) {
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  if (parser != nullptr && count_svgml_import_bytes(parser, length) != 0) return kPruliTooLarge;
  return parse_svgml(view, length, bytes);
}

// Markup under the work directory (or a host resource) is read through the
// asset cache: one load of the whole text, parsed in pieces, and dropped
// again afterwards (the view keeps only its parse). Other paths (the host's
// own, checked by the folder rules of the views that name them) and a full
// table are read from the file.
constexpr int kNotCached = -1;

static int ReadThroughCache(svgml* view, const char* path) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  if (cache == nullptr || is_cache_path_permitted(path) == 0) return kNotCached;
  if (find_cache_file(cache, path) != nullptr) delete_cache_file(cache, path);  // never a stale text
  cachefile* file = open_cache_file_with_type(cache, path, kCacheTypeText, 0, kCacheOpenLoad, kCacheLoadQuiet);
  if (file == nullptr) return kNotCached;
  const char* text = static_cast<const char*>(get_cache_buffer(file));
  int32_t length = get_cache_length(file);
  int result = 0;
  for (int32_t at = 0; result == 0 && at < length; at += kReadPiece) {
    int32_t piece = length - at < kReadPiece ? length - at : kReadPiece;
    result = ParsePiece(view, text + at, piece);
  }
  close_cache_file(cache, file);
  delete_cache_file(cache, path);
  return result;
}

int read_and_parse_svgml_file(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  char path[kSvgmlPathSize];
  pruli_strlcpy(path, view->record->path, sizeof(path));
  char* hash = strchr(path, '#');
  if (hash != nullptr) *hash = '\0';
  int result = ReadThroughCache(view, path);
  if (result == kNotCached) result = read_markup_file(view, path, ParsePiece);
  // A parse stopped at a limit has reported it (kPruliTooLarge).
  if (result != 0 && result != kPruliNotFound && result != kPruliTooLarge) SVGML_FAIL(result);
  return result;
}

int read_svgml(svgml* view, uint32_t options) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if ((options & ~kReadOptions) != 0) return SVGML_FAIL(kPruliInvalid);
  view->load_flags |= options & kReadOptionCopied;
  int32_t width = view->record->view_width;
  int32_t height = view->record->view_height;
  int result = reset_svgml(view);
  if (result != 0) return result;
  const char* hash = strchr(view->record->path, '#');
  bool loaded = false;
  if (hash != nullptr) {
    // An element of a loaded definition file: its subtree is copied.
    uint32_t found = SVGML_NO_OFFSET;
    svgml* definitions = search_for_view_definition(view, view->record->path, &found);
    if (definitions == nullptr) {
      LogError(view->record->path, kPruliNotFound, "Could not find the specified definition file", nullptr);
      return kPruliNotFound;
    }
    const svgelement* element = IsDefined(found) ? get_svgml_elem(definitions, found, 0) : nullptr;
    if (element == nullptr) {
      glueWriteLogEntry(view->record->path, 0, kPruliNotFound, "Could not find referred element", hash,
                        definitions->record->path);
      return kPruliNotFound;
    }
    if (IsDefined(element->parent)) {
      glueWriteLogEntry(view->record->path, 0, kPruliInvalid,
                        "Invalid element (path must refer to a top-level element)", hash, definitions->record->path);
      return kPruliInvalid;
    }
    result = copy_svgml_to_new_svgml_buffer(view, definitions, found);
    if (result != 0) return result;
  } else {
    result = LoadCompiled(view, options);
    if (result != 0) return result;
    loaded = view->current_block != nullptr;
  }
  if (hash == nullptr && !loaded) {
    result = create_parser(view);
    if (result != 0) return result;
    result = read_and_parse_svgml_file(view);
    if (result == 0) result = parse_svgml_finish(view);
    delete_parser(view);
    // The document's formulas become the view's bytecode block.
    if (result != 0) {
      tvs_discard_tvx(view);
    } else if (view->record->expression_context != nullptr && tvs_finish_tvx(view, nullptr) != 0) {
      SVGML_FAIL(kPruliInvalid);
    }
    if (result == kPruliNotFound || result == kPruliTooLarge) return result;
    if (result != 0) return SVGML_FAIL(result);
    if (view->record->last_error != 0 && view->end_offset > view->first_offset) {
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Parsing error: Did not write cache for %s", view->record->path);
    } else if (view->end_offset > view->first_offset) {
      WriteCompiled(view);
    }
  }
  if (view->current_block == nullptr || view->end_offset <= view->first_offset) {
    LogError("(null)", kPruliInvalid, "Invalid path", view->record->path);
    reset_svgml(view);
    return kPruliInvalid;
  }
  update_svgml_state(view);
  compact_svgml_buffer(view);
  svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  if (root == nullptr) return SVGML_FAIL(kPruliInvalidPost);
  if ((view->load_flags & SVGML_LOAD_DEFINITIONS) == 0) {
    if (root->subtree_size != view->end_offset - view->first_offset) {
      LogError(view->record->path, kPruliInvalid,
               "Invalid file, only definition files may have multiple top-level elements", view->record->path);
      reset_svgml(view);
      return kPruliInvalid;
    }
    uint32_t type = TagType(root);
    if ((type & 0x3F) != kManifestNumber && !svgml_is_top_level_kind(type)) {
      const char* id =
          (type & SVGML_CLASS_IDENTITY) != 0 && root->id > SVGML_NAME_NONE ? get_svgml_name(view, root->id) : "(null)";
      LogError(view->record->path, kPruliInvalid, "Invalid element (<svg> or <use> element required)", id);
      return kPruliInvalid;
    }
  }
  view->record->style_chain_head = SVGML_NO_OFFSET;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    if (TagType(element) == SVGML_TYPE_STYLE) {
      view->record->style_chain_head = at;
      // Parsed and copied views have their rules in the style cache already.
      if (loaded && Read16(element, kStyleSelectorLengthOffset) >= 2) style_cache_add(view, element);
    }
    uint16_t type_name = is_viewport_element_type(TagType(element)) ? Read16(element, kWidgetTypeNameOffset) : 0;
    glue_widget_by_string_func resolve = glueGetTypeStringToWidgetDefinitionCallback(view->ctx);
    if (type_name > SVGML_NAME_NONE && resolve != nullptr && (view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) == 0) {
      // The host names the widget definition of the type.
      uint32_t handle = Read16(element, kWidgetTypeHandleOffset);
      const void* definition = nullptr;
      const char* name = get_svgml_name(view, type_name);
      if (name != nullptr && resolve(view->ctx, name, &handle, &definition) == 0) {
        element = get_svgml_elem(view, at, 0);
        Write16(element, kWidgetTypeHandleOffset, static_cast<uint16_t>(handle));
      }
    }
    at += element->own_size;
  }
  if (preload_svgml_sync_images(view) != 0) return kPruliInvalid;
  FixSize(view, width, height);
  // A view whose expressions cannot all register their trove names still
  // shows; the failure is reported by the activation.
  activate_svgml_expressions(view);
  return 0;
}

}  // extern "C"
