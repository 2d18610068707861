// Writes a block allocator's state to the log, either block by block in packed lines or as counts
// and largest sizes. Both functions visit the blocks through WalkBlocks and log an error instead
// of results when the walk fails. The dump feeds a line builder that logs a line once the next
// pair would overflow it, and needs a final flush for the last one.
#define PW_LOG_MODULE_NAME "MEMORY"

#include "base/memory/heap_dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pw_log/log.h"

namespace vek::memory {
namespace {

constexpr const char kPrefix[] = "  ";

// Packs "|address|size" pairs into lines of at most kDumpLineLength
// characters.
class CompactLines {
 public:
  void Add(uint32_t address, uint32_t size) {
    // Two 32-bit values in hex take at most 8 digits each, so a piece needs 18 characters and the
    // terminator.
    char piece[24];
    const int n = std::snprintf(piece, sizeof(piece), "|%x|%x", static_cast<unsigned>(address),
                                static_cast<unsigned>(size));
    if (length_ == 0) {
      Started(std::snprintf(line_, sizeof(line_), "%sS%x|%x", kPrefix,
                            static_cast<unsigned>(address), static_cast<unsigned>(size)));
      return;
    }
    // A line of exactly kDumpLineLength characters still passes, and the buffer has one more byte
    // for its terminator. The pair that does not fit opens the next line, so no pair is split.
    if (length_ + static_cast<size_t>(n) > kDumpLineLength) {
      Flush();
      Started(std::snprintf(line_, sizeof(line_), "%s|%x|%x", kPrefix,
                            static_cast<unsigned>(address), static_cast<unsigned>(size)));
      return;
    }
    // Copies the terminator as well, which keeps the line a valid string for Flush at any point.
    std::memcpy(line_ + length_, piece, static_cast<size_t>(n) + 1);
    length_ += static_cast<size_t>(n);
  }

  void Flush() {
    if (length_ != 0) PW_LOG_INFO("%s", line_);
    length_ = 0;
  }

 private:
  // A failed snprintf returns a negative number; it counts as an empty line rather than becoming a
  // huge length.
  void Started(int n) { length_ = n < 0 ? 0 : static_cast<size_t>(n); }

  char line_[kDumpLineLength + 1] = {};
  size_t length_ = 0;
};

}  // namespace

void DumpHeapBlocks(const pw::allocator::BlockAllocator& allocator) {
  // Walk first, so that nothing is logged from a damaged list.
  const pw::Status status = allocator.WalkBlocks([](const pw::allocator::BlockInfo&) {});
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to dump heap blocks: (%d)):", static_cast<int>(status.code()));
    return;
  }
  CompactLines lines;
  allocator
      .WalkBlocks([&lines](const pw::allocator::BlockInfo& block) {
        const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block.address));
        // Bit 0 carries the use flag, so a used block with an outer size of 0x50 is logged as 51.
        lines.Add(address, static_cast<uint32_t>(block.outer_size) | (block.used ? 1u : 0u));
      })
      .IgnoreError();  // walked cleanly just before
  lines.Flush();
}

void LogBlockStats(const pw::allocator::BlockAllocator& allocator) {
  size_t num_allocated = 0;
  size_t largest_alloc = 0;
  size_t num_free = 0;
  size_t largest_free = 0;
  const pw::Status status = allocator.WalkBlocks([&](const pw::allocator::BlockInfo& block) {
    // The references pick the pair of totals for this kind of block, so one walk serves both. A
    // kind with no blocks keeps 0 as its largest.
    size_t& count = block.used ? num_allocated : num_free;
    size_t& largest = block.used ? largest_alloc : largest_free;
    ++count;
    if (block.inner_size > largest) largest = block.inner_size;
  });
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to dump heap blocks: (%d)):", static_cast<int>(status.code()));
    return;
  }
  PW_LOG_INFO("  Num Allocated: %zu Largest Alloc: %zu Num Free: %zu Largest Free: %zu",
              num_allocated, largest_alloc, num_free, largest_free);
}

}  // namespace vek::memory
