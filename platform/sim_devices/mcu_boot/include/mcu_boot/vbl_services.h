#pragma once

// The simulated VBL's RPC services over the simulated MCU memory:
// bootloader_update.BootloaderUpdateService (SHA-256 of a region, chunk
// writes, start of the main image) and coredump.CoredumpRpcService on the
// "Bootloader" link, and vek.snapshot.SnapshotRpcService on the RPC links.
// Each request packet is answered with one response packet (or none).
//
// What the crashed firmware left is served from the simulated memory, where
// the firmware keeps it across the reset: the crash snapshot's persistent
// buffer at its fixed place in the crash region and the core dump's at the
// start of the persistent PSRAM (firmware/platform/hardware/ambiq/apollo5/
// memory_map.h), each its bytes, a u32 size and a CRC-16 (pw_persistent_ram).
// A buffer holding no value is no leftover; a core dump whose checksum, ELF
// header or segments do not hold is refused (logged once, then served as
// none; it is checked at each GetCoredumpStatus). Clear and
// ClearCoredumpStorage drop the buffer in memory.
//
// Test knobs make the VBL misbehave in the ways the supervisor must handle.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mcu_boot {

using Bytes = std::vector<std::byte>;

// Sparse byte-addressed memory; bytes never written read 0xFF (erased).
class SimulatedMemory {
 public:
  void Write(uint32_t address, const std::byte* data, size_t size);
  Bytes Read(uint32_t address, uint32_t size) const;
  std::array<std::byte, 32> Sha256(uint32_t address, uint32_t size) const;
  void Clear() { pages_.clear(); }
  // The written pages as a stream ({u32 page number, page bytes}...), but
  // those `skip` names, and back; Load replaces what the memory held and
  // fails on a torn stream.
  void Save(std::ostream& out, const std::function<bool(uint32_t page)>& skip = {}) const;
  bool Load(std::istream& in);

 private:
  static constexpr uint32_t kPageBytes = 4096;
  std::unordered_map<uint32_t, std::array<std::byte, kPageBytes>> pages_;
};

class VblServices {
 public:
  struct Call {
    std::string method;
    uint32_t first = 0;  // address or offset
    uint32_t size = 0;
    bool operator==(const Call&) const = default;
  };

  explicit VblServices(SimulatedMemory& memory) : memory_(memory) {}

  // One RPC request packet in, its response packet out (none: silence).
  std::optional<Bytes> Handle(const Bytes& request_packet);

  // Where the firmware keeps them (device address of the buffer's bytes and
  // their capacity; the size and checksum follow).
  struct PersistentPlace {
    uint32_t address;
    uint32_t capacity;
  };
  static const PersistentPlace kSnapshotPlace;
  static const PersistentPlace kCoredumpPlace;

  // Leftovers given outright (tests, the boot chain's --coredump and
  // --snapshot): served in place of what memory holds until cleared (an
  // empty snapshot is none).
  void SetCoredump(Bytes coredump);
  void SetSnapshot(Bytes snapshot);
  bool coredump_stored();
  bool snapshot_stored();
  std::vector<Call> calls();

  // Where the VBL's messages go (default: standard error, "mcu_boot_chain: "
  // before each).
  std::function<void(const std::string&)> log;
  // After Clear or ClearCoredumpStorage changed the memory.
  std::function<void()> on_cleared;

  // Knobs.
  int load_chunk_failures = 0;        // answer LoadChunk with status 1 this often first
  bool short_hash = false;            // answer hashes with 31 bytes
  bool silent_boot = false;           // never answer BootImage
  uint32_t coredump_chunk_limit = 0;  // answer chunks with at most this (0: as asked)
  std::function<void()> on_boot;      // after BootImage was answered

 private:
  std::optional<Bytes> Respond(uint32_t service, uint32_t method, const Bytes& payload,
                               uint32_t& status);

  // The value of the persistent buffer at `place`, or none; `what` names it
  // in a refusal.
  std::optional<uint32_t> StoredSize(const PersistentPlace& place) const;
  std::optional<uint32_t> StoredCoredumpSize();
  std::optional<Bytes> StoredSnapshot() const;
  void ClearStored(const PersistentPlace& place);
  void Log(const std::string& text);
  void Refuse(const std::string& problem);

  SimulatedMemory& memory_;
  std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<Bytes> coredump_;
  Bytes snapshot_;
  // The stored core dump's check, made once until memory changes.
  bool coredump_checked_ = false;
  std::optional<uint32_t> coredump_size_;
  std::string last_refusal_;
};

}  // namespace mcu_boot
