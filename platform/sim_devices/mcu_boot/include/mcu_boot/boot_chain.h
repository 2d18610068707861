#pragma once

// The simulated MCU's boot chain as the boot lines drive it. Releasing the
// reset line starts the chain: with a broken SBL in the simulated flash the
// boot ROM answers on the UART (bootloader status high); with a sound SBL
// and the force-update line held the SBL answers; otherwise the SBL starts
// what RAM holds. A blob the ROM takes at the SBL's flash address repairs
// the SBL (status low, then high once the repaired SBL runs); blobs the SBL
// takes land in RAM. An acknowledged Reset starts the tiny bootloader,
// which hands over to the VBL when RAM holds one; the VBL then serves its
// RPC services until BootImage.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcu_boot/vbl_services.h"
#include "mcu_boot/wired_bootloader.h"

namespace mcu_boot {

struct BootChainLayout {
  uint32_t sbl_address = 0x00410000;  // the SBL's place in flash
  uint32_t tbl_address = 0x20000000;  // the tiny bootloader in RAM
  uint32_t vbl_address = 0x20008000;  // the VBL in RAM
};

class BootChain {
 public:
  enum class Stage { kReset, kRom, kSbl, kVbl, kMainImage, kHalted };

  // `now_ms` is the chain's clock (the repaired SBL starts 100 ms after its
  // recovery completed).
  BootChain(std::function<uint64_t()> now_ms, BootChainLayout layout = {});

  // The boot lines: reset held, force-update (boot2) held.
  void SetLines(bool reset_asserted, bool boot2_forced);
  // Marks the SBL in flash as broken (a test's fault) or sound.
  void BreakSbl();
  // What survives the MCU's reset (flash and RAM, and which stages they
  // hold) kept in a file between runs of the simulation; Load fails on a
  // file that is not such a state (the chain then starts blank).
  bool SaveState(const std::string& path);
  bool LoadState(const std::string& path);
  bool LoadState(std::istream& in);

  Stage stage();
  bool blstatus();
  bool sbl_sound();
  // The bootloader answering on the UART now, or null.
  WiredBootloader* uart_bootloader();
  // The UART as a process serves it: bytes in go to the bootloader answering
  // now (none listens: they are lost, as on the wire); answers out come from
  // the session before the current one first (its last ACK, e.g. of Abort or
  // Reset), then from the current one.
  void FeedUart(const std::byte* data, size_t size);
  std::optional<Bytes> TakeUartAnswer();
  // The VBL's services (they answer only while the VBL runs).
  VblServices& vbl() { return vbl_; }
  SimulatedMemory& memory() { return memory_; }
  // Called when the VBL starts the main image.
  std::function<void()> on_main_image;

 private:
  void Start();  // the chain after reset is released (mutex held)
  bool OnBlob(uint32_t address, const Bytes& data);
  void OnEnd(uint32_t kind);

  const BootChainLayout layout_;
  std::recursive_mutex mutex_;
  SimulatedMemory memory_;
  VblServices vbl_{memory_};
  std::function<uint64_t()> now_ms_;
  std::unique_ptr<WiredBootloader> bootloader_;
  // The session before the current one: its last answers may still be read.
  std::unique_ptr<WiredBootloader> retired_;
  Stage stage_ = Stage::kReset;
  // Held until the lines are first read: an MCU powered with its reset line
  // released comes out of reset at once, as after a pulse (a chain that
  // started while the supervisor's pulse was already over would otherwise
  // wait for a release that never comes).
  bool reset_ = true;
  bool boot2_ = false;
  bool sbl_sound_ = true;
  bool blstatus_ = false;
  bool tbl_loaded_ = false;
  bool vbl_loaded_ = false;
  std::optional<uint64_t> sbl_boot_at_ms_;  // the repaired SBL starts then
};

}  // namespace mcu_boot
