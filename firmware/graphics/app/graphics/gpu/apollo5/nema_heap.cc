/*
 * Routes the GPU kit's memory calls to two process-wide allocators. nema_heap_malloc writes the
 * charged pool into the prefix and returns the address behind it; nema_heap_free steps back over
 * the prefix and reads that word to pick the allocator. nema_heap_init has to run before the first
 * allocation, which otherwise yields null.
 */
#include "vek/graphics/apollo5/nema_heap.h"

#include <atomic>

#include "hardware/ambiq/apollo5/dma_memory.h"

namespace vek::graphics::apollo5 {
namespace {

std::atomic<pw::Allocator*> g_general{nullptr};
std::atomic<pw::Allocator*> g_command_list{nullptr};

}  // namespace

void nema_heap_init(const NemaAllocators& allocators) {
  g_general.store(allocators.general);
  g_command_list.store(allocators.command_list);
  // Hooks go in after the stores, so a call through them already finds the allocators.
  nema_custom_heap_init(nema_heap_malloc, nema_heap_free, nema_heap_flush);
}

}  // namespace vek::graphics::apollo5

using vek::graphics::apollo5::kNemaBlockPrefix;

extern "C" {

void* nema_heap_malloc(int pool, uint32_t size) {
  if (size == 0) return nullptr;
  // For size 100: (100 + 32 + 31) / 32 = 5 blocks of 32, so 160 bytes.
  const size_t total = vek::graphics::apollo5::NemaBlockSize(size);
  // Aligning the block to the prefix length keeps the returned pointer 32-byte aligned too.
  const pw::allocator::Layout layout(total, kNemaBlockPrefix);
  pw::Allocator* general = vek::graphics::apollo5::g_general.load();
  pw::Allocator* command_list = vek::graphics::apollo5::g_command_list.load();
  void* block = nullptr;
  int charged = pool;
  if (pool == NEMA_MEM_POOL_CL && command_list != nullptr) block = command_list->Allocate(layout);
  if (block == nullptr) {
    if (general == nullptr) return nullptr;
    block = general->Allocate(layout);
    // A command list that did not fit its own allocator is charged to the
    // assets pool, so that it goes back to the general allocator.
    if (pool == NEMA_MEM_POOL_CL) charged = NEMA_MEM_POOL_ASSETS;
  }
  if (block == nullptr) return nullptr;
  *static_cast<int32_t*>(block) = charged;
  return static_cast<std::byte*>(block) + kNemaBlockPrefix;
}

void nema_heap_free(void* ptr) {
  if (ptr == nullptr) return;
  void* block = static_cast<std::byte*>(ptr) - kNemaBlockPrefix;
  const int32_t pool = *static_cast<int32_t*>(block);
  // The allocators are read again here, so they must still be the ones that served the block:
  // replacing them while blocks are live would misdirect the free.
  pw::Allocator* allocator = pool == NEMA_MEM_POOL_CL
                                 ? vek::graphics::apollo5::g_command_list.load()
                                 : vek::graphics::apollo5::g_general.load();
  if (allocator != nullptr) allocator->Deallocate(block);
}

void nema_heap_flush(nema_buffer_t* buffer) {
  // The size is signed; a negative one would become a huge span in the cast.
  if (buffer == nullptr || buffer->base_virt == nullptr || buffer->size <= 0) return;
  vek::hardware::ambiq::apollo5::DmaMemory(
      pw::span<std::byte>(static_cast<std::byte*>(buffer->base_virt),
                          static_cast<size_t>(buffer->size)),
      vek::hardware::ambiq::apollo5::DmaMemory::kToDevice)
      .SyncForDevice();
}

}  // extern "C"
