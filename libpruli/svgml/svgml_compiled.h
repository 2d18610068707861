#pragma once

// Compiled markup files: a view's element records, its interned names and
// its script bytecode written out after a parse, so that the next read of
// the same markup needs no parse. Little-endian throughout:
//
//   0    tag 0x10000220
//   4    magic "gui\0"
//   8    markup schema version of the writing engine
//   12   names size (ROM + RAM part of the name buffer, rounded up to even)
//   16   elements size (end offset - first element offset)
//   20   next element number
//   24   body end: 544 + (names + elements, unrounded) rounded up to 4
//   28   bytecode size (0 without bytecode)
//   32   512 reserved bytes: the markup path the file was made from
//        (500 bytes, NUL-terminated, zero-filled), at 532 that markup's
//        change time in ms (64-bit) and at 540 its size when compiled
//   544  element records, then the name entries, zero bytes to the body end,
//        then the bytecode block (its word at 32 is 0x10000028) padded to 4.
//
// A file with another tag, magic or schema version, or a header that cannot
// describe a view (next element number 3 or less, elements size 24 or
// less), counts as absent: the markup is parsed instead.

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "vfs/vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kSvgmlCompiledHeaderSize = 544,
  kSvgmlCompiledHeaderVersion = 0x10000220,
  kSvgmlCompiledMagic = 0x00697567,
  kSvgmlBytecodeVersion = 0x10000028,
};

// Receives the file's bytes in order: 0 to go on, 11 to stop writing.
typedef int (*svgml_pipe_writer)(gluecontext* ctx, void* stream, const void* bytes, int length);

uint32_t get_svgml_cache_header_version(void);
// Whether the 544 header bytes describe a file this engine can use.
int is_svgml_cache_header_accepted(gluecontext* ctx, const uint8_t* header);
// Writes the view at the file's position; 0 or 22.
int write_svgml_buffer_to_file(svgml* view, vfs_file* file);
// The same through a callback; 0, 11 when the callback stopped it, or 22.
int write_svgml_buffer_to_pipe(svgml* view, void* stream, svgml_pipe_writer writer);
// Reads a compiled file into a view without buffer: 0, 2 for a file that is
// missing, short or foreign, or 22/12 for a body that cannot be used (what
// was read is freed again).
int read_svgml_buffer_from_file(svgml* view, vfs_file* file);
// Uses a compiled file of `size` bytes that lies in memory (header first),
// whose header was accepted: read-only views use its records and names in
// place (the memory must outlive the view's buffer), others copy the records
// into blocks. 0, 12 or 22 (a body that does not fit the size or cannot be
// split into blocks).
int read_svgml_buffer_from_mapped_memory(svgml* view, const uint8_t* header, uint32_t size);

// The body of an accepted header (just read from `file`), copied through
// the stream into blocks; 0, 12 or 22 (what was read is freed again).
int read_svgml_buffer(svgml* view, const uint8_t* header, vfs_file* file);
// A compiled file that a cache record holds in memory (a ROM file): used in
// place; 0, or 22 ("Cache file header mismatch" for a foreign header).
int read_svgml_buffer_from_rom_file(svgml* view, const void* cache_item);
// Overwrites the view's element bytes block by block; 0, 7 when the blocks
// cannot hold them, 22.
int read_invalid_svgml_buffer_from_data(svgml* view, int count, const uint8_t* bytes);

// Whether the header was written from the view's markup as it is now (its
// change time and size then are recorded in the header).
int is_svgml_compiled_file_current(svgml* view, const uint8_t* header);
// The view's compiled file on disk, mapped (or, without mapping, read
// through the stream): 0, 2 when there is none, when it is older than the
// markup, foreign, or made from another markup path (the reserved header
// area names the markup), or the reader's code. A file that fails with 22
// is removed and answers 2, so that the markup is parsed. A read is told to
// the host.
int load_disk_cache_file(svgml* view, const char* compiled_path);
// Writes the view's compiled file; 0 or the path's code. A file that cannot
// be opened is skipped.
int write_disk_cache_file(svgml* view);
// Writes the view's compiled file at `path` through a temporary name that
// is renamed when the file is complete; 0, 2 when it cannot be created, or
// the failure (the temporary file is removed).
int write_svgml_compiled_file(svgml* view, const char* path);
// The view's compiled path into a 512-byte buffer.
int make_svgml_compiled_path(svgml* view, char* out, int size);

#ifdef __cplusplus
}
#endif
