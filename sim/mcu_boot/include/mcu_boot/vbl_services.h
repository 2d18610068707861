#pragma once

// The simulated VBL's RPC services over the simulated MCU memory:
// bootloader_update.BootloaderUpdateService (SHA-256 of a region, chunk
// writes, start of the main image) and coredump.CoredumpRpcService on the
// "Bootloader" link, and vek.snapshot.SnapshotRpcService on the RPC links.
// Each request packet is answered with one response packet (or none).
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
  // The written pages as a stream ({u32 page number, page bytes}...), and
  // back; Load replaces what the memory held and fails on a torn stream.
  void Save(std::ostream& out) const;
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

  // The crashed firmware's leftovers: the core dump, and the crash snapshot
  // kept in memory that survives the reset (served in chunks of at most 512
  // bytes until Clear; an empty one is no snapshot).
  void SetCoredump(Bytes coredump);
  void SetSnapshot(Bytes snapshot);
  bool coredump_stored();
  bool snapshot_stored();
  std::vector<Call> calls();

  // Knobs.
  int load_chunk_failures = 0;        // answer LoadChunk with status 1 this often first
  bool short_hash = false;            // answer hashes with 31 bytes
  bool silent_boot = false;           // never answer BootImage
  uint32_t coredump_chunk_limit = 0;  // answer chunks with at most this (0: as asked)
  std::function<void()> on_boot;      // after BootImage was answered

 private:
  std::optional<Bytes> Respond(uint32_t service, uint32_t method, const Bytes& payload,
                               uint32_t& status);

  SimulatedMemory& memory_;
  std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<Bytes> coredump_;
  Bytes snapshot_;
};

}  // namespace mcu_boot
