/*
 * Runs the simulated boot as a state machine moved by line changes, bootloader callbacks and a
 * clock that is polled, not by a thread or timer of its own. SetLines sees the release of reset
 * and calls Start, which picks the stage and, for the ROM or SBL, opens a UART session. Bytes
 * given to FeedUart come back as OnBlob and OnEnd, which fill the memory and move the stage on.
 * One recursive mutex guards this state, because those callbacks lock it again while FeedUart
 * holds it. SaveState and LoadState carry the memory and three stage flags between runs.
 */
#include "mcu_boot/boot_chain.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "am_sim/retained_memory.h"

namespace mcu_boot {

namespace {
// With a recovery completed at 250 ms, blstatus() reads low until the clock reaches 350 ms.
constexpr uint64_t kSblStartMs = 100;
using am_sim::kMcuMemoryHeaderSize;
using am_sim::kRetainedRanges;

// Pages for which this is true are left out of the page stream, since SaveState has already
// written the retained ranges raw.
bool Retained(uint32_t page) {
  return am_sim::FindRetainedRange(page * uint32_t{am_sim::kMcuMemoryPage},
                                   am_sim::kMcuMemoryPage) != nullptr;
}
}  // namespace

bool BootChain::SaveState(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Written beside the target and renamed at the end, so a failed write leaves the previous state
  // file in place. The inner scope closes the stream before the rename.
  const std::string staged = path + ".saving";
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    char header[kMcuMemoryHeaderSize] = {};
    std::memcpy(header, am_sim::kMcuMemoryMagic, sizeof(am_sim::kMcuMemoryMagic));
    // LoadState reads the three flags straight after the magic, so these offsets and the magic's
    // size must change together.
    header[8] = sbl_sound_;
    header[9] = tbl_loaded_;
    header[10] = vbl_loaded_;
    out.write(header, sizeof(header));
    // The retained ranges byte for byte at their offsets (the host image
    // maps them from there), then the other pages.
    for (const am_sim::RetainedRange& r : kRetainedRanges) {
      const Bytes bytes = memory_.Read(r.address, r.size);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    memory_.Save(out, Retained);
    if (!out) return false;
  }
  return std::rename(staged.c_str(), path.c_str()) == 0;
}

bool BootChain::LoadState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return LoadState(in);
}

bool BootChain::LoadState(std::istream& in) {
  std::lock_guard lock(mutex_);
  char magic[sizeof(am_sim::kMcuMemoryMagic)];
  char flags[3];
  const auto fail = [this] {
    memory_.Clear();
    return false;
  };
  if (!in.read(magic, sizeof(magic)) || !in.read(flags, sizeof(flags))) return fail();
  // In the V1 layout the pages follow the flags directly, with no header padding and no raw
  // ranges.
  const bool v2 = std::memcmp(magic, am_sim::kMcuMemoryMagic, sizeof(magic)) == 0;
  if (!v2 && std::memcmp(magic, am_sim::kMcuMemoryMagicV1, sizeof(magic)) != 0) return fail();
  std::vector<Bytes> retained;
  if (v2) {
    if (!in.ignore(kMcuMemoryHeaderSize - sizeof(magic) - sizeof(flags))) return fail();
    for (const am_sim::RetainedRange& r : kRetainedRanges) {
      Bytes bytes(r.size);
      if (!in.read(reinterpret_cast<char*>(bytes.data()), r.size)) return fail();
      retained.push_back(std::move(bytes));
    }
  }
  if (!memory_.Load(in)) return fail();
  // Load replaces the whole memory, so the ranges read earlier can be written only after it.
  for (size_t i = 0; i < retained.size(); ++i) {
    memory_.Write(kRetainedRanges[i].address, retained[i].data(), retained[i].size());
  }
  sbl_sound_ = flags[0] != 0;
  tbl_loaded_ = flags[1] != 0;
  vbl_loaded_ = flags[2] != 0;
  return true;
}

BootChain::BootChain(std::function<uint64_t()> now_ms, BootChainLayout layout)
    : layout_(layout), now_ms_(std::move(now_ms)) {
  vbl_.on_boot = [this] {
    {
      std::lock_guard lock(mutex_);
      stage_ = Stage::kMainImage;
    }
    if (on_main_image) on_main_image();
  };
}

void BootChain::SetLines(bool reset_asserted, bool boot2_forced) {
  std::lock_guard lock(mutex_);
  // Only the change from held to released starts the chain. Repeating the same levels, or moving
  // boot2 alone, does nothing until the next release.
  const bool released = reset_ && !reset_asserted;
  reset_ = reset_asserted;
  boot2_ = boot2_forced;
  if (reset_) {
    stage_ = Stage::kReset;
  } else if (released) {
    Start();
  }
}

void BootChain::BreakSbl() {
  std::lock_guard lock(mutex_);
  sbl_sound_ = false;
}

void BootChain::Start() {
  retired_ = std::move(bootloader_);
  // A start still pending from an earlier recovery would otherwise halt the new run at a later
  // blstatus() call.
  sbl_boot_at_ms_.reset();
  if (!sbl_sound_) {
    stage_ = Stage::kRom;
    blstatus_ = true;  // the SBL needs recovery
    bootloader_ = std::make_unique<WiredBootloader>(
        kRomVersion, [this](uint32_t a, const Bytes& d) { return OnBlob(a, d); },
        [this](uint32_t kind) { OnEnd(kind); });
    return;
  }
  blstatus_ = false;
  if (boot2_) {
    stage_ = Stage::kSbl;
    bootloader_ = std::make_unique<WiredBootloader>(
        kSblVersion, [this](uint32_t a, const Bytes& d) { return OnBlob(a, d); },
        [this](uint32_t kind) { OnEnd(kind); });
    return;
  }
  // No update asked: the SBL starts the tiny bootloader, which starts the
  // VBL when RAM holds one.
  stage_ = tbl_loaded_ && vbl_loaded_ ? Stage::kVbl : Stage::kHalted;
}

bool BootChain::OnBlob(uint32_t address, const Bytes& data) {
  std::lock_guard lock(mutex_);
  if (stage_ == Stage::kRom) {
    if (address != layout_.sbl_address) return false;  // the ROM only repairs the SBL
    memory_.Write(address, data.data(), data.size());
    sbl_sound_ = true;
    blstatus_ = false;  // recovery completed
    sbl_boot_at_ms_ = now_ms_() + kSblStartMs;
    return true;
  }
  memory_.Write(address, data.data(), data.size());
  // Only a blob starting exactly at the layout address counts: with the defaults, one at
  // 0x20008000 marks the VBL as loaded, while one at 0x20008100 is just stored.
  if (address == layout_.tbl_address) tbl_loaded_ = true;
  if (address == layout_.vbl_address) vbl_loaded_ = true;
  return true;
}

void BootChain::OnEnd(uint32_t kind) {
  std::lock_guard lock(mutex_);
  if (kind == 0) {
    // An aborted ROM session: the SBL answers next, when it is sound.
    if (stage_ == Stage::kRom && sbl_sound_) {
      // This runs inside the ROM session's own message handling, so the session is moved, not
      // destroyed; its last ACK also stays readable.
      retired_ = std::move(bootloader_);
      stage_ = Stage::kSbl;
      bootloader_ = std::make_unique<WiredBootloader>(
          kSblVersion, [this](uint32_t a, const Bytes& d) { return OnBlob(a, d); },
          [this](uint32_t k) { OnEnd(k); });
    }
    return;
  }
  // Reset through the bootloader: the tiny bootloader runs.
  stage_ = tbl_loaded_ && vbl_loaded_ ? Stage::kVbl : Stage::kHalted;
}

BootChain::Stage BootChain::stage() {
  std::lock_guard lock(mutex_);
  return stage_;
}

// Not a plain getter: a due SBL start takes effect here, so stage() keeps its old value until this
// is called.
bool BootChain::blstatus() {
  std::lock_guard lock(mutex_);
  // The repaired SBL starts a little after its recovery completed: the line
  // then reads high while it runs (without a wired-update session).
  if (sbl_boot_at_ms_.has_value() && now_ms_() >= *sbl_boot_at_ms_) {
    sbl_boot_at_ms_.reset();
    blstatus_ = true;
    stage_ = Stage::kHalted;
    retired_ = std::move(bootloader_);
  }
  return blstatus_;
}

bool BootChain::sbl_sound() {
  std::lock_guard lock(mutex_);
  return sbl_sound_;
}

// The chain owns the session. It survives one handover in retired_ and is destroyed at the next,
// so fetch the pointer anew instead of keeping it.
WiredBootloader* BootChain::uart_bootloader() {
  std::lock_guard lock(mutex_);
  return stage_ == Stage::kRom || stage_ == Stage::kSbl ? bootloader_.get() : nullptr;
}

void BootChain::FeedUart(const std::byte* data, size_t size) {
  std::lock_guard lock(mutex_);
  // In these two stages bootloader_ is always set, so it needs no null check.
  if (stage_ == Stage::kRom || stage_ == Stage::kSbl) bootloader_->Feed(data, size);
}

std::optional<Bytes> BootChain::TakeUartAnswer() {
  std::lock_guard lock(mutex_);
  // The stage is not checked, so the ACK of a Reset still comes out after the chain has moved on
  // to the VBL.
  for (WiredBootloader* session : {retired_.get(), bootloader_.get()}) {
    if (session == nullptr) continue;
    if (std::optional<Bytes> answer = session->TakeAnswer()) return answer;
  }
  return std::nullopt;
}

}  // namespace mcu_boot
