// The disk file system: the host file layer behind the VFS descriptor.
#include "glue/glue_file.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "vfs/vfs.h"

extern "C" {

void gluefs_function(void) {}

// The entries are matched to the descriptor's fields by position alone. Some neighbours have the
// same signature, such as close and others taking just a file, so a swapped pair could compile
// without complaint.
const vfs_filesystem vfs_gluefs = {
    open_gluefs_file,
    close_gluefs_file,
    read_gluefs_file,
    write_gluefs_file,
    seek_gluefs_file,
    tell_gluefs_file,
    sizeof_gluefs_file,
    unlink_gluefs_file,
    map_gluefs_file,
    unmap_gluefs_file,
    update_gluefs_file_modified_time,
    get_gluefs_file_change_time,
    get_gluefs_free_space,
    "Resources",
};

int open_gluefs_file(vfs_file* file, const char* path, const char* mode, int size) {
  (void)size;
  if (file == nullptr) return kPruliInvalid;
  file->native = glueOpenFile(file->ctx, path, mode);
  if (file->native == nullptr) {
    // A missing error code is replaced, because returning 0 would tell the caller that the file is
    // open.
    int error = glueGetFileSystemErrno(file->ctx);
    return error != 0 ? error : kPruliNoFile;
  }
  return 0;
}

// Clears the handle even when closing fails. The record itself stays with the caller;
// close_vfs_file frees it.
int close_gluefs_file(vfs_file* file) {
  if (file == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = glueCloseFile(file->ctx, file->native);
  file->native = nullptr;
  return result;
}

int read_gluefs_file(vfs_file* file, void* buffer, int size, int count) {
  return glueReadFile(file->ctx, buffer, size, count, file->native);
}

int write_gluefs_file(vfs_file* file, const void* data, int size, int count) {
  // The result counts items of the given size, not bytes, so it is compared with count.
  int items = glueWriteFile(file->ctx, data, size, count, file->native);
  if (items < count) PRULI_REPORT(glueGetFileSystemErrno(file->ctx));
  return items;
}

int seek_gluefs_file(vfs_file* file, long offset, int whence) {
  return glueSeekFile(file->ctx, file->native, offset, whence);
}

long tell_gluefs_file(vfs_file* file) { return glueTellFile(file->ctx, file->native); }

long sizeof_gluefs_file(vfs_file* file) { return glueFileSize(file->ctx, file->native); }

int unlink_gluefs_file(gluecontext* ctx, const char* path) { return glueUnlinkFile(ctx, path); }

// A mapping keeps its data pointer where an open file keeps its host handle, so such a record
// belongs to unmap and not to close. Both fields are left alone on failure.
int map_gluefs_file(vfs_file* file, const char* path) {
  void* data = nullptr;
  int size = 0;
  int result = glueMapFile(file->ctx, &data, &size, path);
  if (result != 0) return result;
  file->native = data;
  file->size = size;
  return 0;
}

int unmap_gluefs_file(vfs_file* file) {
  int result = glueUnmapFile(file->ctx, file->native, file->size);
  file->native = nullptr;
  file->size = 0;
  return result;
}

int update_gluefs_file_modified_time(gluecontext* ctx, const char* path) {
  return glueUpdateFileModifiedTime(ctx, path);
}

int get_gluefs_file_change_time(gluecontext* ctx, const char* path, int64_t* out_ms) {
  return glueGetFileChangeTime(ctx, path, out_ms);
}

// Walks up the path until the host gives an answer: if only /data exists, /data/a/b is tried
// first, then /data/a, then /data. The result is negative when nothing answers.
long get_gluefs_free_space(gluecontext* ctx, const char* path) {
  if (path == nullptr || path[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  long space = glueGetFreeDiskSpace(ctx, path);
  if (space >= 0) return space;
  // A path that does not exist yet: ask for its nearest existing parent.
  int length = pruli_strlen(path);
  char* copy = static_cast<char*>(glueAllocMemory(ctx, 18, length + 1));
  if (copy == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return -1;
  }
  pruli_memcpy(copy, path, length + 1);
  for (;;) {
    char* slash = pruli_strrchr(copy, '/');
    char* backslash = pruli_strrchr(copy, '\\');
    // Either separator counts, and the one further right is cut first.
    char* cut = slash > backslash ? slash : backslash;
    // A relative path without separators left has no parent to try, so the last negative answer
    // stands.
    if (cut == nullptr) break;
    // With the separator in first place, cutting there would leave an empty path. It is kept
    // instead, so /x becomes / and the walk ends whatever the host says.
    if (cut == copy) {
      cut[1] = '\0';  // the root itself
      space = glueGetFreeDiskSpace(ctx, copy);
      break;
    }
    *cut = '\0';
    space = glueGetFreeDiskSpace(ctx, copy);
    if (space >= 0) break;
  }
  glueFreeMemory(ctx, copy);
  return space;
}

}  // extern "C"
