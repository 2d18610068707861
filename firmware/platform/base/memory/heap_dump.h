#pragma once

// Logs the blocks of a block allocator (the firmware's region allocators).
// The caller keeps other users of the allocator out meanwhile (borrow it from
// its SynchronizedAllocator).

#include "pw_allocator/block_allocator.h"

namespace vek::memory {

// Logs every block as address and size in hex, packed into lines of at most
// kDumpLineLength characters: the first line is "  S<address>|<size>", each
// further block adds "|<address>|<size>", and a full line is logged and
// followed by one starting "  |<address>|<size>". The address is the block's
// header (its low 32 bits on a 64-bit host); the size is its outer size, with
// bit 0 set for a block in use. A damaged block list logs
// "Failed to dump heap blocks: (<status>)):" instead.
void DumpHeapBlocks(const pw::allocator::BlockAllocator& allocator);

// "  Num Allocated: <n> Largest Alloc: <bytes> Num Free: <n> Largest Free:
// <bytes>" (usable bytes).
void LogBlockStats(const pw::allocator::BlockAllocator& allocator);

inline constexpr size_t kDumpLineLength = 140;

}  // namespace vek::memory
