// Compiled markup files: writing a view out and reading it back.
#include "svgml/svgml_compiled.h"

#include "cache/cache.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_version.h"

#if defined(VEK_HOST)
#include <cstdio>
#include <string>

#include "pathroot/pathroot.h"
#endif

using namespace svgml_detail;

extern "C" void svgml_compiled_function(void) {}

namespace {

constexpr int kStop = EAGAIN;
constexpr int kBufferTooSmall = kPruliTooBig;
constexpr uint32_t kMinimumElementNumber = 3;
constexpr uint32_t kMinimumElementsSize = kSvgmlElemHeaderSize;
constexpr uint32_t kBytecodeVersionAt = 32;

// Header fields.
constexpr uint32_t kTagAt = 0;
constexpr uint32_t kMagicAt = 4;
constexpr uint32_t kSchemaAt = 8;
constexpr uint32_t kNamesAt = 12;
constexpr uint32_t kElementsAt = 16;
constexpr uint32_t kNextNumberAt = 20;
constexpr uint32_t kBodyEndAt = 24;
constexpr uint32_t kBytecodeAt = 28;
// The reserved area names the markup file the compiled file was made from
// (NUL-terminated; all zero from writers that do not name it).
constexpr uint32_t kSourcePathAt = 32;
constexpr uint32_t kSourcePathSize = 500;
// ... and the change time (ms, 64-bit) and size of that markup file when it
// was compiled.
constexpr uint32_t kSourceTimeAt = 532;
constexpr uint32_t kSourceSizeAt = 540;

// The change time and size of the view's markup file; false when it cannot
// be had (a resource or ROM markup).
bool MarkupStamp(svgml* view, int64_t* ms, uint32_t* size) {
  char markup[kSvgmlPathSize];
  pruli_strlcpy(markup, view->record->path, sizeof(markup));
  if (char* hash = pruli_strchr(markup, '#')) *hash = '\0';
  if (get_vfs_file_change_time(view->ctx, markup, 0, ms) != 0) return false;
  vfs_file* file = open_vfs_file(view->ctx, markup, "rb", 0);
  if (file == nullptr) return false;
  long length = vfs_file_size(file);
  close_vfs_file(file);
  *size = static_cast<uint32_t>(length);
  return length >= 0;
}

bool SameSource(svgml* view, const uint8_t* header) {
  return pruli_strncmp(reinterpret_cast<const char*>(header + kSourcePathAt), view->record->path,
                       static_cast<int>(kSourcePathSize)) == 0;
}

uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

// The schema version of this engine; false when it cannot be had, and then
// no compiled file can be told apart from a foreign one.
bool SchemaVersion(gluecontext* ctx, uint32_t* out) {
  int64_t version = get_svgml_version(ctx);
  *out = static_cast<uint32_t>(version);
  return version >= 0;
}

// The writer's running state: every byte goes through `put`.
struct Writer {
  gluecontext* ctx;
  void* stream;
  svgml_pipe_writer write;
  uint32_t count = 0;
  bool stopped = false;

  void put(const void* bytes, uint32_t length) {
    if (stopped || length == 0) return;
    count += length;
    if (write(ctx, stream, bytes, static_cast<int>(length)) == kStop) stopped = true;
  }
  void pad() {
    static const uint8_t kZero = 0;
    while (!stopped && (count & 3u) != 0) put(&kZero, 1);
  }
};

int FileWriter(gluecontext* ctx, void* stream, const void* bytes, int length) {
  (void)ctx;
  if (write_vfs_file(bytes, 1, length, static_cast<vfs_file*>(stream)) != length) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Compiled file write failed");
  }
  return 0;
}

// Splits the element records into the view's blocks: a whole subtree while
// it fits, else the record alone (its children follow), else a new block.
// `single` puts all records into one block of their size.
int CopyRecords(svgml* view, const uint8_t* records, uint32_t size, bool single) {
  svgml_block* first = nullptr;
  svgml_block* block = nullptr;
  uint32_t start = view->first_offset;
  auto next_block = [&]() -> bool {
    svgml_block* b = create_svgml_buffer(view, single ? size : static_cast<uint32_t>(kSvgmlBlockSize));
    if (b == nullptr) return false;
    if (block != nullptr) {
      start = block->start + block->used;
      block->next = b;
      b->prev = block;
    } else {
      first = b;
    }
    b->start = start;
    block = b;
    return true;
  };
  int result = next_block() ? 0 : kPruliNoMemory;
  for (uint32_t at = 0; result == 0 && at < size;) {
    if (size - at < kSvgmlElemHeaderSize) {
      result = kPruliInvalid;
      break;
    }
    uint32_t own = Read16(records + at, 16);
    uint32_t subtree = Read32(records + at, 12);
    if (own < kSvgmlElemHeaderSize || (own & 3u) != 0 || own > kSvgmlBlockSize || subtree < own || own > size - at) {
      result = kPruliInvalid;
      break;
    }
    uint32_t room = block->capacity - block->used;
    uint32_t take = subtree <= size - at && subtree <= room ? subtree : own <= room ? own : 0;
    if (take == 0) {
      if (block->used == 0 || !next_block()) result = block->used == 0 ? kPruliInvalid : kPruliNoMemory;
      continue;
    }
    pruli_memcpy(block->data + block->used, records + at, static_cast<int>(take));
    block->used += take;
    at += take;
  }
  view->current_block = first;
  if (result != 0) return result;
  view->end_offset = view->first_offset + size;
  return 0;
}

// Whether the header's sizes describe a body that lies inside `size` bytes:
// records and names inside the body (the names size may take one padding
// byte), names within the name buffer's limit, bytecode after the body that
// holds its version word.
bool SizesFit(const uint8_t* header, uint32_t size) {
  uint64_t names = Read32(header, kNamesAt);
  uint64_t elements = Read32(header, kElementsAt);
  uint64_t body_end = Read32(header, kBodyEndAt);
  uint64_t bytecode = Read32(header, kBytecodeAt);
  return names < kSvgmlNameBufferLimit && elements < 0x40000000u && (elements & 3u) == 0 &&
         body_end >= kSvgmlCompiledHeaderSize + elements + names - (names & 1u) && body_end + bytecode <= size &&
         (bytecode == 0 || bytecode > kBytecodeVersionAt + 4);
}

// Whether the records form a tree: each record inside its parent's subtree
// and naming that parent, subtrees that end inside their parent. A file that
// passed its header check is still outside input.
bool IsTree(svgml* view) {
  uint32_t records = (view->end_offset - view->first_offset) / kSvgmlElemHeaderSize + 1;
  auto* open = static_cast<uint32_t*>(
      glueAllocMemory(view->ctx, kSvgmlPoolElements, static_cast<int>(records * 2 * sizeof(uint32_t))));
  if (open == nullptr) return false;
  uint32_t depth = 0;
  bool tree = true;
  for (uint32_t at = view->first_offset; tree && at < view->end_offset;) {
    while (depth > 0 && open[2 * (depth - 1) + 1] <= at) depth--;
    const svgelement* element = get_svgml_elem(view, at, 0);
    uint32_t end = depth > 0 ? open[2 * (depth - 1) + 1] : view->end_offset;
    uint32_t parent = depth > 0 ? open[2 * (depth - 1)] : SVGML_NO_OFFSET;
    if (element == nullptr || element->own_size < kSvgmlElemHeaderSize || (element->own_size & 3u) != 0 ||
        (element->subtree_size & 3u) != 0 || element->subtree_size < element->own_size ||
        element->subtree_size > end - at || element->parent != parent || depth >= records) {
      tree = false;
      break;
    }
    open[2 * depth] = at;
    open[2 * depth + 1] = at + element->subtree_size;
    depth++;
    at += element->own_size;
  }
  glueFreeMemory(view->ctx, open);
  return tree;
}

// Whether a name part begins with the fixed entries "" (id 0) and "" (id 1)
// that every name buffer starts with: without them a new name would get
// the id of no name.
bool HasFixedNames(const uint8_t* names, uint32_t size) {
  static const uint8_t kFixed[] = {0x80, 0, 0x80, 0};
  return size >= sizeof(kFixed) && pruli_memcmp(names, kFixed, sizeof(kFixed)) == 0;
}

// Reads exactly `length` bytes; false on a short read.
bool ReadAll(vfs_file* file, void* out, uint32_t length) {
  if (length == 0) return true;
  return read_vfs_file(out, 1, static_cast<int>(length), file) == static_cast<int>(length);
}

// The body of an accepted header, copied through the stream.
int ReadThroughStream(svgml* view, const uint8_t* header, vfs_file* file) {
  gluecontext* ctx = view->ctx;
  uint32_t names_size = Read32(header, kNamesAt);
  uint32_t elements = Read32(header, kElementsAt);
  uint32_t bytecode_size = Read32(header, kBytecodeAt);
  if (!SizesFit(header, UINT32_MAX)) return kPruliInvalid;
  auto* records = static_cast<uint8_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(elements)));
  if (records == nullptr) return kPruliNoMemory;
  int result = ReadAll(file, records, elements) ? 0 : kPruliInvalid;
  if (result == 0) result = CopyRecords(view, records, elements, (view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0);
  glueFreeMemory(ctx, records);
  if (result != 0) return result;
  svgml_name_buffer* names = &view->record->names;
  if (names_size > 0) {
    names->ram = static_cast<uint8_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(names_size)));
    if (names->ram == nullptr) return kPruliNoMemory;
    names->ram_capacity = names_size;
    names->ram_used = names_size;
    if (!ReadAll(file, names->ram, names_size) || !HasFixedNames(names->ram, names_size)) return kPruliInvalid;
  }
  for (uint32_t read = names_size + elements; (read & 3u) != 0; read++) {
    uint8_t padding;
    if (!ReadAll(file, &padding, 1)) return kPruliInvalid;
  }
  if (bytecode_size > 0) {
    void* bytecode = glueAllocMemory(ctx, kSvgmlPoolElements, static_cast<int>(bytecode_size));
    if (bytecode == nullptr) return kPruliNoMemory;
    view->record->bytecode = bytecode;
    view->record->bytecode_size = bytecode_size;
    view->record->bytecode_owned = 1;
    if (!ReadAll(file, bytecode, bytecode_size) || Read32(bytecode, kBytecodeVersionAt) != kSvgmlBytecodeVersion) {
      return kPruliInvalid;
    }
  }
  view->next_element_number = Read32(header, kNextNumberAt);
  return IsTree(view) ? 0 : kPruliInvalid;
}

// Replaces `to` by `from` (both engine paths).
int RenameFile(gluecontext* ctx, const char* from, const char* to) {
#if defined(VEK_HOST)
  (void)ctx;
  std::string a = vek::pathroot::Resolve(from), b = vek::pathroot::Resolve(to);
  return std::rename(a.c_str(), b.c_str()) == 0 ? 0 : kPruliInvalid;
#else
  // No rename on the low-power engine's file system: the file is written
  // again in place.
  (void)ctx, (void)from, (void)to;
  return kPruliNotSupported;
#endif
}

}  // namespace

extern "C" {

uint32_t get_svgml_cache_header_version(void) { return kSvgmlCompiledHeaderVersion; }

int is_svgml_cache_header_accepted(gluecontext* ctx, const uint8_t* header) {
  uint32_t schema;
  if (header == nullptr || !SchemaVersion(ctx, &schema)) return 0;
  return Read32(header, kTagAt) == kSvgmlCompiledHeaderVersion && Read32(header, kMagicAt) == kSvgmlCompiledMagic &&
         Read32(header, kSchemaAt) == schema && Read32(header, kNextNumberAt) > kMinimumElementNumber &&
         Read32(header, kElementsAt) > kMinimumElementsSize;
}

int write_svgml_buffer_to_pipe(svgml* view, void* stream, svgml_pipe_writer write) {
  if (!IsView(view) || write == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t schema;
  if (!SchemaVersion(view->ctx, &schema)) return kPruliInvalid;  // reported by the version
  const svgml_record* record = view->record;
  const svgml_name_buffer* names = &record->names;
  uint32_t elements = view->end_offset > view->first_offset ? view->end_offset - view->first_offset : 0;
  uint32_t name_bytes = names->rom_size + names->ram_used;
  uint32_t body_end = kSvgmlCompiledHeaderSize + RoundUp4(name_bytes + elements);
  uint8_t header[kSvgmlCompiledHeaderSize] = {};
  Write32(header, kTagAt, kSvgmlCompiledHeaderVersion);
  Write32(header, kMagicAt, kSvgmlCompiledMagic);
  Write32(header, kSchemaAt, schema);
  Write32(header, kNamesAt, (name_bytes + 1u) & ~1u);
  Write32(header, kElementsAt, elements);
  Write32(header, kNextNumberAt, view->next_element_number);
  Write32(header, kBodyEndAt, body_end);
  Write32(header, kBytecodeAt, record->bytecode_size);
  pruli_strlcpy(reinterpret_cast<char*>(header + kSourcePathAt), record->path, kSourcePathSize);
  int64_t markup_ms = 0;
  uint32_t markup_size = 0;
  if (MarkupStamp(view, &markup_ms, &markup_size)) {
    Write32(header, kSourceTimeAt, static_cast<uint32_t>(markup_ms));
    Write32(header, kSourceTimeAt + 4, static_cast<uint32_t>(static_cast<uint64_t>(markup_ms) >> 32));
    Write32(header, kSourceSizeAt, markup_size);
  }
  Writer w{view->ctx, stream, write};
  w.put(header, sizeof(header));
  if (elements > 0) {
    for (svgml_block* b = FirstBlock(view->current_block); b != nullptr; b = b->next) w.put(b->data, b->used);
  }
  if (names->rom_size > 0) w.put(names->rom, names->rom_size);
  if (names->ram_used > 0) w.put(names->ram, names->ram_used);
  w.pad();
  if (w.stopped) return kStop;
  if (w.count != body_end) return SVGML_FAIL_MSG(kPruliInvalid, "Element blocks disagree with the view");
  if (record->bytecode_size > 0) {
    if (record->bytecode == nullptr || record->bytecode_size <= kBytecodeVersionAt + 4 ||
        Read32(record->bytecode, kBytecodeVersionAt) != kSvgmlBytecodeVersion) {
      return SVGML_FAIL_MSG(kPruliInvalid, "Invalid bytecode");
    }
    w.put(record->bytecode, record->bytecode_size);
    w.pad();
  }
  return w.stopped ? kStop : 0;
}

int write_svgml_buffer_to_file(svgml* view, vfs_file* file) {
  if (file == nullptr) return SVGML_FAIL(kPruliInvalid);
  return write_svgml_buffer_to_pipe(view, file, FileWriter);
}

int read_svgml_buffer_from_file(svgml* view, vfs_file* file) {
  if (!IsView(view) || file == nullptr || view->current_block != nullptr || view->record->mapping != nullptr ||
      tell_vfs_file(file) < 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  uint8_t header[kSvgmlCompiledHeaderSize];
  if (!ReadAll(file, header, sizeof(header)) || !is_svgml_cache_header_accepted(view->ctx, header)) {
    return kPruliNotFound;
  }
  return read_svgml_buffer(view, header, file);
}

int read_svgml_buffer(svgml* view, const uint8_t* header, vfs_file* file) {
  if (!IsView(view) || header == nullptr || file == nullptr) return SVGML_FAIL(kPruliInvalid);
  int result = ReadThroughStream(view, header, file);
  if (result != 0) {
    free_svgml_buffer(view);
    return SVGML_FAIL_MSG(result, "Invalid compiled file");
  }
  return 0;
}

int read_svgml_buffer_from_mapped_memory(svgml* view, const uint8_t* header, uint32_t size) {
  if (!IsView(view) || header == nullptr || size < kSvgmlCompiledHeaderSize || view->current_block != nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  svgml_record* record = view->record;
  uint32_t names_size = Read32(header, kNamesAt);
  uint32_t elements = Read32(header, kElementsAt);
  uint32_t body_end = Read32(header, kBodyEndAt);
  uint32_t bytecode_size = Read32(header, kBytecodeAt);
  const uint8_t* body = header + kSvgmlCompiledHeaderSize;
  record->file_body = body;
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READ_ONLY_BUFFER);
  int result = 0;
  if (!SizesFit(header, size)) {
    result = kPruliInvalid;
  } else if ((view->load_flags & SVGML_LOAD_READ_ONLY) != 0 && (reinterpret_cast<uintptr_t>(body) & 3u) != 0) {
    result = kPruliInvalid;  // records used in place must suit their fields
  } else if ((view->load_flags & SVGML_LOAD_READ_ONLY) != 0) {
    // The records are used where they lie.
    svgml_block* block = create_svgml_buffer(view, 0);
    if (block == nullptr) {
      result = kPruliNoMemory;
    } else {
      block->data = const_cast<uint8_t*>(body);
      block->start = view->first_offset;
      block->capacity = elements;
      block->used = elements;
      view->current_block = block;
      view->end_offset = view->first_offset + elements;
      view->state_flags |= SVGML_STATE_READ_ONLY_BUFFER;
    }
  } else {
    result = CopyRecords(view, body, elements, (view->load_flags & SVGML_LOAD_SINGLE_BLOCK) != 0);
  }
  if (result == 0 && !IsTree(view)) result = kPruliInvalid;
  if (result == 0) {
    view->next_element_number = Read32(header, kNextNumberAt);
    if (names_size > 0 && !HasFixedNames(body + elements, names_size)) {
      result = kPruliInvalid;
    } else if (names_size > 0) {
      record->names.rom = body + elements;
      record->names.rom_size = names_size;
    }
    if (bytecode_size > 0) {
      const uint8_t* bytecode = header + body_end;
      if (record->bytecode_owned != 0 || bytecode_size <= kBytecodeVersionAt + 4 ||
          Read32(bytecode, kBytecodeVersionAt) != kSvgmlBytecodeVersion) {
        result = kPruliInvalid;
      } else {
        record->bytecode = const_cast<uint8_t*>(bytecode);
        record->bytecode_size = bytecode_size;
      }
    }
  }
  if (result != 0) {
    free_svgml_buffer(view);
    return SVGML_FAIL_MSG(result, "Invalid compiled file");
  }
  return 0;
}

int make_svgml_compiled_path(svgml* view, char* out, int size) {
  if (!IsView(view) || out == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  pruli_memset(out, 0, size);
  return make_compiled_xml_path(view->ctx, view->record->path, out, size - 1, 1, 0);
}

int is_svgml_compiled_file_current(svgml* view, const uint8_t* header) {
  if (!IsView(view) || header == nullptr) return 0;
  int64_t ms = 0;
  uint32_t size = 0;
  // A markup file that cannot be dated (a resource, a ROM file) does not
  // outdate its compiled file; one changed since the compile does.
  if (!MarkupStamp(view, &ms, &size)) return 1;
  uint64_t recorded = Read32(header, kSourceTimeAt) | static_cast<uint64_t>(Read32(header, kSourceTimeAt + 4)) << 32;
  return static_cast<int64_t>(recorded) == ms && Read32(header, kSourceSizeAt) == size;
}

int load_disk_cache_file(svgml* view, const char* compiled_path) {
  if (!IsView(view) || compiled_path == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (view->current_block != nullptr || view->record->mapping != nullptr) return SVGML_FAIL(kPruliInvalid);
  auto* data = static_cast<uint8_t*>(map_vfs_file_to_memory(view->ctx, compiled_path, 0));
  int result;
  if (data != nullptr) {
    uint32_t size = static_cast<uint32_t>(get_vfs_memory_mapping_size(view->ctx, data));
    // Accepted, and made from this view's markup (two paths may share a
    // hashed compiled name).
    // A compiled file older than its markup is not used either: the markup
    // is parsed and a new one written.
    if (size < kSvgmlCompiledHeaderSize || !is_svgml_cache_header_accepted(view->ctx, data) ||
        !SameSource(view, data) || is_svgml_compiled_file_current(view, data) == 0) {
      unmap_vfs_file_from_memory(view->ctx, data);
      return kPruliNotFound;
    }
    view->record->mapping = data;
    view->record->mapping_size = size;
    view->state_flags |= SVGML_STATE_MAPPED;
    result = read_svgml_buffer_from_mapped_memory(view, data, size);  // frees the mapping on failure
  } else {
    vfs_file* file = open_vfs_file(view->ctx, compiled_path, "rb", 0);
    if (file == nullptr) return kPruliNotFound;
    uint8_t header[kSvgmlCompiledHeaderSize];
    result = ReadAll(file, header, sizeof(header)) && is_svgml_cache_header_accepted(view->ctx, header) &&
                     SameSource(view, header) && is_svgml_compiled_file_current(view, header) != 0
                 ? read_svgml_buffer(view, header, file)
                 : kPruliNotFound;
    close_vfs_file(file);
  }
  if (result == kPruliInvalid) {
    // A file that cannot be used is removed; the caller parses the markup.
    unlink_vfs_file(view->ctx, compiled_path, 0);
    return kPruliNotFound;
  }
  if (result == 0) glueDidReadCompiledXml(view->ctx, compiled_path);
  return result;
}

int read_svgml_buffer_from_rom_file(svgml* view, const void* cache_item) {
  const auto* item = static_cast<const cachefile*>(cache_item);
  if (!IsView(view) || item == nullptr) return SVGML_FAIL(kPruliInvalid);
  const auto* data = static_cast<const uint8_t*>(get_cache_buffer(item));
  int32_t length = get_cache_length(item);
  if (data == nullptr || length < kSvgmlCompiledHeaderSize || !is_svgml_cache_header_accepted(view->ctx, data)) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "PRULI: Cache file header mismatch", view->record->path,
                      nullptr);
    return kPruliInvalid;
  }
  // The cache owns the memory: the view names it but does not unmap it.
  view->record->mapping = const_cast<uint8_t*>(data);
  view->record->mapping_size = static_cast<uint32_t>(length);
  int result = read_svgml_buffer_from_mapped_memory(view, data, static_cast<uint32_t>(length));
  if (result != 0) {
    view->record->mapping = nullptr;
    view->record->mapping_size = 0;
  }
  return result;
}

int read_invalid_svgml_buffer_from_data(svgml* view, int count, const uint8_t* bytes) {
  if (!IsView(view) || bytes == nullptr || count < 0 || view->current_block == nullptr) {
    return SVGML_FAIL(kPruliInvalid);
  }
  int at = 0;
  for (svgml_block* b = FirstBlock(view->current_block); b != nullptr && at < count; b = b->next) {
    if ((view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) != 0) return SVGML_FAIL(kPruliInvalid);
    int take = count - at < static_cast<int>(b->used) ? count - at : static_cast<int>(b->used);
    pruli_memcpy(b->data, bytes + at, take);
    at += take;
  }
  return at < count ? kBufferTooSmall : 0;
}

int write_disk_cache_file(svgml* view) {
  char path[kSvgmlPathSize];
  int result = make_svgml_compiled_path(view, path, sizeof(path));
  if (result != 0) return result;
  result = write_svgml_compiled_file(view, path);
  return result == kPruliNotFound ? 0 : result;
}

int write_svgml_compiled_file(svgml* view, const char* path) {
  if (!IsView(view) || path == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Written under a temporary name and renamed when complete: a reader
  // never sees half a file.
  char temporary[kSvgmlPathSize + 8];
  pruli_snprintf(temporary, sizeof(temporary), "%s.tmp", path);
  vfs_file* file = open_vfs_file(view->ctx, temporary, "wb", 0);
  if (file == nullptr) return kPruliNotFound;
  int result = write_svgml_buffer_to_file(view, file);
  close_vfs_file(file);
  if (result == 0) result = RenameFile(view->ctx, temporary, path);
  if (result != 0) {
    unlink_vfs_file(view->ctx, temporary, 0);
    return result;
  }
  return 0;
}

}  // extern "C"
