#pragma once

// One target on a shared SPI bus: the bus's initiator (borrowed under the
// bus's lock for the length of a transfer), the target's configuration and
// its chip select. A transfer borrows the initiator, applies the
// configuration, selects the target, clocks the bytes and deselects it.

#include "pw_bytes/span.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/initiator.h"
#include "pw_status/status.h"
#include "pw_status/try.h"
#include "pw_sync/borrow.h"

namespace pw::spi {

class Device {
 public:
  constexpr Device(sync::Borrowable<Initiator>& initiator, const Config config,
                   ChipSelector& selector)
      : initiator_(initiator), config_(config), selector_(selector) {}

  // The first failure: configuration, selection, transfer or deselection.
  Status WriteRead(ConstByteSpan write_buffer, ByteSpan read_buffer) {
    auto initiator = initiator_.acquire();
    PW_TRY(initiator->Configure(config_));
    PW_TRY(selector_.Activate());
    const Status transferred = initiator->WriteRead(write_buffer, read_buffer);
    const Status deselected = selector_.Deactivate();
    return transferred.ok() ? deselected : transferred;
  }
  Status Write(ConstByteSpan write_buffer) { return WriteRead(write_buffer, ByteSpan()); }
  Status Read(ByteSpan read_buffer) { return WriteRead(ConstByteSpan(), read_buffer); }

  const Config& config() const { return config_; }

 private:
  sync::Borrowable<Initiator>& initiator_;
  const Config config_;
  ChipSelector& selector_;
};

}  // namespace pw::spi
