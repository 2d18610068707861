#pragma once

// Bus access of the sensor framework: drivers and the application processor
// reach I2C, I3C and SPI devices by bus name ("vek_i2c_12") and a device
// configuration.
//
// - Managers (VudI2cMgr, VudSpiMgr; static) hold a list of controllers
//   (newest first), a statistics table and a request server. OpenBus asks
//   each controller in turn under the manager's mutex, so no two openers
//   create the same bus at once.
// - Controllers own the buses whose names they recognise; a bus is created
//   on its first successful open and stays listed until the controller's
//   Deinit. Lock order: manager mutex, then the controller's bus-list mutex.
// - Buses are reference counted and carry one statistics row each (the row
//   name is the bus name cut to 15 characters). Dropping the last reference
//   removes the row.
// - Clients belong to whoever opened them and are released with Close and
//   delete (VudI2cClientPtr / VudSpiClientPtr do both). Transfers take no
//   framework lock: the board's initiator serialises its peripheral; the
//   counters are atomic.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

class VudRegistryNode;

inline constexpr size_t kVudBusNameSize = 32;      // 31 characters and a NUL
inline constexpr size_t kVudBusStatNameSize = 16;  // 15 characters and a NUL

// One I2C or I3C device. The three I3C fields matter only for I3C devices;
// an I2C client keeps only the first two.
struct VudI2cConfig {
  uint32_t bus_freq_hz = 0;                   // I2C rate (an I3C device's open-drain rate)
  uint32_t bus_addr = 0;                      // 7-bit address (an I3C device's dynamic address)
  uint16_t i3c_mrl = 0;                       // maximum read length in bytes
  uint32_t i3c_freq_hz = 0;                   // push-pull rate
  uint32_t i3c_push_pull_duty_cycle_pct = 0;  // 1-100
};

// One SPI device.
struct VudSpiConfig {
  uint8_t spi_mode = 0;           // SPI mode plus one: 1-4; 0 is invalid
  int32_t bus_freq_hz = 0;        // at least 1
  int32_t spi_word_size = 0;      // 8, 16 or 32
  int32_t cs_gpio = -1;           // -1: automatic chip select
  int32_t cs_clock_delay_us = 0;  // 0-1000
};

// Columns of "i2c_bus_stat" and "spi_bus_stat".
struct VudI2cBusStat {
  char name[kVudBusStatNameSize];
  std::atomic<uint64_t> transfer_count;      // successful transfers and CCC transfers
  std::atomic<uint64_t> tx_count;            // bytes written
  std::atomic<uint64_t> rx_count;            // bytes read
  std::atomic<uint64_t> ccc_count;           // successful CCC transfers
  std::atomic<uint64_t> transfer_err_count;  // failed transfers of both kinds
};
struct VudSpiBusStat {
  char name[kVudBusStatNameSize];
  std::atomic<uint64_t> transfer_count;
  std::atomic<uint64_t> byte_count;  // bytes clocked
  std::atomic<uint64_t> transfer_err_count;
};

template <typename Traits>
class VudBusController;

// What both kinds of bus share: the name, the controller's list links and
// the statistics row.
template <typename Stat>
class VudBus : public VudRefCounted {
 public:
  // Copies `name` (cut to 31 characters) and adds the statistics row. A
  // failure runs Deinit and is returned.
  virtual VudErr Init(const char* name);
  // Removes the statistics row if present; runs again at the last release.
  void Deinit() override;

  const char* name() const { return name_; }
  Stat& stat() { return stat_; }

 protected:
  // The manager's table for this kind of bus, or null.
  virtual VudStatTable* StatTable() = 0;

 private:
  template <typename Traits>
  friend class VudBusController;

  char name_[kVudBusNameSize] = {};
  VudBus* prev_ = nullptr;
  VudBus* next_ = nullptr;
  uint8_t in_list_ = 0;
  refcount::reffed_ptr<VudStatRow> stat_row_;
  Stat stat_{};
};

class VudI2cBus : public VudBus<VudI2cBusStat> {
 public:
  // Also marks the bus I3C when its name contains "i3c".
  VudErr Init(const char* name) override;
  bool is_i3c() const { return is_i3c_ != 0; }

 protected:
  VudStatTable* StatTable() override;

 private:
  uint8_t is_i3c_ = 0;
};

class VudSpiBus : public VudBus<VudSpiBusStat> {
 protected:
  VudStatTable* StatTable() override;
};

class VudI2cClient : public VudBase {
 public:
  VudI2cClient(VudI2cBus* bus, const VudI2cConfig& config);
  virtual ~VudI2cClient() = default;
  VudI2cClient(const VudI2cClient&) = delete;
  VudI2cClient& operator=(const VudI2cClient&) = delete;

  virtual void Close() {}

  // Writes `tx` then reads `rx` in one combined transfer (either may be
  // empty) and counts it on the bus.
  VudErr Transfer(const uint8_t* tx, uint32_t tx_len, uint8_t* rx, uint32_t rx_len,
                  uint64_t timeout_ns);
  // Sends an I3C common command code, writing `len` bytes of `data` or
  // reading them into it.
  VudErr TransferCcc(uint8_t ccc, bool is_write, uint8_t* data, uint32_t len, uint64_t timeout_ns);

  VudI2cBus* bus() const { return bus_.get(); }
  uint32_t bus_freq_hz() const { return bus_freq_hz_; }
  uint32_t bus_addr() const { return bus_addr_; }

 protected:
  virtual VudErr TransferDerived(const uint8_t* tx, uint32_t tx_len, uint8_t* rx, uint32_t rx_len,
                                 uint64_t timeout_ns) = 0;
  // Without CCC support: kErrNotSupported.
  virtual VudErr TransferCccDerived(uint8_t ccc, bool is_write, uint8_t* data, uint32_t len,
                                    uint64_t timeout_ns);

 private:
  refcount::reffed_ptr<VudI2cBus> bus_;
  uint32_t bus_freq_hz_;
  uint32_t bus_addr_;
};

class VudSpiClient : public VudBase {
 public:
  VudSpiClient(VudSpiBus* bus, const VudSpiConfig& config);
  virtual ~VudSpiClient() = default;
  VudSpiClient(const VudSpiClient&) = delete;
  VudSpiClient& operator=(const VudSpiClient&) = delete;

  virtual void Close() {}

  // Full-duplex transfer of `len` bytes, counted on the bus.
  VudErr Transfer(const uint8_t* tx, uint8_t* rx, uint32_t len, uint64_t timeout_ns);

  VudSpiBus* bus() const { return bus_.get(); }
  const VudSpiConfig& config() const { return config_; }

 protected:
  virtual VudErr TransferDerived(const uint8_t* tx, uint8_t* rx, uint32_t len,
                                 uint64_t timeout_ns) = 0;

 private:
  refcount::reffed_ptr<VudSpiBus> bus_;
  VudSpiConfig config_;
};

// Releases a client as its owner must: Close, then delete.
struct VudBusClientRelease {
  template <typename Client>
  void operator()(Client* client) const {
    if (client == nullptr) return;
    client->Close();
    delete client;
  }
};
using VudI2cClientPtr = std::unique_ptr<VudI2cClient, VudBusClientRelease>;
using VudSpiClientPtr = std::unique_ptr<VudSpiClient, VudBusClientRelease>;

struct VudI2cBusTraits {
  using Bus = VudI2cBus;
  using Client = VudI2cClient;
  using Config = VudI2cConfig;
  static constexpr const char* kKind = "I2C";
};
struct VudSpiBusTraits {
  using Bus = VudSpiBus;
  using Client = VudSpiClient;
  using Config = VudSpiConfig;
  static constexpr const char* kKind = "SPI";
};

template <typename Traits>
class VudBusMgrCore;

// A controller: owns the buses whose names it recognises. The list and
// lookup operations are shared by both kinds; a board binding supplies
// CreateBus and CreateClient.
template <typename Traits>
class VudBusController : public VudBase {
 public:
  using Bus = typename Traits::Bus;
  using Client = typename Traits::Client;
  using Config = typename Traits::Config;

  VudBusController() = default;
  virtual ~VudBusController() = default;
  VudBusController(const VudBusController&) = delete;
  VudBusController& operator=(const VudBusController&) = delete;

  // Creates the bus-list mutex; a failure runs Deinit.
  virtual VudErr Init();
  // Removes and deinitialises every bus, then destroys the mutex.
  virtual void Deinit();
  // kErrNotFound for a name the controller does not know.
  virtual VudErr CreateBus(const char* name, refcount::reffed_ptr<Bus>* out) = 0;
  virtual VudErr CreateClient(Bus* bus, const Config& config, Client** out) = 0;

  VudErr AddBus(Bus* bus);
  void RemoveBus(Bus* bus);
  // kErrNotFound when no bus has exactly this name.
  VudErr FindBus(const char* name, refcount::reffed_ptr<Bus>* out);
  // Finds or creates the bus and a client on it; a new bus is listed only
  // once its first client exists.
  VudErr OpenBus(const char* name, const Config& config, Client** out);

 private:
  friend class VudBusMgrCore<Traits>;

  VudBusController* prev_ = nullptr;
  VudBusController* next_ = nullptr;
  uint8_t in_list_ = 0;
  VudMutex* bus_mutex_ = nullptr;
  Bus* buses_ = nullptr;
};

extern template class VudBus<VudI2cBusStat>;
extern template class VudBus<VudSpiBusStat>;
extern template class VudBusController<VudI2cBusTraits>;
extern template class VudBusController<VudSpiBusTraits>;
using VudI2cController = VudBusController<VudI2cBusTraits>;
using VudSpiController = VudBusController<VudSpiBusTraits>;

class VudI2cServer;
class VudSpiServer;

class VudI2cMgr {
 public:
  // Creates the controller-list mutex, adds the "I2C bus" server and the
  // "i2c_bus_stat" table; a failure runs Deinit.
  static VudErr Init();
  // Safe after a partial Init.
  static void Deinit();

  static VudErr AddController(VudI2cController* controller);
  static void RemoveController(VudI2cController* controller);
  // On success the caller owns *out.
  static VudErr OpenBus(const char* name, const VudI2cConfig& config, VudI2cClient** out);

  static VudStatTable* stat_table();
};

class VudSpiMgr {
 public:
  static VudErr Init();
  static void Deinit();

  static VudErr AddController(VudSpiController* controller);
  static void RemoveController(VudSpiController* controller);
  // Validates the configuration first (kErrInvalidValue without asking any
  // controller); kErrNotFound when no controller knows the bus.
  static VudErr OpenBus(const char* name, const VudSpiConfig& config, VudSpiClient** out);
  // Reads a device's SPI configuration from its registry node; *out is
  // written only on success.
  static VudErr GetConfig(VudRegistryNode* node, VudSpiConfig* out);

  static VudStatTable* stat_table();
};

}  // namespace vud
