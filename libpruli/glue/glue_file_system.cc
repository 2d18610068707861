// The host file layer on stdio and POSIX. Absolute system paths are opened
// under the path root.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "glue/glue_context.h"
#include "glue/glue_file.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "pathroot/pathroot.h"

// Wraps stdio and POSIX calls so that the engine gets plain results while the cause of a failure
// stays in the context. Paths go through the path root, by its FOpen or by Resolve before a system
// call, and an open stream travels as an opaque pointer until glueCloseFile. File failures pass
// through SetErrno; a success leaves the stored code unchanged, so it has meaning only after a
// failed call.
extern "C" void glue_file_system_function(void) {}

namespace {

// With a null context, or one whose tag does not match, nothing is stored, but the code is still
// returned, so callers can report or return the result either way.
int SetErrno(gluecontext* ctx, int error) {
  if (error == 0) error = kPruliInvalid;
  if (ctx != nullptr && ctx->tag == GLUE_CONTEXT_TAG) ctx->file_system_errno = error;
  return error;
}

bool Empty(const char* s) { return s == nullptr || s[0] == '\0'; }

FILE* File(glue_file* file) { return static_cast<FILE*>(file); }

}  // namespace

extern "C" {

glue_file* glueOpenFile(gluecontext* ctx, const char* path, const char* mode) {
  if (Empty(path) || Empty(mode)) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return nullptr;
  }
  // Cleared first because a failing library call need not set errno; a stale value would otherwise
  // be stored as the cause.
  errno = 0;
  FILE* f = vek::pathroot::FOpen(path, mode);
  if (f == nullptr) SetErrno(ctx, errno);
  return f;
}

int glueCloseFile(gluecontext* ctx, glue_file* file) {
  if (file == nullptr) return PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
  errno = 0;
  // fclose gives up the stream even when it fails, so the handle must not be used or closed again
  // after an error.
  if (fclose(File(file)) != 0) return PRULI_REPORT(SetErrno(ctx, errno));
  return 0;
}

// Returns whole items, not bytes: with size 4 and count 10, 22 remaining bytes give 5. A short
// count at end of file is a normal result, while a read error gives 0 even if some items arrived.
int glueReadFile(gluecontext* ctx, void* buffer, int size, int count, glue_file* file) {
  if (file == nullptr || buffer == nullptr || size < 0 || count < 0) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return 0;
  }
  errno = 0;
  size_t items = fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), File(file));
  if (items < static_cast<size_t>(count) && ferror(File(file))) {
    // Otherwise the error flag would stay on the stream and a later short read at end of file
    // would look like a failure.
    clearerr(File(file));
    PRULI_REPORT(SetErrno(ctx, errno));
    return 0;
  }
  return static_cast<int>(items);
}

int glueWriteFile(gluecontext* ctx, const void* data, int size, int count, glue_file* file) {
  if (file == nullptr || data == nullptr || size < 0 || count < 0) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return 0;
  }
  errno = 0;
  size_t items = fwrite(data, static_cast<size_t>(size), static_cast<size_t>(count), File(file));
  if (items < static_cast<size_t>(count)) {
    PRULI_REPORT(SetErrno(ctx, errno));
    return 0;
  }
  return static_cast<int>(items);
}

int glueSeekFile(gluecontext* ctx, glue_file* file, long offset, int whence) {
  if (file == nullptr) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return -1;
  }
  errno = 0;
  if (fseek(File(file), offset, whence) != 0) {
    PRULI_REPORT(SetErrno(ctx, errno));
    return -1;
  }
  return 0;
}

long glueTellFile(gluecontext* ctx, glue_file* file) {
  if (file == nullptr) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return -1;
  }
  errno = 0;
  long position = ftell(File(file));
  if (position < 0) {
    PRULI_REPORT(SetErrno(ctx, errno));
    return -1;
  }
  return position;
}

// Measures by seeking to the end and back, so the stream must be seekable. At position 10 of a
// 100-byte file it returns 100 and leaves the position at 10.
long glueFileSize(gluecontext* ctx, glue_file* file) {
  long position = glueTellFile(ctx, file);
  if (position < 0) return -1;
  if (glueSeekFile(ctx, file, 0, SEEK_END) != 0) return -1;
  long size = glueTellFile(ctx, file);
  if (glueSeekFile(ctx, file, position, SEEK_SET) != 0) return -1;
  return size;
}

int glueUnlinkFile(gluecontext* ctx, const char* path) {
  if (Empty(path)) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return -1;
  }
  std::string resolved = vek::pathroot::Resolve(path);
  if (unlink(resolved.c_str()) == 0) return 0;
  int error = SetErrno(ctx, errno);
  // These two come back as positive codes without a report, other failures as -1, so callers must
  // test for non-zero, not for negative.
  if (error == ENOENT || error == EACCES) return error;
  PRULI_REPORT(error);
  return -1;
}

int glueMapFile(gluecontext* ctx, void** out_data, int* out_size, const char* path) {
  if (out_data == nullptr || out_size == nullptr || Empty(path)) return PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
  *out_data = nullptr;
  *out_size = 0;
  errno = 0;
  FILE* f = vek::pathroot::FOpen(path, "rb");
  if (f == nullptr) return SetErrno(ctx, errno);
  int result = 0;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    result = PRULI_REPORT(SetErrno(ctx, errno));
  } else if (size > 0x7FFFFFFFL) {
    result = PRULI_FATAL(SetErrno(ctx, kPruliTooLarge), "File too large to map", path, nullptr);
  } else if (size > 0) {
    void* data = glueAllocMemory(ctx, kGlueAllocFile, static_cast<int>(size));
    if (data == nullptr) {
      result = PRULI_REPORT(SetErrno(ctx, kPruliNoMemory));
    } else if (fread(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
      glueFreeMemory(ctx, data);
      // A file that shrank after it was measured can give a short read with no system error; EIO
      // then serves as the cause.
      result = PRULI_FATAL(SetErrno(ctx, errno != 0 ? errno : EIO), "Read failed", path, nullptr);
    } else {
      *out_data = data;
      *out_size = static_cast<int>(size);
    }
  }
  fclose(f);
  return result;
}

int glueUnmapFile(gluecontext* ctx, void* data, int size) {
  if (size < 0) return PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
  glueFreeMemory(ctx, data);
  return 0;
}

// The change time also moves when only metadata changes, as after chmod. 5 s and 250000000 ns give
// 5250. For a missing file the return value is kPruliNotFound, while the context holds ENOENT.
int glueGetFileChangeTime(gluecontext* ctx, const char* path, int64_t* out_ms) {
  if (Empty(path) || out_ms == nullptr) return PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
  std::string resolved = vek::pathroot::Resolve(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) {
    int error = SetErrno(ctx, errno);
    if (error == ENOENT) return kPruliNotFound;
    return PRULI_REPORT(error);
  }
  *out_ms = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
  return 0;
}

int glueUpdateFileModifiedTime(gluecontext* ctx, const char* path) {
  if (Empty(path)) return PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
  std::string resolved = vek::pathroot::Resolve(path);
  if (utimensat(AT_FDCWD, resolved.c_str(), nullptr, 0) != 0) {
    int error = SetErrno(ctx, errno);
    if (error == ENOENT) return kPruliNotFound;
    return PRULI_REPORT(error);
  }
  return 0;
}

long glueGetFreeDiskSpace(gluecontext* ctx, const char* path) {
  if (Empty(path)) {
    PRULI_REPORT(SetErrno(ctx, kPruliInvalid));
    return -1;
  }
  std::string resolved = vek::pathroot::Resolve(path);
  struct statvfs st;
  if (statvfs(resolved.c_str(), &st) != 0) {
    int error = SetErrno(ctx, errno);
    if (error != ENOENT) PRULI_REPORT(error);
    return -1;
  }
  uint64_t bytes = static_cast<uint64_t>(st.f_frsize) * static_cast<uint64_t>(st.f_bfree);
  // Capped so that it fits a 32-bit long: 1000000 free blocks of 4096 bytes are 4096000000 bytes
  // and give 2147483647.
  return bytes > 0x7FFFFFFFull ? 0x7FFFFFFFL : static_cast<long>(bytes);
}

int glueGetFileSystemErrno(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->file_system_errno : 0; }

int glueSetFileSystemErrno(gluecontext* ctx, int error) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // Stored as given, so 0 clears the code, which SetErrno would turn into kPruliInvalid.
  ctx->file_system_errno = error;
  return 0;
}

}  // extern "C"
