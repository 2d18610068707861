#pragma once

// The simulated MRAM programming, the factory's provisioning data and the
// OTP INFO1 space (host builds only).
//
// MRAM (0x00400000, 4 MiB) is simulator memory that keeps its content across
// power-on resets. am_hal_mram_main_words_program and am_hal_mram_main_fill
// write whole words inside it; the verify-mismatch injector makes programs
// leave a word different from the source, as a failing cell would.
//
// Factory data: the last 4 KiB (0x007FF000) hold the board's provisioning
// store, which the factory writes and the firmware only reads. The
// simulator writes it at the first power-on reset of the process, when the
// window is still erased: one "PsramCalibrationV1" record matching the
// simulated PSRAM (am_sim/mspi.h) in the store's entry format. The record's
// values are this simulator's, not measured ones.
//
// INFO1: 1024 OTP words, readable only while the OTP block is powered.

#include <cstdint>
#include <vector>

namespace am_sim {

inline constexpr uint32_t kMramAddress = 0x00400000;
inline constexpr uint32_t kMramSize = 0x00400000;
inline constexpr uint32_t kProvisioningAddress = 0x007FF000;
inline constexpr uint32_t kProvisioningSize = 0x1000;

// The provisioning store's layout and entry format, as the factory writes it.
inline constexpr uint32_t kProvisioningSectorSize = 256;
inline constexpr uint32_t kProvisioningSectors = 16;
inline constexpr uint32_t kProvisioningAlignment = 32;
inline constexpr uint32_t kProvisioningMagic = 0xA5B2C6D3;
inline constexpr const char* kPsramCalibrationKey = "PsramCalibrationV1";

// The next `count` programs (every program while it is kMramAlwaysMismatch)
// leave their first word with bit 0 flipped.
inline constexpr uint32_t kMramAlwaysMismatch = UINT32_MAX;
void MramMismatchPrograms(uint32_t count);
// Makes the next program or fill return `status` without writing.
void MramFailNext(uint32_t status);
// Calls since the last power-on reset.
uint32_t MramPrograms();
uint32_t MramFills();

// The 5-byte calibration record matching the simulated PSRAM as it is now
// (vendor, device type, timing code, transmit and receive DQS delays).
std::vector<uint8_t> PsramCalibrationForModel();
// Rewrites the provisioning window as the factory does: erased, then
// `record` (any length) stored under "PsramCalibrationV1".
void ProvisionPsramCalibration(const std::vector<uint8_t>& record);
// Erases the provisioning window (no record).
void EraseProvisioning();

// INFO1 words (0 until written), and the OTP block's power.
void Info1Write(uint32_t word_offset, uint32_t value);
bool OtpPowered();
void SetOtpPowered(bool powered);
// Makes the next call of the named HAL function ("am_hal_info1_read",
// "am_hal_pwrctrl_periph_enable", ...) return `status`.
void OtpFailNext(const char* function, uint32_t status);

// Application recovery requests (am_hal_mram_recovery_init_app_recovery)
// since the last power-on reset.
struct MramRecoveryRequest {
  uint32_t key;
  bool immediate_reset;
};
std::vector<MramRecoveryRequest> MramRecoveryRequests();

}  // namespace am_sim
