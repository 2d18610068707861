// The VFS API: mount prefixes, file system masks and the file records.
#include "glue/glue.h"
#include "glue/glue_file.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "vfs/vfs.h"

extern "C" void vfs_api_function(void) {}

namespace {

constexpr char kDiskPrefix[] = "disk://";
// Counts the characters of the prefix without the terminator, so it has to change along with the
// string above.
constexpr int kDiskPrefixLength = 7;
constexpr int kMaxExtensionPath = 510;

// The file system for a path and mask, and the path it gets; null when the
// mask names no file system of this build.
const vfs_filesystem* Route(const char* path, int mask, const char** routed) {
  *routed = path;
  if (mask == kVfsMaskAny) {
    if (pruli_strncmp(path, kDiskPrefix, kDiskPrefixLength) == 0) *routed = path + kDiskPrefixLength;
  } else if ((mask & (kVfsMaskDisk | kVfsMaskDiskAlias)) == 0) {
    return nullptr;
  }
  if ((*routed)[0] == '\0') *routed = vfs_gluefs.default_directory;
  return &vfs_gluefs;
}

// A new file record on the file system of the path; null when the mask
// names none of this build or memory runs out (reported).
vfs_file* NewRecord(gluecontext* ctx, const char* path, int mask, const char** routed) {
  // Routing comes before the allocation, so a mask without a file system needs no clean-up.
  const vfs_filesystem* fs = Route(path, mask, routed);
  if (fs == nullptr) return nullptr;
  auto* file = static_cast<vfs_file*>(glueAllocMemory(ctx, kGlueAllocFile, sizeof(vfs_file)));
  if (file == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  *file = vfs_file{ctx, nullptr, 0, 0, fs};
  return file;
}

// Frees a record whose operation failed and keeps the error.
void Discard(vfs_file* file, int error) {
  // The context is read out before the record that holds it is freed. The error is stored last, so
  // that it is what get_vfs_errno finds after the failed call.
  gluecontext* ctx = file->ctx;
  glueFreeMemory(ctx, file);
  set_vfs_errno(ctx, error);
}

// Accepts a transfer whose byte count fits a signed 32-bit number. The division tests this without
// overflowing: for size 4 the highest count is 536870911. A null buffer is accepted only when
// there is nothing to transfer.
bool ValidItems(const void* buffer, int size, int count) {
  if (size < 0 || count < 0) return false;
  if (size != 0 && count > 0x7FFFFFFF / size) return false;
  return buffer != nullptr || size == 0 || count == 0;
}

}  // namespace

extern "C" {

// The returned record belongs to the caller until close_vfs_file. Null stands for every failure.
vfs_file* open_vfs_file(gluecontext* ctx, const char* path, const char* mode, int mask) {
  if (path == nullptr || mode == nullptr || mode[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (pruli_strchr(mode, '+') != nullptr) {
    // Read-write opens are refused.
    set_vfs_errno(ctx, 1);
    PRULI_FATAL(1, "Read-write open refused", path, mode);
    return nullptr;
  }
  const char* routed;
  vfs_file* file = NewRecord(ctx, path, mask, &routed);
  if (file == nullptr) return nullptr;
  // The -1 says that no size is known; create_vfs_file passes a real one in its place.
  int result = file->filesystem->open(file, routed, mode, -1);
  if (result != 0) {
    Discard(file, result);
    return nullptr;
  }
  return file;
}

vfs_file* create_vfs_file(gluecontext* ctx, const char* path, int size, int mask) {
  if (path == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const char* routed;
  vfs_file* file = NewRecord(ctx, path, mask, &routed);
  if (file == nullptr) return nullptr;
  // Goes straight to the descriptor, because open_vfs_file refuses any mode with a plus sign.
  int result = file->filesystem->open(file, routed, "wb+", size);
  if (result != 0) {
    Discard(file, result);
    PRULI_FATAL(result, "Cannot create file", path, nullptr);
    return nullptr;
  }
  return file;
}

// The record is freed even when closing fails, so the pointer is dead after this call and closing
// can't be tried again.
int close_vfs_file(vfs_file* file) {
  if (file == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = file->filesystem->close(file);
  glueFreeMemory(file->ctx, file);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

// Returns the number of items read, and 0 both for bad arguments and for an empty transfer.
int read_vfs_file(void* buffer, int size, int count, vfs_file* file) {
  if (file == nullptr || !ValidItems(buffer, size, count)) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  return file->filesystem->read(file, buffer, size, count);
}

int write_vfs_file(const void* data, int size, int count, vfs_file* file) {
  if (file == nullptr || !ValidItems(data, size, count)) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  if (size == 0 || count == 0) return 0;
  int items = file->filesystem->write(file, data, size, count);
  if (items < count) PRULI_REPORT(get_vfs_errno(file->ctx));
  return items;
}

int seek_vfs_file(vfs_file* file, long offset, int whence) {
  if (file == nullptr) return PRULI_REPORT(kPruliInvalid);
  return file->filesystem->seek(file, offset, whence);
}

long tell_vfs_file(vfs_file* file) {
  if (file == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  return file->filesystem->tell(file);
}

long vfs_file_size(vfs_file* file) {
  if (file == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  return file->filesystem->size(file);
}

// Works on a path alone, so it routes without making a record. A mask that names no file system
// counts as not found.
int unlink_vfs_file(gluecontext* ctx, const char* path, int mask) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* routed;
  const vfs_filesystem* fs = Route(path, mask, &routed);
  if (fs == nullptr) return kPruliNotFound;
  return fs->unlink(ctx, routed);
}

int update_vfs_file_modified_time(gluecontext* ctx, const char* path, int mask) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* routed;
  const vfs_filesystem* fs = Route(path, mask, &routed);
  if (fs == nullptr) return kPruliNotFound;
  return fs->update_modified_time(ctx, routed);
}

int get_vfs_file_change_time(gluecontext* ctx, const char* path, int mask, int64_t* out_ms) {
  if (path == nullptr || out_ms == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* routed;
  const vfs_filesystem* fs = Route(path, mask, &routed);
  if (fs == nullptr) return kPruliNotFound;
  return fs->get_change_time(ctx, routed, out_ms);
}

// Bad arguments and unknown masks give 0, while the disk file system answers a failure with a
// negative number; a caller has to expect both.
long get_vfs_free_space(gluecontext* ctx, const char* path, int mask) {
  if (path == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  const char* routed;
  const vfs_filesystem* fs = Route(path, mask, &routed);
  if (fs == nullptr) return 0;
  return fs->get_free_space(ctx, routed);
}

vfs_file* map_vfs_file(gluecontext* ctx, const void** out_data, int* out_size, const char* path, int mask) {
  // The outputs are cleared before any check, so they hold null and 0 after every failure.
  if (out_data != nullptr) *out_data = nullptr;
  if (out_size != nullptr) *out_size = 0;
  if (path == nullptr || out_data == nullptr || out_size == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const char* routed;
  vfs_file* mapping = NewRecord(ctx, path, mask, &routed);
  if (mapping == nullptr) return nullptr;
  int result = mapping->filesystem->map(mapping, routed);
  if (result != 0) {
    Discard(mapping, result);
    // A file that isn't there is an ordinary answer and passes without a message; other errors are
    // reported with the path.
    if (result != kPruliNotFound) PRULI_FATAL(result, "Cannot map file", path, nullptr);
    return nullptr;
  }
  *out_data = mapping->native;
  *out_size = mapping->size;
  return mapping;
}

int unmap_vfs_file(vfs_file* mapping) {
  if (mapping == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = mapping->filesystem->unmap(mapping);
  // As in close_vfs_file, the record goes away whatever the result, and with it the only stored
  // address and size of the mapping.
  glueFreeMemory(mapping->ctx, mapping);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

// A file in memory: one block of allocation kind 18 whose first 16 bytes
// hold the size, the file's bytes after them (16-byte aligned as the block).
void* map_vfs_file_to_memory(gluecontext* ctx, const char* path, int mask) {
  constexpr int kPrefix = 16;
  vfs_file* file = open_vfs_file(ctx, path, "rb", mask);
  if (file == nullptr) return nullptr;
  long size = vfs_file_size(file);
  uint8_t* block = nullptr;
  // Leaves out empty files and the negative size of a failed query. The upper limit keeps size
  // plus prefix within an int.
  if (size > 0 && size < 0x7FFFFFFF - kPrefix) {
    block = static_cast<uint8_t*>(glueAllocMemory(ctx, kGlueAllocFile, static_cast<int>(size) + kPrefix));
  }
  // With an item size of 1 the result counts bytes, so a short read shows up as a difference and
  // the block is dropped.
  if (block != nullptr && read_vfs_file(block + kPrefix, 1, static_cast<int>(size), file) != size) {
    glueFreeMemory(ctx, block);
    block = nullptr;
  }
  // The file is closed on success and failure alike, before the block is looked at.
  close_vfs_file(file);
  if (block == nullptr) return nullptr;
  int32_t stored = static_cast<int32_t>(size);
  pruli_memcpy(block, &stored, sizeof(stored));
  // The caller gets an address inside the block, so it has to be released with
  // unmap_vfs_file_from_memory and not as an allocation of its own.
  return block + kPrefix;
}

int get_vfs_memory_mapping_size(gluecontext* ctx, const void* data) {
  (void)ctx;
  if (data == nullptr) return 0;
  int32_t size;
  // Steps back over the 16-byte prefix, so this works only for pointers that
  // map_vfs_file_to_memory returned.
  pruli_memcpy(&size, static_cast<const uint8_t*>(data) - 16, sizeof(size));
  return size;
}

int unmap_vfs_file_from_memory(gluecontext* ctx, void* data) {
  if (data == nullptr) return PRULI_REPORT(kPruliInvalid);
  glueFreeMemory(ctx, static_cast<uint8_t*>(data) - 16);
  return 0;
}

void* get_vfs_file_romfs_volume(vfs_file* file) { return file != nullptr ? file->native : nullptr; }

int get_vfs_mount_string(const char* path, const char** out_prefix, int* out_length) {
  if (path != nullptr && pruli_strncmp(path, kDiskPrefix, kDiskPrefixLength) == 0) {
    if (out_prefix != nullptr) *out_prefix = kDiskPrefix;
    if (out_length != nullptr) *out_length = kDiskPrefixLength;
    return 0;
  }
  return kPruliNotFound;
}

// The paths are string constants, so the caller must not free them.
int resolve_vfs_system_directory_path(gluecontext* ctx, int kind, const char** out_path) {
  (void)ctx;
  if (out_path == nullptr) return PRULI_REPORT(kPruliInvalid);
  switch (kind) {
    case 0:
      *out_path = "flash://package";
      return 0;
    case 1:
      *out_path = "flash://data/private";
      return 0;
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
}

// Compares the end of the path byte by byte, so case matters and a dot counts only if the
// extension includes it. For face.svgml and .svgml, 10 - 6 = 4 is where the comparison starts.
int is_vfs_filepath_extension(const char* path, const char* extension) {
  if (path == nullptr || extension == nullptr || path[0] == '\0' || extension[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  // Looking one character past the limit tells a path of exactly 510 characters, which is
  // accepted, from a longer one, which stops at 511.
  int path_length = pruli_strnlen(path, kMaxExtensionPath + 1);
  int extension_length = pruli_strnlen(extension, kMaxExtensionPath + 1);
  if (path_length > kMaxExtensionPath || extension_length > kMaxExtensionPath) {
    PRULI_REPORT(kPruliTooLarge);
    return 0;
  }
  // Without this test the comparison would start before the path's first character.
  if (extension_length > path_length) return 0;
  return pruli_memcmp(path + path_length - extension_length, extension, extension_length) == 0 ? 1 : 0;
}

int get_vfs_errno(gluecontext* ctx) { return glueGetFileSystemErrno(ctx); }

int set_vfs_errno(gluecontext* ctx, int error) { return glueSetFileSystemErrno(ctx, error); }

}  // extern "C"
