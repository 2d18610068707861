#pragma once

// The style cache of a view: an index of its `style` rules by the last class
// or id of their subject compound, or by the subject's element type, so that
// styling an element looks only at rules that can match it. Buckets hold
// rule offsets in nodes of seven; nodes come from 8000-byte blocks of 222.
// The cache follows every shift of the element buffer.

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kStyleCacheClassBuckets = 64,
  kStyleCacheIdBuckets = 64,
  kStyleCacheTypeBuckets = 50,
  kStyleCacheNodeEntries = 7,
  kStyleCacheBlockNodes = 222,
  kStyleCacheBlockSize = 8000,
};
// The end of a bucket.
#define SVGML_STYLE_CACHE_END 0x80000000u

typedef struct svgml_style_cache_node svgml_style_cache_node;
struct svgml_style_cache_node {
  svgml_style_cache_node* next;
  uint32_t offsets[kStyleCacheNodeEntries];  // 0: a removed entry
  uint32_t count;
};

typedef struct svgml_style_cache_block svgml_style_cache_block;
struct svgml_style_cache_block {
  svgml_style_cache_block* next;
  svgml_style_cache_node nodes[kStyleCacheBlockNodes];
};

typedef struct svgml_style_cache {
  svgml_style_cache_block* blocks;
  svgml_style_cache_node* free_list;
  svgml_style_cache_node* classes[kStyleCacheClassBuckets];
  svgml_style_cache_node* ids[kStyleCacheIdBuckets];
  svgml_style_cache_node* types[kStyleCacheTypeBuckets];
  uint32_t highest;
} svgml_style_cache;

typedef struct svgml_style_cache_iterator {
  svgml_style_cache_node* node;
  uint32_t index;
  uint32_t reserved;
} svgml_style_cache_iterator;

svgml_style_cache* style_cache_create(gluecontext* ctx);
int style_cache_add(svgml* view, const svgelement* style);
int add_to_bucket(gluecontext* ctx, svgml_style_cache* cache, svgml_style_cache_node** buckets, int count, int index,
                  uint32_t offset);
int style_cache_get_by_class(svgml* view, svgml_style_cache_iterator* out, const char* name, int length);
int style_cache_get_by_id(svgml* view, svgml_style_cache_iterator* out, const char* name, int length);
int style_cache_get_by_type(svgml* view, svgml_style_cache_iterator* out, uint32_t type);
int init_iterator(svgml_style_cache_iterator* iterator, svgml_style_cache_node** buckets, int count, int index);
uint32_t style_cache_next(svgml_style_cache_iterator* iterator);
int style_cache_reset(svgml* view);
int style_cache_delete(svgml* view);
int style_cache_adjust_offsets(svgml* view, uint32_t start, uint32_t end, int32_t delta);
int adjust_entry_list_offsets(gluecontext* ctx, svgml_style_cache* cache, svgml_style_cache_node** buckets, int count,
                              uint32_t start, uint32_t end, int32_t delta);
// A rule record that moved whole (a record grown in front of itself) keeps
// its entries.
int style_cache_move_entry(svgml* view, uint32_t from, uint32_t to);
int style_cache_dump(svgml* view);
int dump_entry_list(svgml_style_cache_node** buckets, int count);
int style_cache_validate_offsets(svgml* view);

#ifdef __cplusplus
}
#endif
