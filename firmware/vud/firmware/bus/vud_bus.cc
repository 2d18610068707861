/*
 * Turns a bus name into a client and counts the traffic on it. An open passes from the static
 * manager to the shared VudBusMgrCore, which asks its controllers one after another; the
 * controller finds or creates the bus and makes a client that holds a reference to it. Transfers
 * then bypass manager and controller: the client calls its derived transfer and updates the
 * counters inside the bus. The manager must be initialised before any bus, since a bus needs the
 * manager's statistics table for its row, and controllers have to be removed before the manager is
 * deinitialised.
 */
#include "vud/vud_bus.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

// Has to precede pw_log/log.h, which takes the module name from this macro.
#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_bus_servers.h"
#include "vud/vud_registry.h"
#include "vud/vud_server.h"

namespace vud {

// --- Buses ---

template <typename Stat>
VudErr VudBus<Stat>::Init(const char* name) {
  // Two cuts of the same name: lookups compare the 31-character one, the table shows the
  // 15-character one. "vek_i2c_sensor_a" (16 characters) is found under its full name but listed
  // as "vek_i2c_sensor_".
  std::snprintf(name_, sizeof(name_), "%s", name);
  std::snprintf(stat_.name, sizeof(stat_.name), "%s", name);
  VudStatTable* table = StatTable();
  // The table is null until the manager's Init has added it and again after its Deinit, so a bus
  // cannot come up outside that span.
  VudErr err = table != nullptr ? table->AddRow(&stat_, &stat_row_) : kErrInvalidState;
  if (err != kErrNone) Deinit();
  return err;
}

template <typename Stat>
void VudBus<Stat>::Deinit() {
  // Makes repeated calls harmless: the controller's Deinit runs this while clients may still hold
  // the bus, and the last release runs it again.
  if (!stat_row_) return;
  // The table is reached through the row, not through StatTable(), which answers null once the
  // manager has dropped its table.
  VudStatTable* table = stat_row_->table();
  if (table != nullptr) table->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
}

VudErr VudI2cBus::Init(const char* name) {
  // Looks at the caller's whole name, before the base class cuts it. The match is case-sensitive
  // and may be anywhere in the name.
  is_i3c_ = std::strstr(name, "i3c") != nullptr ? 1 : 0;
  return VudBus<VudI2cBusStat>::Init(name);
}

VudStatTable* VudI2cBus::StatTable() { return VudI2cMgr::stat_table(); }
VudStatTable* VudSpiBus::StatTable() { return VudSpiMgr::stat_table(); }

// The header declares these instantiations extern, so they must be emitted here or other users of
// the templates fail to link.
template class VudBus<VudI2cBusStat>;
template class VudBus<VudSpiBusStat>;

// --- Clients ---

VudI2cClient::VudI2cClient(VudI2cBus* bus, const VudI2cConfig& config)
    : bus_(bus, refcount::kAddRef), bus_freq_hz_(config.bus_freq_hz), bus_addr_(config.bus_addr) {}

VudErr VudI2cClient::TransferCccDerived(uint8_t ccc, bool is_write, uint8_t* data, uint32_t len,
                                        uint64_t timeout_ns) {
  (void)ccc;
  (void)is_write;
  (void)data;
  (void)len;
  (void)timeout_ns;
  return kErrNotSupported;
}

// The bus reference held by the client keeps the counters valid even after the controller has
// delisted the bus. A one-byte register write followed by a six-byte read adds 1 to
// transfer_count, 1 to tx_count and 6 to rx_count; a failure adds 1 to transfer_err_count and no
// bytes.
VudErr VudI2cClient::Transfer(const uint8_t* tx, uint32_t tx_len, uint8_t* rx, uint32_t rx_len,
                              uint64_t timeout_ns) {
  const VudErr err = TransferDerived(tx, tx_len, rx, rx_len, timeout_ns);
  VudI2cBusStat& stat = bus_->stat();
  if (err != kErrNone) {
    stat.transfer_err_count.fetch_add(1, std::memory_order_relaxed);
    return err;
  }
  // Relaxed order is enough because no other data depends on the counters; a reader may briefly
  // see the new transfer count with the old byte counts.
  stat.transfer_count.fetch_add(1, std::memory_order_relaxed);
  stat.tx_count.fetch_add(tx_len, std::memory_order_relaxed);
  stat.rx_count.fetch_add(rx_len, std::memory_order_relaxed);
  return err;
}

// A success raises both ccc_count and transfer_count, so plain transfers are the difference of the
// two. A client without CCC support fails here with kErrNotSupported, and that too counts as a
// transfer error.
VudErr VudI2cClient::TransferCcc(uint8_t ccc, bool is_write, uint8_t* data, uint32_t len,
                                 uint64_t timeout_ns) {
  const VudErr err = TransferCccDerived(ccc, is_write, data, len, timeout_ns);
  VudI2cBusStat& stat = bus_->stat();
  if (err != kErrNone) {
    stat.transfer_err_count.fetch_add(1, std::memory_order_relaxed);
    return err;
  }
  stat.ccc_count.fetch_add(1, std::memory_order_relaxed);
  stat.transfer_count.fetch_add(1, std::memory_order_relaxed);
  (is_write ? stat.tx_count : stat.rx_count).fetch_add(len, std::memory_order_relaxed);
  return err;
}

VudSpiClient::VudSpiClient(VudSpiBus* bus, const VudSpiConfig& config)
    : bus_(bus, refcount::kAddRef), config_(config) {}

VudErr VudSpiClient::Transfer(const uint8_t* tx, uint8_t* rx, uint32_t len, uint64_t timeout_ns) {
  const VudErr err = TransferDerived(tx, rx, len, timeout_ns);
  VudSpiBusStat& stat = bus_->stat();
  if (err != kErrNone) {
    stat.transfer_err_count.fetch_add(1, std::memory_order_relaxed);
    return err;
  }
  stat.transfer_count.fetch_add(1, std::memory_order_relaxed);
  // Full duplex clocks both directions at once, so `len` is added once, not twice.
  stat.byte_count.fetch_add(len, std::memory_order_relaxed);
  return err;
}

// --- Controllers ---

template <typename Traits>
VudErr VudBusController<Traits>::Init() {
  const VudErr err = VudMutex::Create(kVudHeapMain, &bus_mutex_);
  if (err != kErrNone) {
    if constexpr (std::is_same_v<Traits, VudI2cBusTraits>) {
      PW_LOG_ERROR("Failed to create I2C bus list mutex with error %d.", static_cast<int>(err));
    } else {
      PW_LOG_ERROR("Failed to create SPI bus list mutex with error %d.", static_cast<int>(err));
    }
    Deinit();
  }
  return err;
}

template <typename Traits>
void VudBusController<Traits>::Deinit() {
  // Without a mutex no bus can have been listed, so a failed Init skips the loop.
  if (bus_mutex_ != nullptr) {
    for (;;) {
      refcount::reffed_ptr<Bus> head;
      {
        VudLockGuard lock(bus_mutex_);
        // Takes a reference under the lock, then lets the lock go, because RemoveBus locks the
        // same mutex itself. The reference keeps the bus alive for the Deinit call after the list
        // has dropped its own.
        head.reset(static_cast<Bus*>(buses_));
      }
      if (!head) break;
      RemoveBus(head.get());
      head->Deinit();
    }
  }
  VudMutex::Destroy(&bus_mutex_);
}

// The bus must not be listed already; OpenBus ensures this by adding only buses it has just
// created. RemoveBus gives back the reference taken here.
template <typename Traits>
VudErr VudBusController<Traits>::AddBus(Bus* bus) {
  bus->AddRef();  // the list's reference
  VudLockGuard lock(bus_mutex_);
  bus->prev_ = nullptr;
  bus->next_ = buses_;
  if (buses_ != nullptr) buses_->prev_ = bus;
  buses_ = bus;
  bus->in_list_ = 1;
  return kErrNone;
}

template <typename Traits>
void VudBusController<Traits>::RemoveBus(Bus* bus) {
  bool removed = false;
  {
    VudLockGuard lock(bus_mutex_);
    // The flag lets a second removal pass without effect, so the list's reference is dropped
    // exactly once.
    if (bus->in_list_ != 0) {
      if (bus->prev_ != nullptr) bus->prev_->next_ = bus->next_;
      if (bus->next_ != nullptr) bus->next_->prev_ = bus->prev_;
      if (buses_ == bus) buses_ = static_cast<Bus*>(bus->next_);
      bus->prev_ = nullptr;
      bus->next_ = nullptr;
      bus->in_list_ = 0;
      removed = true;
    }
  }
  // Done outside the lock, as this may be the last reference and then runs the bus's own clean-up.
  if (removed) bus->Unref();
}

template <typename Traits>
VudErr VudBusController<Traits>::FindBus(const char* name, refcount::reffed_ptr<Bus>* out) {
  VudLockGuard lock(bus_mutex_);
  for (Bus* bus = buses_; bus != nullptr; bus = static_cast<Bus*>(bus->next_)) {
    // Whole names are compared: "vek_i2c_1" does not find "vek_i2c_12".
    if (std::strcmp(bus->name(), name) == 0) {
      // The reference is taken while the mutex is held, so a concurrent RemoveBus cannot free the
      // bus before the caller has it.
      out->reset(static_cast<Bus*>(bus));
      return kErrNone;
    }
  }
  return kErrNotFound;
}

// Finding, creating and listing are separate steps that each lock the list at most briefly. What
// stops two openers from both creating the bus is the manager's mutex, held by
// VudBusMgrCore::OpenBus around this call.
template <typename Traits>
VudErr VudBusController<Traits>::OpenBus(const char* name, const Config& config, Client** out) {
  refcount::reffed_ptr<Bus> bus;
  bool created = false;
  if (FindBus(name, &bus) != kErrNone) {
    const VudErr err = CreateBus(name, &bus);
    if (err != kErrNone) return err;
    created = true;
  }
  Client* client = nullptr;
  const VudErr err = CreateClient(bus.get(), config, &client);
  if (err != kErrNone) {
    // A client may have been made despite the error; it goes first, giving up its reference to the
    // bus.
    VudBusClientRelease()(client);
    return err;  // a bus created above goes with its last reference
  }
  if (created) (void)AddBus(bus.get());
  *out = client;
  return kErrNone;
}

template class VudBusController<VudI2cBusTraits>;
template class VudBusController<VudSpiBusTraits>;

// --- Managers ---

// The state and list operations of one manager.
template <typename Traits>
class VudBusMgrCore {
 public:
  using Controller = VudBusController<Traits>;
  using Client = typename Traits::Client;
  using Config = typename Traits::Config;

  VudMutex* mutex = nullptr;
  Controller* controllers = nullptr;
  refcount::reffed_ptr<VudServer> server;
  bool server_added = false;
  refcount::reffed_ptr<VudStatTable> table;

  // The list takes no ownership: the controller must stay alive until RemoveController. Adding at
  // the head means the newest controller is asked first.
  VudErr AddController(Controller* controller) {
    if (mutex == nullptr) return kErrInvalidState;
    VudLockGuard lock(mutex);
    controller->prev_ = nullptr;
    controller->next_ = controllers;
    if (controllers != nullptr) controllers->prev_ = controller;
    controllers = controller;
    controller->in_list_ = 1;
    return kErrNone;
  }

  void RemoveController(Controller* controller) {
    if (mutex == nullptr) return;
    // Waits for an OpenBus in progress, so once the controller is unlinked no open through this
    // manager is still using it.
    VudLockGuard lock(mutex);
    if (controller->in_list_ == 0) return;
    if (controller->prev_ != nullptr) controller->prev_->next_ = controller->next_;
    if (controller->next_ != nullptr) controller->next_->prev_ = controller->prev_;
    if (controllers == controller) controllers = controller->next_;
    controller->prev_ = nullptr;
    controller->next_ = nullptr;
    controller->in_list_ = 0;
  }

  // kErrNotFound when no controller produced a client.
  VudErr OpenBus(const char* name, const Config& config, Client** out) {
    if (mutex == nullptr) return kErrInvalidState;
    Client* client = nullptr;
    VudErr answer = kErrNotFound;
    {
      VudLockGuard lock(mutex);
      for (Controller* c = controllers; c != nullptr; c = c->next_) {
        answer = c->OpenBus(name, config, &client);
        // Only kErrNotFound, or success without a client, moves on to the next controller. Any
        // other error, such as kErrNoMem, ends the search and is returned, even if an older
        // controller knows the name.
        if (answer == kErrNotFound) continue;
        if (answer != kErrNone || client != nullptr) break;
      }
    }
    if (client == nullptr) return answer == kErrNone ? kErrNotFound : answer;
    if (answer != kErrNone) {
      VudBusClientRelease()(client);
      return answer;
    }
    *out = client;
    return kErrNone;
  }

  // Handles each stage of a partial Init by testing what exists. The server goes before the mutex
  // because its requests open buses through this manager. Controllers are merely forgotten, not
  // deinitialised.
  void Deinit() {
    if (table) {
      VudStatMgr::RemoveTable(table.get());
      table = nullptr;
    }
    if (server) {
      if (server_added) VudServerMgr::RemoveServer(server.get());
      server_added = false;
      server = nullptr;
    }
    VudMutex::Destroy(&mutex);
    controllers = nullptr;
  }

  template <typename Server>
  VudErr Init(const char* table_name, const VudStatRecDesc* desc) {
    VudErr err = VudMutex::Create(kVudHeapMain, &mutex);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create %s bus manager mutex with error %d.", Traits::kKind,
                   static_cast<int>(err));
      Deinit();
      return err;
    }
    Server* created = new (kVudHeapMain) Server();
    if (created == nullptr) {
      PW_LOG_ERROR("Failed to create a VUD %s server.", Traits::kKind);
      Deinit();
      return kErrNoMem;
    }
    // Adopts the reference the new object starts with. Storing it before AddServer lets Deinit
    // free the server if adding fails, while server_added keeps it from removing one that was
    // never added.
    server.reset(created, refcount::kAdoptRef);
    err = VudServerMgr::AddServer(server.get());
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to add the VUD %s server with error %d.", Traits::kKind,
                   static_cast<int>(err));
      Deinit();
      return err;
    }
    server_added = true;
    err = VudStatMgr::AddTable(table_name, desc, &table);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to add the %s statistics table with error %d.", table_name,
                   static_cast<int>(err));
      Deinit();
    }
    return err;
  }
};

namespace {

VudBusMgrCore<VudI2cBusTraits> g_i2c;
VudBusMgrCore<VudSpiBusTraits> g_spi;

// Maps the counters in each bus to table columns; a field added to the struct shows up only when
// it is listed here as well.
constexpr VudStatFieldDesc kI2cBusStatColList[] = {
    VUD_STAT_FIELD(VudI2cBusStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudI2cBusStat, transfer_count, "transfer_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudI2cBusStat, tx_count, "tx_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudI2cBusStat, rx_count, "rx_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudI2cBusStat, ccc_count, "ccc_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudI2cBusStat, transfer_err_count, "transfer_err_count", kVudStatTypeU64,
                   kVudStatCounter),
};
constexpr VudStatRecDesc kI2cBusStatRecDesc = VUD_STAT_REC_DESC(VudI2cBusStat, kI2cBusStatColList);

constexpr VudStatFieldDesc kSpiBusStatColList[] = {
    VUD_STAT_FIELD(VudSpiBusStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudSpiBusStat, transfer_count, "transfer_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudSpiBusStat, byte_count, "byte_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudSpiBusStat, transfer_err_count, "transfer_err_count", kVudStatTypeU64,
                   kVudStatCounter),
};
constexpr VudStatRecDesc kSpiBusStatRecDesc = VUD_STAT_REC_DESC(VudSpiBusStat, kSpiBusStatColList);

}  // namespace

VudErr VudI2cMgr::Init() { return g_i2c.Init<VudI2cServer>("i2c_bus_stat", &kI2cBusStatRecDesc); }
void VudI2cMgr::Deinit() { g_i2c.Deinit(); }
VudErr VudI2cMgr::AddController(VudI2cController* controller) {
  return g_i2c.AddController(controller);
}
void VudI2cMgr::RemoveController(VudI2cController* controller) {
  g_i2c.RemoveController(controller);
}
// Unlike the SPI side, the configuration is passed on unchecked and an unknown bus is not logged.
VudErr VudI2cMgr::OpenBus(const char* name, const VudI2cConfig& config, VudI2cClient** out) {
  return g_i2c.OpenBus(name, config, out);
}
// A borrowed pointer, null outside Init and Deinit.
VudStatTable* VudI2cMgr::stat_table() { return g_i2c.table.get(); }

VudErr VudSpiMgr::Init() { return g_spi.Init<VudSpiServer>("spi_bus_stat", &kSpiBusStatRecDesc); }
void VudSpiMgr::Deinit() { g_spi.Deinit(); }
VudErr VudSpiMgr::AddController(VudSpiController* controller) {
  return g_spi.AddController(controller);
}
void VudSpiMgr::RemoveController(VudSpiController* controller) {
  g_spi.RemoveController(controller);
}
VudStatTable* VudSpiMgr::stat_table() { return g_spi.table.get(); }

VudErr VudSpiMgr::OpenBus(const char* name, const VudSpiConfig& config, VudSpiClient** out) {
  // Modes are stored plus one, so a configuration nobody filled in has mode 0 and is refused here.
  if (config.spi_mode < 1 || config.spi_mode > 4) {
    PW_LOG_ERROR("Invalid SPI bus mode %d.", static_cast<int>(config.spi_mode));
    return kErrInvalidValue;
  }
  if (config.bus_freq_hz < 1) {
    PW_LOG_ERROR("Invalid SPI bus frequency %d.", static_cast<int>(config.bus_freq_hz));
    return kErrInvalidValue;
  }
  if (config.spi_word_size != 8 && config.spi_word_size != 16 && config.spi_word_size != 32) {
    PW_LOG_ERROR("Invalid SPI bus word size %d.", static_cast<int>(config.spi_word_size));
    return kErrInvalidValue;
  }
  const VudErr err = g_spi.OpenBus(name, config, out);
  if (err == kErrNotFound) PW_LOG_ERROR("Could not find SPI bus %s.", name);
  return err;
}

VudErr VudSpiMgr::GetConfig(VudRegistryNode* node, VudSpiConfig* out) {
  constexpr int32_t kMaxCsClockDelayUs = 1000;
  // Filled locally and copied out at the end, which leaves *out untouched on every error path.
  VudSpiConfig config;
  int mode = 0;
  VudErr err = node->GetPropValue("spi_mode", &mode);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get SPI bus mode.");
    return err;
  }
  // The cast folds both bounds into one test: -1 becomes a huge unsigned value and fails like 4
  // does. Registry mode 3 is then stored as 4.
  if (static_cast<unsigned>(mode) > 3) {
    PW_LOG_ERROR("Invalid SPI mode: %d.", mode);
    return kErrInvalidArg;
  }
  config.spi_mode = static_cast<uint8_t>(mode + 1);
  int value = 0;
  err = node->GetPropValue("bus_freq_hz", &value);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get SPI bus frequency.");
    return err;
  }
  // Frequency and word size are taken as read; VudSpiMgr::OpenBus is what rejects bad ones.
  config.bus_freq_hz = value;
  err = node->GetPropValue("spi_word_size", &value);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get SPI bus word size.");
    return err;
  }
  config.spi_word_size = value;
  err = node->GetPropValue("cs_gpio", &value);
  // Only a missing property selects automatic chip select; any other read error fails the call.
  // The delay is looked up only when a GPIO is given.
  if (err == kErrNotFound) {
    config.cs_gpio = -1;
    config.cs_clock_delay_us = 0;
    PW_LOG_DEBUG("Use auto CS mode.");
  } else if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get SPI CS gpio.");
    return err;
  } else {
    PW_LOG_DEBUG("Use manual CS mode.");
    config.cs_gpio = value;
    // Clears the GPIO number left in `value`, so it cannot pass for a delay.
    value = 0;
    err = node->GetPropValue("cs_clock_delay_us", &value);
    if (err == kErrNotFound) {
      value = 0;
    } else if (err != kErrNone) {
      PW_LOG_ERROR("Failed to get SPI CS-clock delay.");
      return err;
    } else {
      // Too long a delay is shortened rather than refused: 1500 becomes 1000.
      if (value > kMaxCsClockDelayUs) value = kMaxCsClockDelayUs;
      PW_LOG_DEBUG("SPI CS-clock delay is %d us.", value);
    }
    config.cs_clock_delay_us = value;
  }
  *out = config;
  return kErrNone;
}

}  // namespace vud
