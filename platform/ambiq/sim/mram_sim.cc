// MRAM programming with its verify-mismatch injector, the factory's
// provisioning data, and the OTP INFO1 space with its power.

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "am_sim/mram.h"
#include "am_sim/mspi.h"
#include "am_sim/sim.h"
#include "pw_kvs/crc16_checksum.h"
#include "pw_kvs/fake_flash_memory.h"
#include "pw_kvs/key_value_store.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// Guarded by StateMutex.
uint32_t g_mismatches = 0;
// One slot shared by program and fill: whichever passes its argument checks next takes the status.
// Setting it again before then replaces the pending value.
std::optional<uint32_t> g_fail_next;
uint32_t g_programs = 0;
uint32_t g_fills = 0;
// Set by the first reset, by ProvisionPsramCalibration and by EraseProvisioning, and not cleared
// by ResetMram, so a custom or erased record outlives later resets.
bool g_factory_written = false;
std::array<uint32_t, AM_HAL_INFO1_OTP_WORDS> g_info1{};
bool g_otp_powered = false;
// Keyed by HAL function name, with at most one pending status per name.
std::map<std::string, uint32_t> g_otp_fail_next;
std::vector<MramRecoveryRequest> g_recovery_requests;

uint8_t* MramHost() { return static_cast<uint8_t*>(MapAddress(kMramAddress, kMramSize)); }

// The word index of `pointer` in MRAM when [pointer, pointer + words) lies in
// it and is word-aligned.
std::optional<uint32_t> MramWordIndex(const uint32_t* pointer, uint32_t words) {
  const auto* base = reinterpret_cast<const uint32_t*>(MramHost());
  const auto at = reinterpret_cast<uintptr_t>(pointer);
  const auto start = reinterpret_cast<uintptr_t>(base);
  // The address just past the end is refused too, even for zero words.
  if (at % 4 != 0 || at < start || at >= start + kMramSize) return std::nullopt;
  // A pointer 0x100 bytes into MRAM gives index 0x40; the HAL calls multiply it by 4 again to log
  // the device address.
  const uint32_t index = static_cast<uint32_t>((at - start) / 4);
  // The index is below the word count here, so the subtraction cannot wrap, whereas index + words
  // could overflow for a huge count.
  if (words > kMramSize / 4 - index) return std::nullopt;
  return index;
}

// Writes `status` only when it returns true, and removes the entry so that the following call runs
// normally. It takes and releases the mutex itself; callers lock again for their own work.
bool OtpInjected(const char* function, uint32_t& status) {
  std::lock_guard lock(internal::StateMutex());
  auto it = g_otp_fail_next.find(function);
  if (it == g_otp_fail_next.end()) return false;
  status = it->second;
  g_otp_fail_next.erase(it);
  return true;
}

// Builds a key-value store directly over the provisioning window and puts the record in it, so
// firmware finds it as an ordinary entry. The callers hold StateMutex.
void WriteFactoryRecord(const std::vector<uint8_t>& record) {
  auto* window = MramHost() + (kProvisioningAddress - kMramAddress);
  // The store needs erased flash to start empty; this also drops whatever record was there before.
  std::memset(window, 0xFF, kProvisioningSize);
  pw::kvs::FakeFlashMemory flash(pw::span(reinterpret_cast<std::byte*>(window), kProvisioningSize),
                                 kProvisioningSectorSize, kProvisioningSectors,
                                 kProvisioningAlignment);
  // The fake flash uses the window itself as its storage, so the store's writes land in simulated
  // MRAM without a copy step.
  pw::kvs::FlashPartition partition(&flash);
  pw::kvs::ChecksumCrc16 checksum;
  const pw::kvs::EntryFormat format{kProvisioningMagic, &checksum};
  pw::kvs::KeyValueStoreBuffer<8, kProvisioningSectors> store(&partition, format);
  // Init has to succeed before Put, which the short-circuit ensures. The vector's bytes are
  // stored, not the vector object.
  if (!store.Init().ok() ||
      !store.Put(kPsramCalibrationKey, pw::as_bytes(pw::span(record.data(), record.size()))).ok()) {
    std::fprintf(stderr, "am_sim: cannot write the factory provisioning data\n");
    std::abort();
  }
}

// A single byte other than 0xFF counts as provisioned, and the first reset then leaves the window
// as it is.
bool ProvisioningErased() {
  const auto* window = MramHost() + (kProvisioningAddress - kMramAddress);
  for (uint32_t i = 0; i < kProvisioningSize; ++i) {
    if (window[i] != 0xFF) return false;
  }
  return true;
}

}  // namespace

namespace internal {
// Holds StateMutex while PsramCalibrationForModel calls GetPsram, which locks it again, so the
// mutex must allow the same thread to lock it twice.
void ResetMram() {
  std::lock_guard lock(StateMutex());
  g_mismatches = 0;
  g_fail_next.reset();
  g_programs = 0;
  g_fills = 0;
  g_otp_powered = false;
  g_otp_fail_next.clear();
  g_recovery_requests.clear();
  // OTP words are one-time programmable: they survive resets.
  if (!g_factory_written) {
    // Set whether or not a record gets written, so the window is examined at most once per
    // process.
    g_factory_written = true;
    if (ProvisioningErased()) WriteFactoryRecord(PsramCalibrationForModel());
  }
}
}  // namespace internal

// The next `count` successful programs are corrupted; kMramAlwaysMismatch is not counted down, so
// it lasts until the next reset or call here. Fills are not affected.
void MramMismatchPrograms(uint32_t count) {
  std::lock_guard lock(internal::StateMutex());
  g_mismatches = count;
}

void MramFailNext(uint32_t status) {
  std::lock_guard lock(internal::StateMutex());
  g_fail_next = status;
}

// Counts calls with valid arguments since the last reset, including those ended by an injected
// failure.
uint32_t MramPrograms() {
  std::lock_guard lock(internal::StateMutex());
  return g_programs;
}

uint32_t MramFills() {
  std::lock_guard lock(internal::StateMutex());
  return g_fills;
}

std::vector<uint8_t> PsramCalibrationForModel() {
  const PsramState psram = GetPsram();
  const PsramTiming timing =
      psram.variant == PsramVariant::kHex ? kPsramHexTiming : kPsramOctalTiming;
  // The record is five bytes in a fixed order. Only the low four bits of each ID go in: an ID of
  // 0x1234 contributes 0x04.
  return {static_cast<uint8_t>(psram.id0 & 0xF), static_cast<uint8_t>(psram.id1 & 0xF),
          timing.device_timing, timing.tx_delay, timing.rx_delay};
}

void ProvisionPsramCalibration(const std::vector<uint8_t>& record) {
  std::lock_guard lock(internal::StateMutex());
  g_factory_written = true;
  WriteFactoryRecord(record);
}

void EraseProvisioning() {
  std::lock_guard lock(internal::StateMutex());
  // Without this, a first reset after the erase would find the window blank and write the model's
  // record back.
  g_factory_written = true;
  std::memset(MramHost() + (kProvisioningAddress - kMramAddress), 0xFF, kProvisioningSize);
}

void Info1Write(uint32_t word_offset, uint32_t value) {
  std::lock_guard lock(internal::StateMutex());
  // Offsets past the end are ignored without an error. The block's power does not matter here,
  // unlike for am_hal_info1_read.
  if (word_offset < g_info1.size()) g_info1[word_offset] = value;
}

bool OtpPowered() {
  std::lock_guard lock(internal::StateMutex());
  return g_otp_powered;
}

// Changes the state directly: nothing is logged and no injected failure is consumed, unlike
// OtpPowerEnable and OtpPowerDisable.
void SetOtpPowered(bool powered) {
  std::lock_guard lock(internal::StateMutex());
  g_otp_powered = powered;
}

// `function` must match the HAL name exactly, for example "am_hal_info1_read"; a name that no OTP
// call looks up stays pending until the reset.
void OtpFailNext(const char* function, uint32_t status) {
  std::lock_guard lock(internal::StateMutex());
  g_otp_fail_next[function] = status;
}

std::vector<MramRecoveryRequest> MramRecoveryRequests() {
  std::lock_guard lock(internal::StateMutex());
  return g_recovery_requests;
}

}  // namespace am_sim

using am_sim::internal::LogCall;
using am_sim::internal::StateMutex;

extern "C" {

uint32_t am_hal_mram_main_words_program(uint32_t ui32ProgramKey, const uint32_t* pui32Src,
                                        uint32_t* pui32Dst, uint32_t ui32NumWords) {
  // The index doubles as the range and alignment check. Calls refused here are neither logged nor
  // counted and leave a pending failure in place.
  const std::optional<uint32_t> index = am_sim::MramWordIndex(pui32Dst, ui32NumWords);
  if (ui32ProgramKey != AM_HAL_MRAM_PROGRAM_KEY || pui32Src == nullptr || !index.has_value() ||
      ui32NumWords == 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_mram_main_words_program(0x%08x, %u words)", am_sim::kMramAddress + *index * 4,
          ui32NumWords);
  std::lock_guard lock(StateMutex());
  ++am_sim::g_programs;
  // An injected failure returns before the copy, so MRAM keeps its old content and no mismatch is
  // used up.
  if (am_sim::g_fail_next.has_value()) {
    const uint32_t status = *am_sim::g_fail_next;
    am_sim::g_fail_next.reset();
    return status;
  }
  // The source may itself lie in MRAM and overlap the destination, which memcpy would not allow.
  std::memmove(pui32Dst, pui32Src, size_t{ui32NumWords} * 4);
  if (am_sim::g_mismatches > 0) {
    // Flips the lowest bit of the first word but still reports success, so only reading back shows
    // it: a programmed 0x12 reads as 0x13.
    pui32Dst[0] ^= 1u;
    if (am_sim::g_mismatches != am_sim::kMramAlwaysMismatch) --am_sim::g_mismatches;
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mram_main_fill(uint32_t ui32ProgramKey, uint32_t ui32Value, uint32_t* pui32Dst,
                               uint32_t ui32NumWords) {
  const std::optional<uint32_t> index = am_sim::MramWordIndex(pui32Dst, ui32NumWords);
  if (ui32ProgramKey != AM_HAL_MRAM_PROGRAM_KEY || !index.has_value() || ui32NumWords == 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_mram_main_fill(0x%08x, 0x%08x, %u words)", am_sim::kMramAddress + *index * 4,
          ui32Value, ui32NumWords);
  std::lock_guard lock(StateMutex());
  ++am_sim::g_fills;
  if (am_sim::g_fail_next.has_value()) {
    const uint32_t status = *am_sim::g_fail_next;
    am_sim::g_fail_next.reset();
    return status;
  }
  for (uint32_t i = 0; i < ui32NumWords; ++i) pui32Dst[i] = ui32Value;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"

// The OTP block's power domain, reached through am_hal_pwrctrl_periph_*
// (small_peripherals_sim.cc).
namespace am_sim::internal {

uint32_t OtpPowerEnable() {
  LogCall("am_hal_pwrctrl_periph_enable(OTP)");
  uint32_t injected;
  // An injected failure leaves the power state unchanged.
  if (am_sim::OtpInjected("am_hal_pwrctrl_periph_enable", injected)) return injected;
  std::lock_guard lock(StateMutex());
  am_sim::g_otp_powered = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t OtpPowerDisable() {
  LogCall("am_hal_pwrctrl_periph_disable(OTP)");
  uint32_t injected;
  if (am_sim::OtpInjected("am_hal_pwrctrl_periph_disable", injected)) return injected;
  std::lock_guard lock(StateMutex());
  am_sim::g_otp_powered = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t OtpPowerEnabled(bool* pbEnabled) {
  uint32_t injected;
  // On an injected failure `*pbEnabled` is not written, so the caller must check the status first.
  if (am_sim::OtpInjected("am_hal_pwrctrl_periph_enabled", injected)) return injected;
  std::lock_guard lock(StateMutex());
  *pbEnabled = am_sim::g_otp_powered;
  return AM_HAL_STATUS_SUCCESS;
}

}  // namespace am_sim::internal

extern "C" {

uint32_t am_hal_info1_read(am_hal_info_infospace_e eInfoSpace, uint32_t ui32WordOffset,
                           uint32_t ui32NumWords, uint32_t* pui32Dst) {
  if (eInfoSpace != AM_HAL_INFO_INFOSPACE_OTP_INFO1 || pui32Dst == nullptr ||
      ui32WordOffset > AM_HAL_INFO1_OTP_WORDS ||
      ui32NumWords > AM_HAL_INFO1_OTP_WORDS - ui32WordOffset) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_info1_read(OTP_INFO1, %u, %u)", ui32WordOffset, ui32NumWords);
  uint32_t injected;
  // Comes before the power check, so an injected status is returned even while the block is
  // unpowered.
  if (am_sim::OtpInjected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  if (!am_sim::g_otp_powered) return AM_HAL_STATUS_INVALID_OPERATION;
  for (uint32_t i = 0; i < ui32NumWords; ++i) pui32Dst[i] = am_sim::g_info1[ui32WordOffset + i];
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mram_recovery_init_app_recovery(uint32_t ui32Key, bool bImmediateReset) {
  LogCall("am_hal_mram_recovery_init_app_recovery(0x%08x, %d)", ui32Key, bImmediateReset ? 1 : 0);
  // The call is already logged, so a wrong key shows in the log but not among the requests. An
  // accepted request is recorded and control returns to the caller, even with bImmediateReset set.
  if (ui32Key != AM_HAL_MRAM_RECOVERY_KEY) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  am_sim::g_recovery_requests.push_back({ui32Key, bImmediateReset});
  return AM_HAL_STATUS_SUCCESS;
}

// The start-up copies of INFO1: a date code of 18 December 2026 (day in bits
// 16-20, month in 21-24, year since 2000 in 25-29) and one VDDF/VDDC trim
// pair per power state.
am_hal_info1_regs_t g_sINFO1regs = [] {
  am_hal_info1_regs_t regs{};
  // Byte offset 0x44 is word 17, and the three fields combine to 0x35920000.
  regs.ui32Words[0x44 / 4] = (18u << 16) | (12u << 21) | (26u << 25);
  return regs;
}();
am_hal_spotmgr_info1_regs_t g_sSpotMgrINFO1regs = [] {
  am_hal_spotmgr_info1_regs_t regs{};
  for (uint32_t state = 1; state <= 21; ++state) {
    // State 1 gives 0x08200021 and state 21 gives 0x0AA00035. The values differ per state, so
    // using the wrong state's word is noticeable. Word 0 stays zero.
    regs.ui32Words[state] = (0x20u + state) | ((0x40u + state) << 21);
  }
  return regs;
}();
uint32_t g_ui32MinorTrimVer = 2;

}  // extern "C"
