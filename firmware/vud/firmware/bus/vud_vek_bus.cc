/*
 * Connects the generic I2C and SPI bus layers to Pigweed drivers. Each manager's Init creates one
 * controller from a board table and registers it; the controller then turns a bus name into a
 * table lookup, a bus object around the driver found there, and clients on that bus. A client's
 * TransferDerived fetches the driver back from its bus and runs the transfer on it, translating
 * the Pigweed status into a VudErr. The I2C and SPI halves follow the same steps but share no
 * state.
 */
#include "vud/vud_vek_bus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_assert/check.h"
#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"

namespace vud {
namespace {

// The bus number of a name of the form `pattern` ("vek_i2c_%u"), or false.
bool ParseBusNumber(const char* name, const char* pattern, unsigned* number) {
  // The result counts converted fields, so 1 means the fixed text matched and a number followed.
  // "vek_i2c_3" gives 3, while "vek_spi_3" against the I2C pattern stops at the "s" and gives 0.
  return std::sscanf(name, pattern, number) == 1;
}

// Each controller pointer is null until its manager's Init and again after Deinit, which relies on
// this to do nothing when there is no controller.
VudVekI2cController* g_i2c_controller = nullptr;
VudVekSpiController* g_spi_controller = nullptr;

}  // namespace

VudErr VudVekI2cClient::TransferDerived(const uint8_t* tx, uint32_t tx_len, uint8_t* rx,
                                        uint32_t rx_len, uint64_t timeout_ns) {
  (void)timeout_ns;
  // The cast is unchecked: it relies on the bus being a VudVekI2cBus, the type CreateBus below
  // makes.
  auto* initiator = static_cast<VudVekI2cBus*>(bus())->initiator();
  // The wait is bounded by kTimeoutMs; the caller's timeout_ns has no effect on it.
  const pw::Status status = initiator->WriteReadFor(
      pw::i2c::Address::SevenBit(static_cast<uint16_t>(bus_addr())),
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(tx), tx_len),
      pw::ByteSpan(reinterpret_cast<std::byte*>(rx), rx_len),
      pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(kTimeoutMs)));
  return PwStatusToVudErr(status);
}

VudErr VudVekSpiClient::TransferDerived(const uint8_t* tx, uint8_t* rx, uint32_t len,
                                        uint64_t timeout_ns) {
  (void)timeout_ns;
  auto* device = static_cast<VudVekSpiDevice*>(bus())->device();
  const pw::Status status =
      device->WriteRead(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(tx), len),
                        pw::ByteSpan(reinterpret_cast<std::byte*>(rx), len));
  return PwStatusToVudErr(status);
}

VudErr VudVekI2cController::CreateBus(const char* name, refcount::reffed_ptr<VudI2cBus>* out) {
  unsigned number = 0;
  if (!ParseBusNumber(name, "vek_i2c_%u", &number)) return kErrNoMem;
  const pw::span<const VudVekI2cInitiatorEntry> initiators = initiators_;
  // Entries are matched by their number, not by position: with entries 0 and 2, "vek_i2c_2" finds
  // the second one and "vek_i2c_1" finds none.
  const auto it = std::find_if(initiators.begin(), initiators.end(),
                               [number](const auto& e) { return e.first == number; });
  // The name may come from the application processor: a bus this board
  // does not have is refused as a name off the pattern is.
  if (it == initiators.end()) {
    PW_LOG_ERROR("No bus %s on this board.", name);
    return kErrNoMem;
  }
  // A null driver is a mistake in the board's own table, not bad input from a caller, so it stops
  // the firmware and is not returned as an error.
  PW_CHECK(it->second != nullptr);
  auto* bus = new (kVudHeapMain) VudVekI2cBus(it->second);
  if (bus == nullptr) {
    PW_LOG_ERROR("Failed to create an I2C bus object.");
    return kErrNoMem;
  }
  // Adopts the reference the new object starts with, without adding another. If Init then fails,
  // leaving the function drops it, and *out has not been touched.
  refcount::reffed_ptr<VudI2cBus> held(bus, refcount::kAdoptRef);
  const VudErr err = held->Init(name);
  if (err != kErrNone) return err;
  *out = static_cast<refcount::reffed_ptr<VudI2cBus>&&>(held);
  return kErrNone;
}

VudErr VudVekI2cController::CreateClient(VudI2cBus* bus, const VudI2cConfig& config,
                                         VudI2cClient** out) {
  // The client is handed out as a raw pointer, and *out is written only on success.
  auto* client = new (kVudHeapMain) VudVekI2cClient(bus, config);
  if (client == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD VEK I2C client.");
    return kErrNoMem;
  }
  *out = client;
  return kErrNone;
}

VudErr VudVekSpiController::CreateBus(const char* name, refcount::reffed_ptr<VudSpiBus>* out) {
  unsigned number = 0;
  // A malformed name and a number missing from the table both give kErrNotFound, so callers see
  // one result for "no such bus".
  if (!ParseBusNumber(name, "vek_spi_%u", &number)) return kErrNotFound;
  const pw::span<const VudVekSpiDeviceEntry> devices = devices_;
  const auto it = std::find_if(devices.begin(), devices.end(),
                               [number](const auto& e) { return e.first == number; });
  // The name may come from the application processor: a bus this board
  // does not have is refused as a name off the pattern is.
  if (it == devices.end()) {
    PW_LOG_ERROR("No bus %s on this board.", name);
    return kErrNotFound;
  }
  PW_CHECK(it->second != nullptr);
  auto* bus = new (kVudHeapMain) VudVekSpiDevice(it->second);
  if (bus == nullptr) {
    PW_LOG_ERROR("Failed to create a SPI bus object.");
    return kErrNoMem;
  }
  // As for I2C, held owns the only reference until it is moved to *out, so a failed Init does not
  // leak the bus.
  refcount::reffed_ptr<VudSpiBus> held(bus, refcount::kAdoptRef);
  const VudErr err = held->Init(name);
  if (err != kErrNone) return err;
  *out = static_cast<refcount::reffed_ptr<VudSpiBus>&&>(held);
  return kErrNone;
}

VudErr VudVekSpiController::CreateClient(VudSpiBus* bus, const VudSpiConfig& config,
                                         VudSpiClient** out) {
  auto* client = new (kVudHeapMain) VudVekSpiClient(bus, config);
  if (client == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD VEK SPI client.");
    return kErrNoMem;
  }
  *out = client;
  return kErrNone;
}

VudErr VudVekI2cControllerMgr::Init(pw::span<const VudVekI2cInitiatorEntry> initiators) {
  PW_LOG_INFO("Initializing VUD VEK I2C controller services.");
  g_i2c_controller = new (kVudHeapMain) VudVekI2cController(initiators);
  if (g_i2c_controller == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD VEK I2C controller object.");
    Deinit();
    return kErrNoMem;
  }
  // The controller is initialised before it is added, so the manager never gets one that is not
  // ready. A failure in either step goes through Deinit, which leaves the global null again.
  VudErr err = g_i2c_controller->Init();
  if (err == kErrNone) err = VudI2cMgr::AddController(g_i2c_controller);
  if (err != kErrNone) Deinit();
  return err;
}

void VudVekI2cControllerMgr::Deinit() {
  PW_LOG_INFO("Deinitializing VUD VEK I2C controller services.");
  if (g_i2c_controller == nullptr) return;
  // Removed from the manager before it is shut down and deleted, so the manager is not left with a
  // pointer to a dead object. This is also reached when Init failed before the controller was
  // added.
  VudI2cMgr::RemoveController(g_i2c_controller);
  g_i2c_controller->Deinit();
  delete g_i2c_controller;
  g_i2c_controller = nullptr;
}

VudErr VudVekSpiControllerMgr::Init(pw::span<const VudVekSpiDeviceEntry> devices) {
  PW_LOG_INFO("Initializing VUD VEK SPI controller services.");
  g_spi_controller = new (kVudHeapMain) VudVekSpiController(devices);
  if (g_spi_controller == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD VEK SPI controller object.");
    Deinit();
    return kErrNoMem;
  }
  VudErr err = g_spi_controller->Init();
  // Skipped if the controller's own Init failed, so that first error is the one returned.
  if (err == kErrNone) err = VudSpiMgr::AddController(g_spi_controller);
  if (err != kErrNone) Deinit();
  return err;
}

void VudVekSpiControllerMgr::Deinit() {
  PW_LOG_INFO("Deinitializing VUD VEK SPI controller services.");
  if (g_spi_controller == nullptr) return;
  VudSpiMgr::RemoveController(g_spi_controller);
  g_spi_controller->Deinit();
  delete g_spi_controller;
  // Makes a repeated Deinit return early and not delete the controller twice.
  g_spi_controller = nullptr;
}

}  // namespace vud
