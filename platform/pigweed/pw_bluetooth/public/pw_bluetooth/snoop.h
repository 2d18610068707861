#pragma once

// pw::bluetooth::SnoopBuffer: a ring of the latest HCI packets in both
// directions, each cut to at most kMaxHciPacketSize bytes, stamped with the
// system clock. Off until Enable(); Dump writes the packets, oldest first,
// as a btsnoop file (datalink 1002, H4) through the caller's writer.
//
// Add* may be called from any thread; Dump holds the buffer's lock while it
// writes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"

namespace pw::bluetooth {

class Snoop {
 public:
  using Writer = Function<Status(ConstByteSpan)>;

  // btsnoop record flags: bit 0 received, bit 1 command or event.
  static constexpr uint32_t kFlagReceived = 1;
  static constexpr uint32_t kFlagCommandOrEvent = 2;
  static constexpr size_t kRecordHeaderSize = 24;  // lengths, flags, drops, time

  void Enable() { enabled_ = true; }
  void Disable() { enabled_ = false; }
  bool IsEnabled() const { return enabled_; }

  void AddTx(ConstByteSpan h4_packet) { Add(h4_packet, /*received=*/false); }
  void AddRx(ConstByteSpan h4_packet) { Add(h4_packet, /*received=*/true); }

  // The file header, then every record in order.
  Status Dump(const Writer& writer);
  // Packets kept now.
  size_t size();
  void Clear();

 protected:
  Snoop(ByteSpan ring, size_t max_hci_packet_size)
      : ring_(ring), max_packet_(max_hci_packet_size) {}

 private:
  void Add(ConstByteSpan h4_packet, bool received);
  void DropOldest();
  void Put(const std::byte* bytes, size_t size);
  void Get(size_t at, std::byte* bytes, size_t size) const;

  sync::Mutex lock_;
  ByteSpan ring_;
  size_t max_packet_;
  size_t head_ = 0;  // oldest record
  size_t used_ = 0;
  size_t count_ = 0;
  bool enabled_ = false;
};

template <size_t kTotalSize, size_t kMaxHciPacketSize>
class SnoopBuffer : public Snoop {
 public:
  static_assert(kMaxHciPacketSize <= 232, "Dump copies one record at a time");
  SnoopBuffer() : Snoop(storage_, kMaxHciPacketSize) {}

 private:
  std::array<std::byte, kTotalSize> storage_{};
};

}  // namespace pw::bluetooth
