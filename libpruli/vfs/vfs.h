#pragma once

// The engine's virtual file system. Paths may carry the mount prefix
// "disk://"; every operation goes through a file system descriptor. This
// build carries the disk file system (vfs_gluefs) over the host file layer.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vfs_file vfs_file;
typedef struct vfs_filesystem vfs_filesystem;

// One open file or mapping (allocation kind 18).
struct vfs_file {
  gluecontext* ctx;
  void* native;  // the host file, the data of a mapping, or a ROM volume
  int size;      // size of a mapping
  uintptr_t reserved;
  const vfs_filesystem* filesystem;
};

// A file system: its operations and the directory an empty path means.
struct vfs_filesystem {
  int (*open)(vfs_file* file, const char* path, const char* mode, int size);
  int (*close)(vfs_file* file);
  int (*read)(vfs_file* file, void* buffer, int size, int count);
  int (*write)(vfs_file* file, const void* data, int size, int count);
  int (*seek)(vfs_file* file, long offset, int whence);
  long (*tell)(vfs_file* file);
  long (*size)(vfs_file* file);
  int (*unlink)(gluecontext* ctx, const char* path);
  int (*map)(vfs_file* file, const char* path);
  int (*unmap)(vfs_file* file);
  int (*update_modified_time)(gluecontext* ctx, const char* path);
  int (*get_change_time)(gluecontext* ctx, const char* path, int64_t* out_ms);
  long (*get_free_space)(gluecontext* ctx, const char* path);
  const char* default_directory;
};

// File system masks: 0 any (a leading "disk://" is removed); otherwise the
// disk file system answers to bits 0 and 3.
enum {
  kVfsMaskAny = 0,
  kVfsMaskDisk = 0x1,
  kVfsMaskDiskAlias = 0x8,
};

extern const vfs_filesystem vfs_gluefs;

// Disk file system operations.
int open_gluefs_file(vfs_file* file, const char* path, const char* mode, int size);
int close_gluefs_file(vfs_file* file);
int read_gluefs_file(vfs_file* file, void* buffer, int size, int count);
int write_gluefs_file(vfs_file* file, const void* data, int size, int count);
int seek_gluefs_file(vfs_file* file, long offset, int whence);
long tell_gluefs_file(vfs_file* file);
long sizeof_gluefs_file(vfs_file* file);
int unlink_gluefs_file(gluecontext* ctx, const char* path);
int map_gluefs_file(vfs_file* file, const char* path);
int unmap_gluefs_file(vfs_file* file);
int update_gluefs_file_modified_time(gluecontext* ctx, const char* path);
int get_gluefs_file_change_time(gluecontext* ctx, const char* path, int64_t* out_ms);
long get_gluefs_free_space(gluecontext* ctx, const char* path);

// The API.
vfs_file* open_vfs_file(gluecontext* ctx, const char* path, const char* mode, int mask);
vfs_file* create_vfs_file(gluecontext* ctx, const char* path, int size, int mask);
int close_vfs_file(vfs_file* file);
int read_vfs_file(void* buffer, int size, int count, vfs_file* file);
int write_vfs_file(const void* data, int size, int count, vfs_file* file);
int seek_vfs_file(vfs_file* file, long offset, int whence);
long tell_vfs_file(vfs_file* file);
long vfs_file_size(vfs_file* file);
int unlink_vfs_file(gluecontext* ctx, const char* path, int mask);
int update_vfs_file_modified_time(gluecontext* ctx, const char* path, int mask);
int get_vfs_file_change_time(gluecontext* ctx, const char* path, int mask, int64_t* out_ms);
long get_vfs_free_space(gluecontext* ctx, const char* path, int mask);
vfs_file* map_vfs_file(gluecontext* ctx, const void** out_data, int* out_size, const char* path, int mask);
int unmap_vfs_file(vfs_file* mapping);
// A whole file read into memory (null when it cannot be read or is empty);
// its size, and its release.
void* map_vfs_file_to_memory(gluecontext* ctx, const char* path, int mask);
int get_vfs_memory_mapping_size(gluecontext* ctx, const void* data);
int unmap_vfs_file_from_memory(gluecontext* ctx, void* data);
void* get_vfs_file_romfs_volume(vfs_file* file);
int get_vfs_mount_string(const char* path, const char** out_prefix, int* out_length);
int resolve_vfs_system_directory_path(gluecontext* ctx, int kind, const char** out_path);
int is_vfs_filepath_extension(const char* path, const char* extension);
int get_vfs_errno(gluecontext* ctx);
int set_vfs_errno(gluecontext* ctx, int error);

#ifdef __cplusplus
}
#endif
