#pragma once

// The host file layer under the engine's disk file system. Every failing
// operation stores its error in the context's file-system errno (the system
// error, or 22 when the system gives none).

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// An open host file.
typedef void glue_file;

glue_file* glueOpenFile(gluecontext* ctx, const char* path, const char* mode);
int glueCloseFile(gluecontext* ctx, glue_file* file);
int glueReadFile(gluecontext* ctx, void* buffer, int size, int count, glue_file* file);
int glueWriteFile(gluecontext* ctx, const void* data, int size, int count, glue_file* file);
int glueSeekFile(gluecontext* ctx, glue_file* file, long offset, int whence);
long glueTellFile(gluecontext* ctx, glue_file* file);
long glueFileSize(gluecontext* ctx, glue_file* file);
int glueUnlinkFile(gluecontext* ctx, const char* path);
// Reads a whole file into a buffer of allocation kind 18 (none for an empty
// file); release it with glueUnmapFile.
int glueMapFile(gluecontext* ctx, void** out_data, int* out_size, const char* path);
int glueUnmapFile(gluecontext* ctx, void* data, int size);
int glueGetFileChangeTime(gluecontext* ctx, const char* path, int64_t* out_ms);
int glueUpdateFileModifiedTime(gluecontext* ctx, const char* path);
long glueGetFreeDiskSpace(gluecontext* ctx, const char* path);
int glueGetFileSystemErrno(gluecontext* ctx);
int glueSetFileSystemErrno(gluecontext* ctx, int error);

#ifdef __cplusplus
}
#endif
