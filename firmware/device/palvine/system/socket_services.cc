/*
 * Builds the socket manager service, a test client on top of it and the CHRE routing into it. The
 * service, its backend and the client are function-local statics, constructed on first use. The
 * client and the routing both go through GetSocketManagerService, so they share one service and
 * one backend.
 */
#include "vek/device/palvine/socket_services.h"

#include <array>
#include <cstddef>

#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/socket_manager/chre_socket_routing.h"

#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

constexpr size_t kTestClientAreaBytes = 1024;
alignas(std::max_align_t)
    VEK_PSRAM_BSS std::array<std::byte, kTestClientAreaBytes> test_client_data_area;
alignas(std::max_align_t)
    VEK_PSRAM_BSS std::array<std::byte, kTestClientAreaBytes> test_client_metadata_area;

}  // namespace

mf_services::socket_manager::Service& GetSocketManagerService() {
  static mf_services::socket_manager::ChreSocketBackend backend;
  static mf_services::socket_manager::Service service(backend);
  return service;
}

mf_services::socket_manager::TestClient& GetSocketManagerTestClient() {
  static pw::allocator::FirstFitAllocator metadata_blocks(test_client_metadata_area);
  // FirstFitAllocator does no locking of its own, so this wrapper is what serialises metadata
  // allocations made from different threads. pw::sync::Mutex cannot be used in an interrupt, so
  // neither can this allocator.
  static pw::allocator::SynchronizedAllocator<pw::sync::Mutex> metadata(metadata_blocks);
  static pw::multibuf::SimpleAllocator allocator(test_client_data_area, metadata);
  static mf_services::socket_manager::TestClient client(allocator, GetSocketManagerService());
  return client;
}

void StartSocketRouting() {
  mf_services::socket_manager::InstallChreSocketRouting(GetSocketManagerService());
}

}  // namespace vek::device::palvine::system
