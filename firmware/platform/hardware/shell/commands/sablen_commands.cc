// Implements the shell's diagnostic commands and gathers them into the table that the command
// handler is built on. A command is a function over a Context and its parsed arguments; SABLEN_RPC
// binds it to a name, groups and help text, and MakeSablenRpcTable lists the result. Hardware and
// services are reached through one shared ShellEnvironment, so SetShellEnvironment has to run
// before commands that need its hooks. Commands aimed at other services post a message, and a few
// then block on the shell's queue for the answer. Drawing commands go through WithFramebuffer,
// which puts the pixel helpers in diags between the render hooks.
#define PW_LOG_MODULE_NAME "SHELL"

#include "xrb/rpc/sablen_commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "am_hal_cachectrl.h"
#include "am_hal_gpio.h"
#include "am_hal_info.h"
#include "am_hal_pwrctrl.h"
#include "am_hal_status.h"
#include "am_util_id.h"
#include "boot/build_info.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/crc32.h"
#include "portable.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_status/try.h"
#include "vek/log/trace.h"
#include "vek/msgframework/message_types.h"
#include "vek/stats/stat_variable.h"
#include "xrb/rpc/help_command.h"

namespace xrb::rpc {
namespace {

using vek::msgframework::Message;
using namespace std::chrono_literals;

// The board's hooks, shared by the commands and by the diags helpers further down. A hook may be
// null on a board that lacks the part, so a command tests the one it needs before calling it, and
// a new command has to do the same.
ShellEnvironment g_environment;

// Pins run from 0 to 223. The GPIO commands compare with this before they call the HAL.
constexpr uint32_t kGpioCount = 224;
// Sizes the stack buffer in I2cRead as well as the largest count it accepts, so the two cannot
// drift apart.
constexpr size_t kI2cReadMax = 50;
// The data argument of I2cWrite is one 32-bit word, hence four bytes. A larger value would make
// that command shift the word by 32 bits or more, which C++ leaves undefined.
constexpr size_t kI2cWriteMax = 4;
// Applies to a single transaction, not to a whole command. I2cScan probes 112 addresses, so a bus
// on which each probe runs into the time-out takes about 11 seconds.
constexpr auto kI2cTimeout = 100ms;
// The reach of the single-access PSRAM commands, 1 MiB. The pattern tests do not use it; they
// cover whatever region the environment hands over.
constexpr uint32_t kPsramBytes = 0x100000;

// Destinations of service messages.
using vek::mf_services::kAudioService;
using vek::mf_services::kBrightnessService;
using vek::mf_services::kBtOffloadService;
using vek::mf_services::kDisplayService;
using vek::mf_services::kRenderService;

// Their message types.
namespace audio_messages = vek::msgframework::messages::audio;
namespace brightness_messages = vek::msgframework::messages::brightness;
namespace bt_offload_messages = vek::msgframework::messages::bt_offload;
namespace display_messages = vek::msgframework::messages::display;
using vek::msgframework::messages::AsType;
using vek::msgframework::messages::render::RenderMessageType;

using BrightnessRequest = DisplayBrightnessRequest;
// Payload of the kBrightnessRampDuration message. It carries the command's argument as typed, with
// no conversion or range check on this side.
struct RampDurationRequest {
  uint32_t duration;
};

// The way from these commands to any service queue. Without a post hook the message is dropped and
// the caller gets Unavailable; otherwise the result is the hook's own, which tells about the
// posting and not about what the receiver later does.
pw::Status Post(uint16_t destination, Message&& message) {
  if (g_environment.post == nullptr) return pw::Status::Unavailable();
  return g_environment.post(destination, std::move(message));
}
pw::Status SendDisplayMessage(Message&& message) {
  return Post(kDisplayService, std::move(message));
}

// Builds the brightness request that BrightnessSet, DisplaySetBrightness and
// DisplaySetBrightnessRepeatedly send. The level goes out unchanged, so scaling and clamping are
// up to the caller.
Message BrightnessMsg(uint16_t level) {
  Message::Payload payload(
      new Message::TypedPayload<BrightnessRequest>(BrightnessRequest{level, true}));
  return Message(display_messages::kBrightnessUpdate, std::move(payload));
}
// The mode numbers are those listed in the help text of DisplaySetMode: 1 init, 2 off, 3 idle, 4
// on, 5 high brightness. Nothing is checked here; DisplaySetMode does its own range check and the
// other callers pass constants.
Message ModeMsg(uint8_t mode) { return Message(display_messages::kModeUpdate, mode); }

// Returns at once when the board supplies no sleep hook. The pauses in the memory tests, trace
// dumps and brightness sweep then disappear, but the commands still run to their end.
void SleepMs(uint32_t ms) {
  if (g_environment.sleep_ms != nullptr) g_environment.sleep_ms(ms);
}

// Compares whole strings without regard to letter case. Neither argument may be null; callers put
// a default name in place of a missing argument first.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    // The casts matter where char is signed: tolower is undefined for negative values other than
    // EOF, and typed input can hold bytes above 0x7F.
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  // At least one string has ended here, so this is true only if both have. It keeps a prefix from
  // matching: "DIV0" against "DIV0_INT" leaves a terminator facing '_' and gives false.
  return *a == *b;
}

// Looks up a bus by the number the user typed, not by its position in the list. If two entries
// share a number the first one wins, and an unknown number gives null, which the I2C commands turn
// into FailedPrecondition.
pw::i2c::Initiator* FindInitiatorByBusNum(uint8_t bus) {
  for (const I2cBusEntry& entry : g_environment.i2c_buses) {
    if (entry.bus_id == bus) return entry.initiator;
  }
  return nullptr;
}

// Ends the enclosing command with Unimplemented in builds where kDiagnosticsAllowed is false. It
// contains a return, so it works only in functions returning pw::Status, and it has to be the
// first statement so that no hardware is touched and no message sent before it.
#define DESTRUCTIVE()                     \
  do {                                    \
    if constexpr (!kDiagnosticsAllowed) { \
      return pw::Status::Unimplemented(); \
    }                                     \
  } while (0)

// --- GPIO and PMIC lines -------------------------------------------------

pw::Status GpioRead(Context& context, uint8_t pin) {
  DESTRUCTIVE();
  // Checked before the HAL call; pin is a uint8_t, so 224 to 255 can be typed but lie past the
  // last pin.
  if (pin >= kGpioCount) {
    PW_LOG_ERROR("Invalid pin. 0-%d", static_cast<int>(kGpioCount - 1));
    return pw::Status::FailedPrecondition();
  }
  uint32_t level = 0;
  // Reading reconfigures the pin as an input, and the earlier configuration is not put back. The
  // || stops at the first failure, so the level is not read from a pin that could not be
  // configured.
  if (am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_input) != AM_HAL_STATUS_SUCCESS ||
      am_hal_gpio_state_read(pin, AM_HAL_GPIO_INPUT_READ, &level) != AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  PW_LOG_INFO("GPIO_%d: %d", pin, level != 0 ? 1 : 0);
  context.ReplyValue(level != 0);
  return pw::OkStatus();
}

pw::Status GpioWrite(Context&, uint8_t pin, bool value) {
  DESTRUCTIVE();
  if (pin >= kGpioCount) {
    PW_LOG_ERROR("Invalid pin. 0-%d", static_cast<int>(kGpioCount - 1));
    return pw::Status::FailedPrecondition();
  }
  // Makes the pin an output and then sets its level. The pin keeps both when the command ends, so
  // a later GpioRead of the same pin turns it back into an input.
  if (am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_output) != AM_HAL_STATUS_SUCCESS ||
      am_hal_gpio_state_write(pin, value ? AM_HAL_GPIO_OUTPUT_SET : AM_HAL_GPIO_OUTPUT_CLEAR) !=
          AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  PW_LOG_INFO("Gpio write to GPIO_%d finished", pin);
  return pw::OkStatus();
}

// --- I2C -------------------------------------------------------------------

pw::Status I2cRead(Context& context, uint8_t bus, uint8_t address, uint8_t count) {
  DESTRUCTIVE();
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  // Has to come before the ByteSpan below, which trusts count: 50 fills the buffer exactly, while
  // 51 would let the driver write past it.
  if (count > kI2cReadMax) {
    PW_LOG_ERROR("Number of bytes to read exceeds buffer size: %d", static_cast<int>(kI2cReadMax));
    return pw::Status::InvalidArgument();
  }
  std::array<std::byte, kI2cReadMax> data{};
  // The mask keeps the address in the seven bits SevenBit takes. An address typed with the top bit
  // set is folded down, for example 0xA8 becomes 0x28.
  const pw::Status status = initiator->ReadFor(pw::i2c::Address::SevenBit(address & 0x7F),
                                               pw::ByteSpan(data.data(), count), kI2cTimeout);
  if (!status.ok()) {
    PW_LOG_ERROR("I2C read failed: %s", status.str());
    return status;
  }
  // The reply is opened only after the read has succeeded, so a failed command leaves no
  // half-built array behind its error status.
  util::JsonBuilder& reply = context.StartReplyArray();
  for (size_t i = 0; i < count; ++i) {
    PW_LOG_INFO("0x%x", static_cast<unsigned>(data[i]));
    reply.Append(static_cast<uint8_t>(data[i]));
  }
  return pw::OkStatus();
}

// Shared by the two register reads. The register address and the read go out as one combined
// write-read, so the device sees them as belonging together. The caller chooses the width of the
// address by the length of reg and the number of bytes read by the length of out.
pw::Status ReadRegister(uint8_t bus, uint8_t address, pw::ConstByteSpan reg, pw::ByteSpan out) {
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  const pw::Status status =
      initiator->WriteReadFor(pw::i2c::Address::SevenBit(address & 0x7F), reg, out, kI2cTimeout);
  if (!status.ok()) PW_LOG_ERROR("I2C read failed: %d", static_cast<int>(status.code()));
  return status;
}

// Sends the register number as one byte and logs the one byte that comes back. The value appears
// in the log only; unlike I2cReadRegister16, no reply is built.
pw::Status I2cReadRegister(Context&, uint8_t bus, uint8_t address, uint8_t reg) {
  DESTRUCTIVE();
  const std::array<std::byte, 1> tx{std::byte{reg}};
  std::array<std::byte, 1> rx{};
  PW_TRY(ReadRegister(bus, address, tx, rx));
  PW_LOG_INFO("Data: 0x%x", static_cast<unsigned>(rx[0]));
  return pw::OkStatus();
}

pw::Status I2cReadRegister16(Context& context, uint8_t bus, uint8_t address, uint16_t reg,
                             uint8_t count) {
  DESTRUCTIVE();
  // The high byte of the register address goes first: register 0x1234 is sent as 0x12, 0x34.
  // I2cWriteRegister16 uses the same order.
  const std::array<std::byte, 2> tx{std::byte(reg >> 8), std::byte(reg & 0xFF)};
  // 255 is the largest value count can hold as a uint8_t, so no range check is needed. Widening
  // count would call for one.
  std::array<std::byte, 255> rx{};
  PW_TRY(ReadRegister(bus, address, tx, pw::ByteSpan(rx.data(), count)));
  util::JsonBuilder& reply = context.StartReplyArray();
  for (size_t i = 0; i < count; ++i) reply.Append(static_cast<uint8_t>(rx[i]));
  return pw::OkStatus();
}

// Probes an address with a write of zero bytes: a device that is present acknowledges its address,
// and no data reaches its registers. I2cScan and I2cScanAddr both rely on this.
pw::Status CheckAddress(pw::i2c::Initiator& initiator, uint8_t address) {
  const pw::Status status = initiator.WriteFor(pw::i2c::Address::SevenBit(address & 0x7F),
                                               pw::ConstByteSpan(), kI2cTimeout);
  if (status.ok()) {
    PW_LOG_INFO("ACK from address 0x%02X", address);
  } else {
    // Logged at debug level because a scan meets mostly unused addresses, where a missing
    // acknowledge is the normal outcome.
    PW_LOG_DEBUG("I2C error on address: 0x%x: %s", address, status.str());
  }
  return status;
}

// Probes the bus address by address, collects those that answer and replies with them as an array
// in ascending order. An empty bus is a success with an empty array.
pw::Status I2cScan(Context& context, uint8_t bus) {
  DESTRUCTIVE();
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  PW_LOG_INFO("Enabled...Starting I2C scan");
  constexpr size_t kMaxDevices = 10;
  std::array<uint8_t, kMaxDevices> found{};
  size_t count = 0;
  // Covers 0x08 to 0x77; the 7-bit addresses below and above that range are reserved by the I2C
  // specification.
  for (uint8_t address = 0x08; address <= 0x77; ++address) {
    if (!CheckAddress(*initiator, address).ok()) continue;
    // Tested before the store, so the array is never written past its end. Ten devices are a
    // complete result; when an eleventh answers, the scan stops with Aborted and sends no list,
    // not even the ten it has.
    if (count == kMaxDevices) {
      PW_LOG_ERROR("Max allowable devices %d. Discovered %d", static_cast<int>(kMaxDevices),
                   static_cast<int>(kMaxDevices + 1));
      return pw::Status::Aborted();
    }
    found[count++] = address;
  }
  PW_LOG_INFO("Scan complete, found %d devices", static_cast<int>(count));
  util::JsonBuilder& reply = context.StartReplyArray();
  for (size_t i = 0; i < count; ++i) {
    PW_LOG_INFO("Device found at 7-bit address: 0x%x", found[i]);
    reply.Append(found[i]);
  }
  return pw::OkStatus();
}

// Turns any probe failure into NotFound, a bus time-out included. The precise error is seen only
// in the debug log of CheckAddress.
pw::Status I2cScanAddr(Context&, uint8_t bus, uint8_t address) {
  DESTRUCTIVE();
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  return CheckAddress(*initiator, address).ok() ? pw::OkStatus() : pw::Status::NotFound();
}

pw::Status I2cWrite(Context&, uint8_t bus, uint8_t address, uint8_t count, uint32_t data) {
  DESTRUCTIVE();
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  // Guards the span over tx below, which holds four bytes, while count can be up to 255.
  if (count > kI2cWriteMax) {
    PW_LOG_ERROR("Number of bytes to write exceeds buffer size: %d",
                 static_cast<int>(kI2cWriteMax));
    return pw::Status::InvalidArgument();
  }
  // The data word's bytes, least significant first.
  std::array<std::byte, kI2cWriteMax> tx{};
  // Unpacks the whole word whatever count is; the span in the write below then cuts it. With data
  // 0x04030201 and count 2 the bytes sent are 0x01, 0x02.
  for (size_t i = 0; i < kI2cWriteMax; ++i) tx[i] = std::byte((data >> (8 * i)) & 0xFF);
  const pw::Status status = initiator->WriteFor(pw::i2c::Address::SevenBit(address & 0x7F),
                                                pw::ConstByteSpan(tx.data(), count), kI2cTimeout);
  if (!status.ok()) {
    PW_LOG_ERROR("I2C write failed: %s", status.str());
    return status;
  }
  PW_LOG_INFO("I2C write finished: %s", status.str());
  return pw::OkStatus();
}

// Write half of the register access, used for both address widths. The caller puts the register
// address in front of the value in bytes, and everything goes out in one write.
pw::Status WriteRegister(uint8_t bus, uint8_t address, pw::ConstByteSpan bytes) {
  pw::i2c::Initiator* initiator = FindInitiatorByBusNum(bus);
  if (initiator == nullptr) return pw::Status::FailedPrecondition();
  const pw::Status status =
      initiator->WriteFor(pw::i2c::Address::SevenBit(address & 0x7F), bytes, kI2cTimeout);
  if (!status.ok()) PW_LOG_ERROR("I2C write failed: %s", status.str());
  return status;
}

pw::Status I2cWriteRegister(Context&, uint8_t bus, uint8_t address, uint8_t reg, uint8_t value) {
  DESTRUCTIVE();
  // Register first, then value: writing 0x7F to register 0x10 sends 0x10, 0x7F.
  const std::array<std::byte, 2> tx{std::byte{reg}, std::byte{value}};
  return WriteRegister(bus, address, tx);
}

pw::Status I2cWriteRegister16(Context&, uint8_t bus, uint8_t address, uint16_t reg, uint8_t value) {
  DESTRUCTIVE();
  const std::array<std::byte, 3> tx{std::byte(reg >> 8), std::byte(reg & 0xFF), std::byte{value}};
  return WriteRegister(bus, address, tx);
}

// --- PSRAM -------------------------------------------------------------------

std::byte* PsramBytes() { return reinterpret_cast<std::byte*>(g_environment.psram_region.data()); }
// Requires the full 1 MiB before any single access, so that the commands can compare offsets with
// the constant kPsramBytes alone. A missing region has size zero and fails here, which keeps
// PsramBytes from being used as a null pointer.
bool PsramReady() { return g_environment.psram_region.size_bytes() >= kPsramBytes; }

// Pushes a write out of the data cache and then drops the cached copy, so the value reaches the
// PSRAM and a later read fetches it from there. The order matters: dropping the lines first would
// throw away the data just written.
void CleanRange(const void* address, uint32_t size) {
  const am_hal_cachectrl_range_t range{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)),
                                       size};
  am_hal_cachectrl_dcache_clean(&range);
  am_hal_cachectrl_dcache_invalidate(&range, false);
}

// The offset counts bytes, 0 to 0xFFFFF. The value goes to the log, not into the reply.
pw::Status PsramRead8(Context&, uint32_t offset) {
  DESTRUCTIVE();
  if (offset >= kPsramBytes || !PsramReady()) return pw::Status::InvalidArgument();
  PW_LOG_INFO("PSRAM Read 8 bits at offset %zu: %02x", static_cast<size_t>(offset),
              static_cast<unsigned>(PsramBytes()[offset]));
  return pw::OkStatus();
}

pw::Status PsramRead16(Context&, uint32_t offset) {
  DESTRUCTIVE();
  // The offset counts 16-bit units here, so the limit is half as large. Offset 3 reads bytes 6 and
  // 7, and the last valid offset, 0x7FFFF, reads the last two bytes of the 1 MiB.
  if (offset >= kPsramBytes / 2 || !PsramReady()) return pw::Status::InvalidArgument();
  uint16_t value;
  // memcpy reads the two bytes without treating the byte pointer as a uint16_t pointer, which
  // aliasing rules would not allow.
  std::memcpy(&value, PsramBytes() + 2 * offset, sizeof(value));
  PW_LOG_INFO("PSRAM Read 16 bits at offset %zu: %04x", static_cast<size_t>(offset), value);
  return pw::OkStatus();
}

// Stores one byte and cleans just that range, so PsramRead8 at the same offset shows what the
// memory holds and not merely what the cache does.
pw::Status PsramWrite8(Context&, uint32_t offset, uint8_t value) {
  DESTRUCTIVE();
  if (offset >= kPsramBytes || !PsramReady()) return pw::Status::InvalidArgument();
  PsramBytes()[offset] = std::byte{value};
  CleanRange(PsramBytes() + offset, 1);
  return pw::OkStatus();
}

pw::Status PsramWrite16(Context&, uint32_t offset, uint16_t value) {
  DESTRUCTIVE();
  // Same 16-bit units as PsramRead16. The check also keeps 2 * offset below kPsramBytes, so the
  // doubling cannot overflow.
  if (offset >= kPsramBytes / 2 || !PsramReady()) return pw::Status::InvalidArgument();
  std::memcpy(PsramBytes() + 2 * offset, &value, sizeof(value));
  CleanRange(PsramBytes() + 2 * offset, 2);
  return pw::OkStatus();
}

// Overwrites the whole PSRAM region and does not restore it, so nothing else may depend on its
// contents while this or PsramPrbsTest runs.
pw::Status PsramTest(Context&) {
  DESTRUCTIVE();
  const pw::Status status = diags::PsramWriteReadTest(g_environment.psram_region);
  PW_LOG_INFO("PsramTest: %s", status.ok() ? "Passed" : "Failed");
  return status;
}

pw::Status PsramPrbsTest(Context&) {
  DESTRUCTIVE();
  const pw::Status status = diags::PsramWriteReadPrbs11(g_environment.psram_region);
  PW_LOG_INFO("PsramPrbsTest: %s", status.ok() ? "Passed" : "Failed");
  return status;
}

// --- MCU, MRAM, memory and statistics -----------------------------------------

pw::Status DeviceInfo(Context&) {
  am_util_id_t id{};
  am_util_id_device(&id);
  PW_LOG_INFO("%s %s %c %c 0x%08x 0x%08x", id.pui8VendorName, id.pui8DeviceName, id.ui8ChipRevMaj,
              id.ui8ChipRevMin, static_cast<unsigned>(id.sMcuCtrlDevice.ui32ChipID0),
              static_cast<unsigned>(id.sMcuCtrlDevice.ui32ChipID1));
  return pw::OkStatus();
}

// Reads a single word from the OTP info space. The outcome is reported through the log.
pw::Status McuTrimVer(Context&) {
  uint32_t word = 0;
  const uint32_t status = am_hal_info1_read(AM_HAL_INFO_INFOSPACE_OTP_INFO1, 0x4C4, 1, &word);
  if (status == AM_HAL_STATUS_SUCCESS) {
    PW_LOG_INFO("MCU trim version: %d", static_cast<int>(word));
  } else {
    PW_LOG_ERROR("Error reading MCU trim version: %d", static_cast<int>(status));
  }
  return pw::OkStatus();
}

pw::Status MramForceRecovery(Context&) {
  DESTRUCTIVE();
  // The chip revision is checked before the hook, so an unsuitable revision answers Unimplemented
  // whether or not the board has a recovery function, and Unavailable always means the hook is
  // missing.
  if (!diags::MramRecoverySupported()) {
    PW_LOG_ERROR("Mram force recovery not supported!");
    return pw::Status::Unimplemented();
  }
  if (g_environment.start_mram_recovery == nullptr) return pw::Status::Unavailable();
  g_environment.start_mram_recovery();
  PW_LOG_INFO("Mram force recovery app init!");
  return pw::OkStatus();
}

// Replies with one flat object of build facts. It is not behind DESTRUCTIVE, so it also answers in
// builds that switch the diagnostics off.
pw::Status SablenBuildInfo(Context& context) {
  namespace info = vek::build::info;
  util::JsonBuilder& reply = context.StartReplyObject();
  reply.Add("commit_hash", "build-not-stamped");
  reply.Add("version", info::VersionString());
  reply.Add("build_date", "build-not-stamped");
  reply.Add("local_modifications", "build-not-stamped");
  reply.Add("release_configuration", info::ReleaseConfiguration());
  reply.Add("device", info::Device());
  reply.Add("target_hardware", info::TargetHw());
  reply.Add("application", info::Application());
  const auto config = info::ApplicationConfig();
  // The key is always present: without a configuration the reply holds the text "None" rather than
  // leaving the field out, so readers of the reply need no special case.
  reply.Add("application_config", config.has_value() ? *config : std::string_view("None"));
  return reply.status();
}

pw::Status SleepForever(Context&) {
  DESTRUCTIVE();
  PW_LOG_INFO("Entering deep sleep. Restart MCU to recover");
  // The log line above comes first because nothing can be logged once the MCU sleeps. OkStatus
  // below is reached only if the hook returns.
  if (g_environment.sleep_forever == nullptr) return pw::Status::Unavailable();
  g_environment.sleep_forever();
  return pw::OkStatus();
}

// --- Faults ------------------------------------------------------------------

constexpr std::array<const char*, 13> kFaultNames = {
    "FATAL_LOG",    "FATAL_LOG_INT", "WATCHDOG",    "AP_WATCHDOG", "STACK_OVERFLOW",
    "MPU",          "MPU_INT",       "DIV0",        "DIV0_INT",    "DIV0_u64",
    "DIV0_u64_INT", "DIV0_s64",      "DIV0_s64_INT"};

// Takes its arguments from the context because both are optional: with none given it injects
// FATAL_LOG outside a critical section. An unknown name gives InvalidArgument and no fault.
pw::Status McuFault(Context& context) {
  DESTRUCTIVE();
  const char* name = context.arguments().FindOptionalArgument("fault_type");
  if (name == nullptr) name = "FATAL_LOG";
  const bool locked = context.arguments().GetOptional<bool>("enable_critical_section", false);
  for (size_t i = 0; i < kFaultNames.size(); ++i) {
    if (!EqualsIgnoringCase(name, kFaultNames[i])) continue;
    if (g_environment.inject_fault == nullptr) return pw::Status::Unavailable();
    // The fault number is the position in kFaultNames plus one: "WATCHDOG" at index 2 is passed as
    // 3. The order of that table is therefore part of the contract with the hook, and a new name
    // belongs at its end.
    return g_environment.inject_fault(static_cast<uint32_t>(i + 1), locked);
  }
  return pw::Status::InvalidArgument();
}

// --- Trace -------------------------------------------------------------------

pw::Status TraceEnable(Context&, bool enable) {
  VekTraceEnableInternal(enable);
  return pw::OkStatus();
}

// Streams the blocks of one contiguous piece of the trace ring.
pw::Status StreamTraceBlocks(Context& context,
                             pw::span<const vek::hardware::trace::TraceBlock> blocks,
                             util::JsonObject& object, size_t& streamed) {
  // Sends each block as its own JSON object. The low byte of word0 tells them apart: non-zero is
  // an event, with the time in the upper 24 bits and an id in word1; word0 of 0 is an argument
  // that points at a text; a low byte of 0 under other bits is a plain number. For example word0
  // 0x00012305 is event 5 at time 0x123.
  for (const auto& block : blocks) {
    object.clear();
    if ((block.word0 & 0xFF) != 0) {
      object.Add("event", block.word0 & 0xFF);
      object.Add("time", block.word0 >> 8);
      object.Add("id", block.word1);
    } else if (block.word0 == 0) {
      // word1 holds the address of a text in the device's own memory, so such a block can be read
      // as a string only on the device that recorded it.
      object.Add("arg", reinterpret_cast<const char*>(static_cast<uintptr_t>(block.word1)));
    } else {
      object.Add("arg", block.word1);
    }
    // Streams before the next pass clears the object, which is reused for each block. A failure
    // leaves both loops of TraceBuffer at once.
    PW_TRY(context.Stream(object));
    // Pauses 20 ms after every tenth object. The counter belongs to the caller and runs on from
    // the first piece into the second, so the rhythm does not restart between them.
    if (++streamed % 10 == 0) SleepMs(20);
  }
  return pw::OkStatus();
}

// Streams the trace ring in its two contiguous pieces, the second only if the first went through.
pw::Status TraceBuffer(Context& context) {
  // Static to keep the 128-byte buffer off the shell task's stack. The command is therefore not
  // reentrant.
  static util::GenericJsonBuffer<128, util::JsonObject> object;
  // Recording stops before the spans are taken. Otherwise new events, those caused by the
  // streaming among them, would overwrite blocks while they are being walked.
  VekTraceEnableInternal(false);
  pw::span<const vek::hardware::trace::TraceBlock> first;
  pw::span<const vek::hardware::trace::TraceBlock> second;
  vek::hardware::trace::GetTraceEntriesInCrash(first, second);
  size_t streamed = 0;
  pw::Status status = StreamTraceBlocks(context, first, object, streamed);
  if (status.ok()) status = StreamTraceBlocks(context, second, object, streamed);
  // Tracing comes back on however the walk ended.
  VekTraceEnableInternal(true);
  return status;
}

// --- Board peripherals and manufacturing tests --------------------------------

constexpr uint32_t kWifiSeed = 0x57494649;
// 24 bytes are six 32-bit words, which is how WifiUartTest fills a packet. The size must stay a
// multiple of four, or the tail of each packet would remain zero.
constexpr size_t kWifiPacketBytes = 24;
constexpr uint32_t kWifiPackets = 200;
// The text has 23 characters and its terminator fills the 24th byte, so the comparison in
// WifiUartTest covers the terminator too.
constexpr char kLoopbackTestStaticPacket[kWifiPacketBytes] = "This is loop back test!";

// True if one of the word's four bytes is backspace, line feed, carriage return or delete in
// ASCII. WifiUartTest skips such words, so its packets carry none of these. For example 0x41420A43
// is refused for the 0x0A in its second-lowest byte.
bool HasControlByte(uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = static_cast<uint8_t>(word >> (8 * i));
    if (b == 0x08 || b == 0x0A || b == 0x0D || b == 0x7F) return true;
  }
  return false;
}

// Sends 200 pseudo-random packets and compares what comes back. A write error ends the run, while
// a failed read or a mismatch is noted and the run goes on, so the log shows how many packets were
// affected; the verdict follows at the end.
pw::Status WifiUartTest(Context&) {
  LoopbackUart* uart = g_environment.wifi_uart;
  if (uart == nullptr) return pw::Status::Unavailable();
  PW_LOG_INFO("WifiUartTest: Starting data loopback");
  uint32_t state = kWifiSeed;
  bool failed = false;
  for (uint32_t packet = 0; packet < kWifiPackets; ++packet) {
    std::array<std::byte, kWifiPacketBytes> sent{};
    for (size_t w = 0; w < kWifiPacketBytes / 4; ++w) {
      while (HasControlByte(state)) state = diags::Prbs11(state);
      // Splits the word least significant byte first, so w and b together fill the packet without
      // gaps: word 1 goes to bytes 4 to 7.
      for (size_t b = 0; b < 4; ++b) sent[4 * w + b] = std::byte((state >> (8 * b)) & 0xFF);
      // Advances once more after a word is used, since otherwise the next pass would find the same
      // acceptable state and repeat the word.
      state = diags::Prbs11(state);
    }
    std::array<std::byte, kWifiPacketBytes> received{};
    // Takes out bytes left over from an earlier packet. The result is ignored because an empty
    // line, and so a time-out, is the expected case.
    uart->Read(received, 10).IgnoreError();  // drain
    const pw::Status write = uart->Write(sent);
    if (!write.ok()) {
      PW_LOG_ERROR("WifiUartTest: Failed - UART Write error %s, packet(%u)", write.str(),
                   static_cast<unsigned>(packet));
      return write;
    }
    uart->ClearRx();
    // Wipes what the drain may have left in the array, so that old bytes cannot pass for part of
    // this packet's answer.
    received.fill(std::byte{0});
    const pw::Status read = uart->Read(received, 1000);
    if (!read.ok()) {
      PW_LOG_ERROR("WifiUartTest: Failed - UART Read error %s, packet(%u)", read.str(),
                   static_cast<unsigned>(packet));
      failed = true;
      continue;
    }
    // The far end may answer with this fixed text instead of an echo. Such a packet is logged and
    // does not count as a failure, though it differs from what was sent.
    if (std::memcmp(received.data(), kLoopbackTestStaticPacket, kWifiPacketBytes) == 0) {
      PW_LOG_INFO("WifiUartTest: Received static packet, packet(%u)",
                  static_cast<unsigned>(packet));
      continue;
    }
    if (received == sent) {
      PW_LOG_INFO("WifiUartTest: Ok, packet(%u)", static_cast<unsigned>(packet));
    } else {
      PW_LOG_ERROR("WifiUartTest: Failed - Data mismatch, packet(%u)",
                   static_cast<unsigned>(packet));
      failed = true;
    }
    for (std::byte b : sent) PW_LOG_DEBUG("Sent byte: %02x", static_cast<unsigned>(b));
    for (std::byte b : received) PW_LOG_DEBUG("Received byte: %02x", static_cast<unsigned>(b));
  }
  // A run with lost or corrupted packets is not a pass.
  if (failed) {
    PW_LOG_ERROR("WifiUartTest: Failed");
    return pw::Status::DataLoss();
  }
  PW_LOG_INFO("WifiUartTest: Passed");
  return pw::OkStatus();
}

pw::Status BtOffloadEnable(Context&) {
  return Post(kBtOffloadService, Message(bt_offload_messages::kEnableHwInterface));
}

pw::Status BtOffloadMfgTest(Context& context) {
  const char* name = context.arguments().FindOptionalArgument("mfg_test");
  if (name == nullptr) name = "all";
  constexpr std::array<const char*, 6> kTests = {"BtRegoff", "UartTxRx", "UartRts",
                                                 "HostWake", "DevWake",  "MotionGate"};
  // The index in kTests is the test number sent to the service: "HostWake" is sent as 3.
  // Reordering the names would start different tests under the same name.
  for (size_t i = 0; i < kTests.size(); ++i) {
    if (EqualsIgnoringCase(name, kTests[i])) {
      return Post(kBtOffloadService,
                  Message(bt_offload_messages::kMfgTest, static_cast<uint32_t>(i)));
    }
  }
  // Also the case when no argument was given, because the name then defaults to "all". It is a
  // message type of its own, not a test number.
  if (EqualsIgnoringCase(name, "all"))
    return Post(kBtOffloadService, Message(bt_offload_messages::kMfgTestAll));
  PW_LOG_ERROR("Unknown MFG test <%s>", name);
  return pw::Status::InvalidArgument();
}

// --- Brightness, motion and render messages ------------------------------------

pw::Status BrightnessSet(Context&, uint16_t level) {
  // Takes the raw level and forwards it unchecked; DisplaySetBrightness is the counterpart that
  // takes a percentage and limits it.
  return SendDisplayMessage(BrightnessMsg(level));
}
pw::Status BrightnessTilt(Context&) {
  return Post(kBrightnessService, Message(brightness_messages::kSimulateTilt, 0u));
}
// Same message as BrightnessTilt, which sends a delay of 0. The waiting is left to the brightness
// service, so the shell is free again at once.
pw::Status BrightnessTiltDelayedMs(Context&, uint32_t delay) {
  return Post(kBrightnessService, Message(brightness_messages::kSimulateTilt, delay));
}
pw::Status BrightnessUntilt(Context&) {
  return Post(kBrightnessService, Message(brightness_messages::kSimulateUntilt));
}
pw::Status RttCancel(Context&) { return Post(kAudioService, Message(audio_messages::kRttCancel)); }
// The delayed form is a separate message type here, unlike the tilt commands, where the delay is a
// value of the same message.
pw::Status RttCancelDelayedMs(Context&, uint32_t delay) {
  return Post(kAudioService, Message(audio_messages::kRttCancelDelayed, delay));
}
pw::Status RttMotion(Context&) { return Post(kAudioService, Message(audio_messages::kRttTrigger)); }
pw::Status RttMotionDelayedMs(Context&, uint32_t delay) {
  return Post(kAudioService, Message(audio_messages::kRttTriggerDelayed, delay));
}
// Passes the frame rate on as typed; the limits are the render service's business.
pw::Status RenderSetFpsThrottle(Context&, uint32_t fps) {
  return Post(kRenderService, Message(AsType(RenderMessageType::kSetFpsThrottle), fps));
}
pw::Status RenderDumpStats(Context&) {
  return Post(kRenderService, Message(AsType(RenderMessageType::kDumpRenderStats)));
}
pw::Status RenderResetStats(Context&) {
  return Post(kRenderService, Message(AsType(RenderMessageType::kResetRenderStats)));
}

// --- Display -------------------------------------------------------------------

pw::Status DisplayOn(Context&) { return SendDisplayMessage(ModeMsg(4)); }
pw::Status DisplayOff(Context&) { return SendDisplayMessage(ModeMsg(2)); }
// Leaving idle always asks for mode 4, as DisplayOn does, and not for the mode that was set
// before. Disabling idle on a display that is off therefore requests that it be turned on.
pw::Status DisplayIdle(Context&, bool enable) {
  return SendDisplayMessage(ModeMsg(enable ? 3 : 4));
}
// As with DisplayIdle, disabling means a request for mode 4, whatever mode came before.
pw::Status DisplaySetHighBrightness(Context&, bool enable) {
  return SendDisplayMessage(ModeMsg(enable ? 5 : 4));
}

pw::Status DisplaySetMode(Context& context, uint8_t mode) {
  // Accepts 1 to 5 only, the modes listed in the command's help text.
  if (mode == 0 || mode > 5) return pw::Status::InvalidArgument();
  auto now = [] {
    return g_environment.high_resolution_ticks != nullptr ? g_environment.high_resolution_ticks()
                                                          : 0;
  };
  // The ticks are taken around the post alone, so the reply tells how long the hand-over to the
  // queue took and not how long the panel needs to change mode. Without a tick source both
  // readings are 0 and so is the reply.
  const uint64_t start = now();
  PW_TRY(SendDisplayMessage(ModeMsg(mode)));
  const uint64_t end = now();
  context.StartReplyObject().Add("time_spent_usec", (end - start) / 6);
  return pw::OkStatus();
}

// Scales a percentage to 0 to 255 and cuts off the fraction: 50 gives 127.5 and so 127, 100 gives
// 255. Values above 100 are limited first, so 150 also gives 255, which keeps the cast in range.
uint16_t PercentToLevel(float percent) {
  const float level = std::min(percent, 100.0f) * 255.0f / 100.0f;
  // Negative results are caught here, since converting a negative float to an unsigned type is
  // undefined.
  return level <= 0.0f ? 0 : static_cast<uint16_t>(level);
}

pw::Status DisplaySetBrightness(Context&, float percent) {
  return SendDisplayMessage(BrightnessMsg(PercentToLevel(percent)));
}

pw::Status DisplaySetBrightnessRampDuration(Context&, uint32_t duration) {
  Message::Payload payload(
      new Message::TypedPayload<RampDurationRequest>(RampDurationRequest{duration}));
  return SendDisplayMessage(Message(display_messages::kBrightnessRampDuration, std::move(payload)));
}

// Sweeps the brightness down and up again in steps of one percent, with 1 ms between them. A count
// of 0 stands for 0x80000000 steps, which at 1 ms each is more than 24 days.
pw::Status DisplaySetBrightnessRepeatedly(Context&, uint32_t count) {
  const uint32_t steps = count == 0 ? 0x80000000u : count;
  int p = 100;
  int step = 1;
  for (uint32_t i = 0; i < steps; ++i) {
    // q is the unclamped step, and the turn is decided on it below. From 100 the first q is 101:
    // 100 is sent and the direction flips, then 99, 98 and so on follow. At the bottom q reaches
    // -1, 0 is sent a second time and the sweep rises again.
    const int q = p + step;
    p = std::clamp(q, 0, 100);
    // A refused post is ignored so that one full queue does not end a long sweep. The cast is in
    // range because p has just been clamped: 100 gives 255 and 50 gives 127.
    SendDisplayMessage(BrightnessMsg(static_cast<uint16_t>(p * 255 / 100))).IgnoreError();
    SleepMs(1);
    if (q > 100) step = -1;
    if (q < 0) step = 1;
  }
  return pw::OkStatus();
}

pw::Status DisplaySetCheckerboardEnabled(Context&, bool enable) {
  PW_LOG_INFO("DisplaySetCheckerboardEnabled: %s checkerboard", enable ? "Enabling" : "Disabling");
  return SendDisplayMessage(
      Message(enable ? display_messages::kCheckerboardOn : display_messages::kCheckerboardOff));
}

// The mask is a sum of the bits named in the help text: 6 asks for Vsync and ultra-low-power
// logging, 0 turns all of it off.
pw::Status DisplaySetDsiLoggingEnabled(Context&, uint8_t mask) {
  return SendDisplayMessage(Message(display_messages::kDsiLogging, mask));
}

pw::Status DisplayWriteReg(Context&, uint8_t reg, uint8_t value) {
  DESTRUCTIVE();
  // Register and value share the message's one number, with the register in bits 8 to 15: register
  // 0x51 with value 0xFF is sent as 0x51FF. The receiver has to take it apart the same way.
  return SendDisplayMessage(
      Message(display_messages::kDsiWrite, (static_cast<uint32_t>(reg) << 8) | value));
}

// Runs `draw` on the framebuffer between render begin and render complete.
template <typename Draw>
pw::Status WithFramebuffer(Draw&& draw) {
  if (g_environment.begin_render == nullptr) return pw::Status::Unavailable();
  // Blocks until the hook hands over the pixels. On an error the function returns here without
  // end_render; the hook has then to undo its own registration, as WaitForRenderBegin does.
  PW_TRY_ASSIGN(std::byte * pixels, g_environment.begin_render());
  if (pixels == nullptr) return pw::Status::Unavailable();
  // The draw's status is kept while end_render runs, so a draw that refuses its arguments still
  // gives the framebuffer back, and the caller still sees the error.
  const pw::Status status = draw(g_environment.framebuffer, pixels);
  if (g_environment.end_render != nullptr) g_environment.end_render();
  return status;
}

pw::Status DisplayDrawDot(Context&, uint16_t x, uint16_t y) {
  DESTRUCTIVE();
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    constexpr int kSize = 10;
    // Centres a 10 by 10 square on the point: x = 100 covers columns 95 to 104. Near the left or
    // top edge the start is held at 0 and the size stays, so x = 3 covers columns 0 to 9. The
    // subtraction is done in int, so it can go below zero before max.
    const diags::Rect rect{static_cast<uint16_t>(std::max(x - kSize / 2, 0)),
                           static_cast<uint16_t>(std::max(y - kSize / 2, 0)), kSize, kSize};
    diags::RectangleRgba(fb, pixels, rect, {255, 255, 255, 255});
    return pw::OkStatus();
  });
}

pw::Status DisplayDrawRect(Context&, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                           uint8_t red, uint8_t green, uint8_t blue) {
  DESTRUCTIVE();
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    // Parts outside the framebuffer are clipped by RectangleRgba, and a rectangle wholly outside
    // draws nothing yet still reports success.
    diags::RectangleRgba(fb, pixels, {left, top, width, height}, {red, green, blue, 255});
    return pw::OkStatus();
  });
}

pw::Status DisplayDrawRectRaw(Context&, uint16_t left, uint16_t top, uint16_t width,
                              uint16_t height, uint32_t raw_color) {
  DESTRUCTIVE();
  // Colours beyond the device range (0x00RRGGBB) are refused before drawing.
  if ((raw_color >> 24) != 0) return pw::Status::InvalidArgument();
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    diags::RectangleRgba(fb, pixels, {left, top, width, height},
                         diags::DeviceColorToRgba(raw_color));
    return pw::OkStatus();
  });
}

pw::Status DisplayDrawRectRandomColor(Context&, uint32_t left, uint32_t top, uint32_t width,
                                      uint32_t height) {
  DESTRUCTIVE();
  // Seeds once per boot, so repeated commands carry on with the random sequence instead of
  // starting it again. Without a tick source the seed is 0 and the sequence is the same after each
  // restart.
  static bool seeded = false;
  if (!seeded) {
    std::srand(static_cast<unsigned>(g_environment.high_resolution_ticks != nullptr
                                         ? g_environment.high_resolution_ticks()
                                         : 0));
    seeded = true;
  }
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    // Unlike the other rectangle commands, a start outside the framebuffer is reported as an
    // error. It is checked inside the lambda because the check needs the framebuffer's size, and
    // WithFramebuffer still completes the frame.
    if (left >= fb.width || top >= fb.height) return pw::Status::OutOfRange();
    // The sum is formed in 64 bits because both operands are full 32-bit arguments. Left 5 with
    // width 0xFFFFFFFF would wrap to 4 in 32 bits and draw nothing; here it is limited to the
    // framebuffer's width.
    const uint32_t right = std::min<uint64_t>(fb.width, uint64_t{left} + width);
    const uint32_t bottom = std::min<uint64_t>(fb.height, uint64_t{top} + height);
    for (uint32_t x = left; x < right; ++x) {
      for (uint32_t y = top; y < bottom; ++y) {
        // The product needs 64 bits, since a 31-bit random number times 0xFFFF does not fit into
        // 32. The division scales it back to at most 0xFFFF for that range.
        const uint32_t color =
            static_cast<uint32_t>((static_cast<uint64_t>(std::rand()) * 0xFFFF) / 0x7FFFFFFF);
        diags::DrawPixel(fb, pixels, y * fb.row_pixels() + x, diags::DeviceColorToRgba(color));
      }
    }
    return pw::OkStatus();
  });
}

pw::Status DisplaySetRgbColor(Context&, uint8_t red, uint8_t green, uint8_t blue) {
  DESTRUCTIVE();
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    // The rectangle covers the full width and height, so this paints the whole framebuffer in one
    // colour.
    diags::RectangleRgba(fb, pixels,
                         {0, 0, static_cast<uint16_t>(fb.width), static_cast<uint16_t>(fb.height)},
                         {red, green, blue, 255});
    return pw::OkStatus();
  });
}

pw::Status DisplaySetRgbAndPixelPercent(Context&, uint8_t red, uint8_t green, uint8_t blue,
                                        uint16_t percent) {
  DESTRUCTIVE();
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    // Blackens the whole framebuffer first. The pixels lit by the next call are then the only ones
    // that are not black, which the percentage depends on.
    diags::RectangleRgba(fb, pixels,
                         {0, 0, static_cast<uint16_t>(fb.width), static_cast<uint16_t>(fb.height)},
                         diags::ColorToRgba(4));
    diags::FillPixelPercentWithRgbaIntensity(fb, pixels, {red, green, blue, 255}, percent);
    return pw::OkStatus();
  });
}

// --- Commands over the board's other parts ---------------------------------------

// Takes messages from the shell service's queue, dropping others, until one
// of `type` arrives.
pw::Status WaitForMessage(uint16_t type, Message& message) {
  // Reported as an error instead of looping, since without the hook there is nothing to block on
  // and message would never change.
  if (g_environment.wait_message == nullptr) return pw::Status::Unavailable();
  do {
    g_environment.wait_message(&message);
  } while (message.Type() != type);
  return pw::OkStatus();
}

// Logs the three counters of the link test. The command succeeds if the test could be run;
// failures on the link show in the difference between the tests and the successes.
pw::Status AdspLinkTest(Context&, int32_t count) {
  if (g_environment.adsp_link_test == nullptr) return pw::Status::Unavailable();
  const AdspLinkTestResult result = g_environment.adsp_link_test(count);
  PW_LOG_INFO("adsp link test: num_tests=%d, success=%d, slow=%d", static_cast<int>(result.tests),
              static_cast<int>(result.successes), static_cast<int>(result.slow));
  return pw::OkStatus();
}

pw::Status AfeSetMaxLedCurrent(Context&, uint16_t milliamps) {
  PW_LOG_INFO("Changing AFE Regulator LED Current: %d mA", milliamps);
  if (g_environment.set_max_led_current == nullptr) return pw::Status::Unavailable();
  return g_environment.set_max_led_current(milliamps);
}

pw::Status BrightnessRead(Context& context) {
  // Checked before the request goes out, although WaitForMessage checks it too: otherwise the
  // service could answer a command that has already given up, and the reply would stay in the
  // shell's queue.
  if (g_environment.wait_message == nullptr) return pw::Status::Unavailable();
  PW_TRY(SendDisplayMessage(Message(display_messages::kBrightnessRead)));
  Message answer;
  PW_TRY(WaitForMessage(display_messages::kBrightnessReadReply, answer));
  // The reply may carry the brightness as a request structure or as a plain number. The payload
  // kind must be tested first, because each form is read through a different accessor.
  const uint16_t brightness = answer.Kind() == Message::PayloadKind::kPayload
                                  ? answer.PayloadAs<DisplayBrightnessRequest>().brightness
                                  : static_cast<uint16_t>(answer.Value());
  PW_LOG_INFO("Display (AOD) brightness: %d", brightness);
  context.ReplyValue(brightness);
  return pw::OkStatus();
}

// Logs the mask of allocated clients and then one line for each client whose bit is set in the
// active mask. An active mask of 0x5 lists bits 0 and 2 with their names.
pw::Status CpuDvfsDumpState(Context&) {
  CpuDvfsControl* dvfs = g_environment.cpu_dvfs;
  if (dvfs == nullptr) return pw::Status::Unavailable();
  PW_LOG_INFO("CpuDvfsDumpState: Allocated Client Mask = 0x%08x",
              static_cast<unsigned>(dvfs->AllocatedClientMask()));
  PW_LOG_INFO("Active Client Mask Format:");
  PW_LOG_INFO("\tMask Index: <Client_Name>");
  const uint32_t active = dvfs->ActiveClientMask();
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((active & (1u << bit)) != 0) {
      PW_LOG_INFO("\t0x%08x:\t%s", static_cast<unsigned>(bit), dvfs->ClientName(bit));
    }
  }
  return pw::OkStatus();
}

// Reads the power mode from the HAL rather than from what was last requested. PW_CHECK stops the
// firmware if the HAL reports an error, so callers get a valid mode and have nothing to check.
uint32_t McuModeStatus() {
  am_hal_pwrctrl_mcu_mode_e mode = AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER;
  const uint32_t status = am_hal_pwrctrl_mcu_mode_status(&mode);
  PW_CHECK_UINT_EQ(status, AM_HAL_STATUS_SUCCESS);
  return static_cast<uint32_t>(mode);
}

pw::Status CpuDvfsFreqTest(Context& context) {
  const uint32_t freq = context.arguments().GetOptional<uint32_t>("freq", 96);
  PW_LOG_INFO("CpuDvfsFreqTest: %u MHz", static_cast<unsigned>(freq));
  // Only the two frequencies that correspond to an MCU mode are taken: 96 stands for low power and
  // 250 for high performance. Leaving the argument out means 96.
  if (freq != 96 && freq != 250) return pw::Status::InvalidArgument();
  CpuDvfsControl* dvfs = g_environment.cpu_dvfs;
  if (dvfs == nullptr) return pw::Status::Unavailable();
  const uint32_t wanted =
      freq == 250 ? AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE : AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER;
  // Already in the wanted mode, so the shell's vote stays as it is. A vote is therefore changed
  // only when the current mode differs from the request.
  if (McuModeStatus() == wanted) return pw::OkStatus();
  // The shell is one client among several. It votes for the fast mode or withdraws that vote, and
  // the mode that results is read back for the log below instead of being assumed.
  dvfs->SetShellVote(freq == 250);
  PW_LOG_INFO("New CPU Freq = %u MHz",
              McuModeStatus() == AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE ? 250u : 96u);
  return pw::OkStatus();
}

pw::Status GetPmicIrqState(Context&) {
  pw::digital_io::DigitalInInterrupt* line = g_environment.pmic_irq;
  if (line == nullptr) return pw::Status::Unavailable();
  PW_TRY(line->Enable());
  const pw::Result<pw::digital_io::State> state = line->GetState();
  // The line is released before the read's result is examined, so a failed read does not leave it
  // enabled.
  line->Disable().IgnoreError();
  PW_TRY(state.status());
  // The line is active low, so the logical state kActive is reported as a low level on the pin.
  PW_LOG_INFO("PMIC_IRQ_N is %s", *state == pw::digital_io::State::kActive ? "low" : "high");
  return pw::OkStatus();
}

pw::Status Pmx7300PonHlosIntEnable(Context&, bool enable) {
  PW_LOG_INFO("Pmx7300PonHlosIntEnable: %d", enable ? 1 : 0);
  if (g_environment.pmic_pon_hlos_int_enable == nullptr) return pw::Status::Unavailable();
  return g_environment.pmic_pon_hlos_int_enable(enable);
}

// Takes one snapshot of the heap counters and uses it for both the log and the reply, so the two
// agree. The logged difference between allocations and frees is the number of blocks still in use.
pw::Status HeapStat(Context& context) {
  HeapStats_t stats{};
  vPortGetSystemHeapStats(&stats);
  PW_LOG_INFO("HeapInfo: size %d, free %d, lowest free %d, num free blocks %d",
              static_cast<int>(stats.xHeapSizeInBytes),
              static_cast<int>(stats.xAvailableHeapSpaceInBytes),
              static_cast<int>(stats.xMinimumEverFreeBytesRemaining),
              static_cast<int>(stats.xNumberOfFreeBlocks));
  PW_LOG_INFO("HeapInfo: malloc calls: %d, free calls: %d (diff %d)",
              static_cast<int>(stats.xNumberOfAllocationCalls),
              static_cast<int>(stats.xNumberOfFrees),
              static_cast<int>(stats.xNumberOfAllocationCalls - stats.xNumberOfFrees));
  util::JsonBuilder& reply = context.StartReplyObject();
  reply.Add("heap_size", static_cast<uint64_t>(stats.xHeapSizeInBytes));
  reply.Add("mem_avail", static_cast<uint64_t>(stats.xAvailableHeapSpaceInBytes));
  reply.Add("min_avail", static_cast<uint64_t>(stats.xMinimumEverFreeBytesRemaining));
  reply.Add("num_free_blocks", static_cast<uint64_t>(stats.xNumberOfFreeBlocks));
  return reply.status();
}

// Finds the model by its exact name and runs the profiler on it with a temporary scratch buffer.
// If nothing matches, the available names are logged to help the user.
pw::Status MlProfile(Context&, const char* model) {
  ModelProfiler* profiler = g_environment.ml_profiler;
  std::optional<size_t> found;
  // A missing profiler counts as having no models. The search then finds nothing and the function
  // returns below, which is why later uses of profiler need no null check.
  const size_t count = profiler != nullptr ? profiler->model_count() : 0;
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(profiler->model_name(i), model) == 0) found = i;  // the last match wins
  }
  if (!found.has_value()) {
    PW_LOG_ERROR("Failed to find model '%s'", model);
    PW_LOG_INFO("Available TFLM models are:");
    for (size_t i = 0; i < count; ++i) PW_LOG_INFO("    %s", profiler->model_name(i));
    return pw::Status::InvalidArgument();
  }
  constexpr size_t kScratchBytes = 61440;
  // Uses the heap because 60 KiB is too much for a task's stack. The nothrow form gives null when
  // memory is short, which becomes ResourceExhausted, and the trailing parentheses zero the
  // buffer.
  std::byte* scratch = new (std::nothrow) std::byte[kScratchBytes]();
  if (scratch == nullptr) return pw::Status::ResourceExhausted();
  const pw::Status status = profiler->ProfileModel(*found, pw::ByteSpan(scratch, kScratchBytes));
  // Freed before the status is returned, on success and failure alike.
  delete[] scratch;
  return status;
}

// With the size below, the checksum covers 0x00410000 up to but not including 0x00800000. A stored
// reference value is valid only for exactly this range.
constexpr uint32_t kMramCrcStart = 0x00410000;
constexpr uint32_t kMramCrcSize = 0x3F0000;

pw::Status MramCrc(Context&) {
  const uint32_t crc = vek::hardware::ambiq::apollo5::Crc32::Calculate(
      vek::hardware::ambiq::apollo5::DeviceMemory(kMramCrcStart, kMramCrcSize), kMramCrcSize);
  PW_LOG_INFO("Mram CRC: 0x%x", static_cast<unsigned>(crc));
  return pw::OkStatus();
}

// True if text begins with prefix. A text shorter than the prefix does not match, because strncmp
// meets its terminator first.
bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

pw::Status PrintStatVars(Context& context) {
  PW_LOG_INFO("Stat Variables");
  // Brings statistics that are computed on demand up to date before the list is walked; without it
  // their last stored values would be printed.
  vek::stats::StatVars::UpdateLazyStats();
  uint32_t count = 0;
  for (const auto* v = vek::stats::StatVars::First(); v != nullptr; v = v->next()) {
    char value[32];
    v->to_cstring(value, sizeof(value));
    PW_LOG_INFO("  %s: %s", v->name(), value);
    ++count;
  }
  // The reply is the number of variables printed, so a caller can tell whether the log is
  // complete.
  context.ReplyValue(count);
  return pw::OkStatus();
}

pw::Status ResetStatVars(Context& context, const char* prefix) {
  PW_LOG_INFO("Stat Variables reset:");
  vek::stats::StatVars::UpdateLazyStats();
  // A prefix whose first character is '*' selects all names; anything after the star is ignored.
  const bool all = prefix[0] == '*';
  for (const auto* v = vek::stats::StatVars::First(); v != nullptr; v = v->next()) {
    // Persistent variables are skipped even when the star is given, so their values outlast this
    // command.
    if (v->persistent() || !(all || StartsWith(v->name(), prefix))) continue;
    // The dictionary hands out const views; resetting is the owner's
    // operation that this command performs on its behalf.
    auto* variable = const_cast<vek::stats::StatVariableBase*>(v);
    variable->reset();
    char value[32];
    // Formats the value after the reset, so the log shows what the variable now holds.
    variable->to_cstring(value, sizeof(value));
    PW_LOG_INFO("  %s: %s", v->name(), value);
  }
  // A constant, not a count: unlike PrintStatVars, the reply does not tell how many variables
  // matched.
  context.ReplyValue(1);
  return pw::OkStatus();
}

// The tags let the receiver of the debug log tell the records apart: 7 and 8 belong to
// TraceBufferCrash, 2 and 3 to the raw trace dump. They are part of the format, so changing one
// breaks the reader.
constexpr uint16_t kCrashSnapshotTag = 7;
constexpr uint16_t kCrashSnapshotStatusTag = 8;
constexpr uint16_t kTraceDumpTag = 2;
constexpr uint16_t kTraceDumpEndTag = 3;

pw::Status WriteDebugLog(uint16_t tag, const void* data, size_t size) {
  if (g_environment.write_debug_log == nullptr) return pw::Status::Unavailable();
  return g_environment.write_debug_log(tag, data, size);
}
void FlushDebugLog() {
  if (g_environment.flush_debug_log != nullptr) g_environment.flush_debug_log();
}

// Sends the stored crash snapshot as one record, followed by a one-byte record with the status of
// that write, so the receiver learns whether the first record is complete. A missing hook and an
// empty snapshot are treated alike.
pw::Status TraceBufferCrash(Context&) {
  const pw::ConstByteSpan snapshot = g_environment.crash_snapshot != nullptr
                                         ? g_environment.crash_snapshot()
                                         : pw::ConstByteSpan();
  if (snapshot.empty()) {
    PW_LOG_ERROR("Crash snapshot not available");
    return pw::Status::FailedPrecondition();
  }
  PW_LOG_INFO("Sending crash snapshot (%zu bytes)", snapshot.size());
  const pw::Status status = WriteDebugLog(kCrashSnapshotTag, snapshot.data(), snapshot.size());
  const uint8_t code = static_cast<uint8_t>(status.code());
  WriteDebugLog(kCrashSnapshotStatusTag, &code, sizeof(code)).IgnoreError();
  FlushDebugLog();
  if (g_environment.clear_crash_snapshot != nullptr) g_environment.clear_crash_snapshot();
  return status;
}

constexpr size_t kMaxTraceTasks = 50;
constexpr size_t kTraceTaskNameBytes = 32;

pw::Status TraceMetaData(Context& context) {
  if (g_environment.list_tasks == nullptr || g_environment.task_count == nullptr) {
    return pw::Status::Unavailable();
  }
  // Checked before the list is fetched, because tasks has room for 50 entries. A larger system is
  // refused instead of being listed in part.
  if (g_environment.task_count() > kMaxTraceTasks) {
    PW_LOG_ERROR("More tasks than tracing supports");
    return pw::Status::ResourceExhausted();
  }
  // Static to spare the shell task's stack; the contents are replaced on each run, and only the
  // first count entries are valid.
  static std::array<ShellEnvironment::TaskInfo, kMaxTraceTasks> tasks;
  const size_t count = g_environment.list_tasks(tasks);
  static util::GenericJsonBuffer<128, util::JsonObject> object;
  for (size_t i = 0; i < count; ++i) {
    object.clear();
    object.Add("task_id", tasks[i].handle);
    object.Add("name", tasks[i].name);
    object.Add("priority", tasks[i].priority);
    PW_TRY(context.Stream(object));
  }
  return pw::OkStatus();
}

// The length of `text`, at most `limit` (reads no further).
size_t BoundedLength(const char* text, size_t limit) {
  // Like strnlen: it looks at no character from limit on, so the text needs no terminator within
  // that range. It does not accept null; WriteRawTrace tests for that first.
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// Writes the least significant byte first, whatever the CPU's own order: 0x11223344 becomes 44 33
// 22 11. The numbers in the raw dump's header and text records go through here.
void PutU32(std::byte* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::byte((value >> (8 * i)) & 0xFF);
}

// The distinct texts the extension blocks point at, in ascending order.
constexpr size_t kMaxTraceTexts = 256;

// Writes the raw dump: a header with the tasks, the blocks, then the texts
// the extension blocks point at. Tracing is off while it runs.
pw::Status WriteRawTrace(pw::span<const vek::hardware::trace::TraceBlock> first,
                         pw::span<const vek::hardware::trace::TraceBlock> second,
                         pw::span<const ShellEnvironment::TaskInfo> tasks) {
  // The header starts with four 32-bit words. Each task record is 40 bytes: handle, priority and a
  // name field of 32 bytes. At 50 tasks that makes 2016 bytes, which is why the buffer is static.
  constexpr size_t kHeaderBytes = 16;
  constexpr size_t kTaskRecordBytes = 8 + kTraceTaskNameBytes;
  static std::array<std::byte, kHeaderBytes + kTaskRecordBytes * kMaxTraceTasks> header;
  // The buffer survives from the last run, so it has to be cleared; otherwise the rest of a longer
  // old name would show behind a shorter new one.
  header.fill(std::byte{0});
  const size_t length = first.size() + second.size();
  const bool full = length == vek::hardware::trace::kTraceQueueBlocks;
  // Looks like the ring's write position and fullness flag: a ring with 10 blocks in use gives 10
  // and 0, while a full one gives 0 and 1. The third word repeats the plain block count, which
  // separates full from empty.
  PutU32(&header[0], static_cast<uint32_t>(length % vek::hardware::trace::kTraceQueueBlocks));
  PutU32(&header[4], full ? 1 : 0);
  PutU32(&header[8], static_cast<uint32_t>(length));
  PutU32(&header[12], static_cast<uint32_t>(tasks.size()));
  std::byte* record = &header[kHeaderBytes];
  for (const auto& task : tasks) {
    PutU32(record, task.handle);
    PutU32(record + 4, task.priority);
    if (task.name != nullptr) {
      // Copies at most 31 characters into the 32-byte field. The last byte stays zero from the
      // fill above, so the name is always terminated.
      std::memcpy(record + 8, task.name, BoundedLength(task.name, kTraceTaskNameBytes - 1));
    }
    record += kTaskRecordBytes;
  }
  // Only the records in use are sent, so the length depends on the task count: three tasks give 16
  // + 120 = 136 bytes. The reader takes the count from the header.
  PW_TRY(
      WriteDebugLog(kTraceDumpTag, header.data(), kHeaderBytes + kTaskRecordBytes * tasks.size()));
  // Sends the blocks unchanged in memory layout, first piece before second. Empty pieces are left
  // out, so a ring that has not wrapped adds one record instead of two.
  for (auto piece : {first, second}) {
    if (!piece.empty()) PW_TRY(WriteDebugLog(kTraceDumpTag, piece.data(), piece.size_bytes()));
  }

  static std::array<uint32_t, kMaxTraceTexts> texts;
  size_t text_count = 0;
  size_t walked = 0;
  bool texts_dropped = false;
  for (auto piece : {first, second}) {
    for (const auto& block : piece) {
      // The count runs across both pieces and includes blocks that are skipped below, so the 10 ms
      // pause comes after every 200 blocks walked, not every 200 texts found.
      if (++walked % 200 == 0) SleepMs(10);
      // Only a block whose word0 is entirely zero points at a text, the same rule as in
      // StreamTraceBlocks.
      if (block.word0 != 0) continue;
      // texts is kept sorted, so a binary search finds either the address itself or the place
      // where it belongs. Each text is thus sent once, however often the trace refers to it.
      uint32_t* at = std::lower_bound(texts.data(), texts.data() + text_count, block.word1);
      if (at != texts.data() + text_count && *at == block.word1) continue;
      // Comes after the duplicate test, so a full table still accepts repeats quietly. It also
      // protects the shift below, which writes one element past the current end.
      if (text_count == texts.size()) {
        texts_dropped = true;
        continue;
      }
      // Moves the tail up by one to open a gap at the insertion point. With 10, 30 stored and 20
      // arriving, 30 moves to index 2 and 20 takes index 1. The copy runs from the back because
      // the ranges overlap.
      std::copy_backward(at, texts.data() + text_count, texts.data() + text_count + 1);
      *at = block.word1;
      ++text_count;
    }
  }
  if (texts_dropped)
    PW_LOG_WARN("Trace dump keeps the first %d texts", static_cast<int>(kMaxTraceTexts));
  for (size_t i = 0; i < text_count; ++i) {
    // One record of 36 bytes per text: its address, then up to 31 characters and a zero. The
    // address lets the reader match the text with word1 of the blocks. The record is cleared on
    // each pass, so the padding is zero.
    std::array<std::byte, 4 + kTraceTaskNameBytes> text_record{};
    PutU32(&text_record[0], texts[i]);
    const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(texts[i]));
    if (text != nullptr) {
      std::memcpy(&text_record[4], text, BoundedLength(text, kTraceTaskNameBytes - 1));
    }
    PW_TRY(WriteDebugLog(kTraceDumpTag, text_record.data(), text_record.size()));
  }
  // The end record's byte has no meaning of its own; the tag says that the dump is complete. It is
  // not sent if an earlier write failed, since PW_TRY has then already returned.
  const std::byte end{0};
  return WriteDebugLog(kTraceDumpEndTag, &end, 1);
}

// Sends the task list and the trace ring to the debug log in binary form. The missing-hook check
// stands before tracing is switched off, so an early return cannot leave it off.
pw::Status TraceBufferRaw(Context&) {
  if (g_environment.list_tasks == nullptr) return pw::Status::Unavailable();
  static std::array<ShellEnvironment::TaskInfo, kMaxTraceTasks> tasks;
  const size_t count = g_environment.list_tasks(tasks);
  VekTraceEnableInternal(false);
  pw::span<const vek::hardware::trace::TraceBlock> first;
  pw::span<const vek::hardware::trace::TraceBlock> second;
  vek::hardware::trace::GetTraceEntriesInCrash(first, second);
  // The status is held rather than returned at once, so the flush and the restart of tracing also
  // happen after a failed dump.
  const pw::Status status = WriteRawTrace(first, second, pw::span(tasks.data(), count));
  FlushDebugLog();
  VekTraceEnableInternal(true);
  return status;
}

// Common part of the touch and crown commands, which call it with the two tests swapped. A test
// may start only while the other is not running; stopping needs no such check.
pw::Status OffloadMfgTest(OffloadTest* test, OffloadTest* other, const char* busy_log, bool start) {
  if (test == nullptr) return pw::Status::Unavailable();
  if (start) {
    // A board without the other test has nothing to conflict with, so null counts as not running.
    if (other != nullptr && other->running()) {
      PW_LOG_ERROR("%s", busy_log);
      return pw::Status::FailedPrecondition();
    }
    return test->Start();
  }
  // The result is logged only after the test has stopped without error; a failed stop returns here
  // with its own status.
  PW_TRY(test->Stop());
  test->LogResult();
  return pw::OkStatus();
}

pw::Status TouchOffloadMfgTest(Context&, bool start) {
  return OffloadMfgTest(g_environment.touch_offload_test, g_environment.crown_offload_test,
                        "Cannot start a TouchOffload test when a CrownOffload test is running.",
                        start);
}

pw::Status CrownOffloadMfgTest(Context&, bool start) {
  return OffloadMfgTest(g_environment.crown_offload_test, g_environment.touch_offload_test,
                        "Cannot start a CrownOffload test when a TouchOffload test is running.",
                        start);
}

pw::Status TouchReset(Context&) {
  if (g_environment.touch_reset == nullptr) return pw::Status::Unavailable();
  // The name resolves to the function in diags, not to this command. The sleep hook may be null,
  // which that function allows for.
  return diags::TouchReset(*g_environment.touch_reset, g_environment.sleep_ms);
}

// The display shell: the panel hand-over, a plain colour and register reads.
constexpr size_t kDsiReadMax = 4;

// Asks the display service to take control of the panel; DisplayEnd is its counterpart. Both only
// post, so success means that the request was queued.
pw::Status DisplayBegin(Context&) {
  PW_LOG_INFO("DisplayBegin");
  return SendDisplayMessage(Message(display_messages::kTakeControl));
}

pw::Status DisplayEnd(Context&) {
  PW_LOG_INFO("DisplayEnd");
  return SendDisplayMessage(Message(display_messages::kYieldControl));
}

pw::Status DisplaySetColor(Context&, uint16_t color) {
  DESTRUCTIVE();
  // Accepts 0 to 4, as the help text lists them. The check is made on the 16-bit argument, before
  // the cast to uint8_t below could turn 256 into 0.
  if (color >= 5) {
    PW_LOG_ERROR("Color not supported");
    return pw::Status::InvalidArgument();
  }
  return WithFramebuffer([&](const auto& fb, std::byte* pixels) {
    diags::RectangleRgba(fb, pixels,
                         {0, 0, static_cast<uint16_t>(fb.width), static_cast<uint16_t>(fb.height)},
                         diags::ColorToRgba(static_cast<uint8_t>(color)));
    return pw::OkStatus();
  });
}

pw::Status DisplayReadReg(Context& context, uint8_t reg, uint8_t count) {
  // Guards the span over the four-byte buffer below.
  if (count > kDsiReadMax) {
    PW_LOG_ERROR("Read request size exceeded %d", static_cast<int>(kDsiReadMax));
    return pw::Status::OutOfRange();
  }
  if (g_environment.wait_message == nullptr) return pw::Status::Unavailable();
  PW_LOG_INFO("DisplayReadReg %02X for %d bytes", reg, count);
  // Static because the display service fills it from its own side through the span in the request;
  // a stack buffer would be gone if the command returned early. One read at a time can use it.
  static std::array<uint8_t, kDsiReadMax> buffer;
  // Cleared before the request is posted, never after, since the answer may arrive at once. It
  // also makes the bytes beyond count appear as zero in the log.
  buffer.fill(0);
  Message::Payload payload(new Message::TypedPayload<DsiReadRequest>(
      DsiReadRequest{reg, pw::span<uint8_t>(buffer.data(), count)}));
  PW_TRY(SendDisplayMessage(Message(display_messages::kDsiRead, std::move(payload))));
  Message answer;
  PW_TRY(WaitForMessage(display_messages::kDsiReadReply, answer));
  // A reply value of 0 reports a failed read, so the buffer is looked at only after this test.
  if (answer.Value() == 0) return pw::Status::Internal();
  util::JsonBuilder& reply = context.StartReplyArray();
  for (size_t i = 0; i < count; ++i) reply.Append(buffer[i]);
  PW_LOG_INFO("DisplayReadReg: 0x%02X, 0x%02X, 0x%02X, 0x%02X", buffer[0], buffer[1], buffer[2],
              buffer[3]);
  return pw::OkStatus();
}

// Defines the Info for one command. Name, groups and help text are joined into a single literal
// with a zero byte between them, so none of the three may itself contain one, and all must be
// literals. The definition alone does not publish a command; it must also be listed in
// MakeSablenRpcTable.
#define SABLEN_RPC(name, groups, doc, function) \
  const Info __SablenRpc_Info__##name = MakeInfo(#name "\0" groups "\0" doc, &function)

SABLEN_RPC(AdspLinkTest, "", "ADSP end to end link test. Exercises GPIOs and SPI bus",
           AdspLinkTest);
SABLEN_RPC(AfeSetMaxLedCurrent, "", "Adjust AFE Regulator Voltage based on LED Current (mA)",
           AfeSetMaxLedCurrent);
SABLEN_RPC(BrightnessRead, "", "Read current display brightness", BrightnessRead);
SABLEN_RPC(BrightnessSet, "", "Sets display brightness in AOD", BrightnessSet);
SABLEN_RPC(BrightnessTilt, "", "Simulate a TTW kOnGaze event", BrightnessTilt);
SABLEN_RPC(BrightnessTiltDelayedMs, "", "Simulate a TTW kOnGaze event after a delay",
           BrightnessTiltDelayedMs);
SABLEN_RPC(BrightnessUntilt, "", "Simulate a TTW kOffGaze event", BrightnessUntilt);
SABLEN_RPC(SablenBuildInfo, "dumpable", "SablenBuildInfo", SablenBuildInfo);
SABLEN_RPC(CpuDvfsDumpState, "", "Cpu DVFS Get Status", CpuDvfsDumpState);
SABLEN_RPC(CpuDvfsFreqTest, "", "Test scaling CPU frequency at run-time", CpuDvfsFreqTest);
SABLEN_RPC(DeviceInfo, "", "Logs the device info\n", DeviceInfo);
SABLEN_RPC(GetPmicIrqState, "", "Get PMIC_IRQ_N State", GetPmicIrqState);
SABLEN_RPC(GpioRead, "", "Reads the gpio state\n\npin\n\nOutput: false(0), true(1)\n", GpioRead);
SABLEN_RPC(GpioWrite, "", "Sets the gpio state\n\npin\nvalue\n\n", GpioWrite);
SABLEN_RPC(HeapStat, "", "Heap Statistics", HeapStat);
SABLEN_RPC(I2cRead, "", "Read bytes via I2C.\n\nOutput keys: read_data: the bytes read", I2cRead);
SABLEN_RPC(
    I2cReadRegister, "",
    "Read a register via I2C (for 8-bit addresses).\n\nReads an 8-bit register chosen with "
    "an 8-bit address from a\ndevice on an I2C bus.\n\nOutput keys: read_data: the byte read",
    I2cReadRegister);
SABLEN_RPC(I2cReadRegister16, "",
           "Read a register via I2C (for 16-bit addresses).\n\nReads an 8-bit register chosen with "
           "an 16-bit address from a\ndevice on an I2C bus.\n\nOutput keys: read_data: the byte "
           "read",
           I2cReadRegister16);
SABLEN_RPC(I2cScan, "", "Scan the I2C bus for devices", I2cScan);
SABLEN_RPC(I2cScanAddr, "", "Scan the I2C bus for specific address", I2cScanAddr);
SABLEN_RPC(I2cWrite, "", "Write bytes via I2C.\n\n", I2cWrite);
SABLEN_RPC(I2cWriteRegister, "",
           "Write a register via I2C (for 7-bit addresses).\n\nWrites an 8-bit register chosen "
           "with an 8-bit address to a\ndevice on an I2C bus",
           I2cWriteRegister);
SABLEN_RPC(I2cWriteRegister16, "",
           "Write a register via I2C (for 16-bit addresses).\n\nWrites an 8-bit register chosen "
           "with a 16-bit address to a\ndevice on an I2C bus",
           I2cWriteRegister16);
SABLEN_RPC(McuFault, "", "Crash the MCU", McuFault);
SABLEN_RPC(MlProfile, "", "Profile a TFLM model", MlProfile);
SABLEN_RPC(McuTrimVer, "", "Logs the MCU trim info\n", McuTrimVer);
SABLEN_RPC(MramCrc, "", "MRAM CRC", MramCrc);
SABLEN_RPC(MramForceRecovery, "", "MRAM force recovery", MramForceRecovery);
SABLEN_RPC(Pmx7300PonHlosIntEnable, "", "Enable/disable PON_HLOS MCU Interrupt",
           Pmx7300PonHlosIntEnable);
SABLEN_RPC(PrintStatVars, "", "Print all stat variables", PrintStatVars);
SABLEN_RPC(PsramRead16, "", "PSRAM Read 16 bits", PsramRead16);
SABLEN_RPC(PsramRead8, "", "PSRAM Read 8 bits", PsramRead8);
SABLEN_RPC(PsramWrite16, "", "PSRAM Write 16 bits", PsramWrite16);
SABLEN_RPC(PsramWrite8, "", "PSRAM Write 8 bits", PsramWrite8);
SABLEN_RPC(PsramPrbsTest, "", "PSRAM W/R PRBS Test", PsramPrbsTest);
SABLEN_RPC(PsramTest, "", "PSRAM W/R Test", PsramTest);
SABLEN_RPC(RenderDumpStats, "", "Dump render stats", RenderDumpStats);
SABLEN_RPC(RenderResetStats, "", "Reset render stats", RenderResetStats);
SABLEN_RPC(RenderSetFpsThrottle, "", "Throttle frame rate.\narg: FPS", RenderSetFpsThrottle);
SABLEN_RPC(ResetStatVars, "", "Reset matching stat variables to 0", ResetStatVars);
SABLEN_RPC(RttCancel, "", "Issue RTT motion cancellation", RttCancel);
SABLEN_RPC(RttCancelDelayedMs, "", "Issue RTT motion cancellation after a delay",
           RttCancelDelayedMs);
SABLEN_RPC(RttMotion, "", "Issue RTT motion gate", RttMotion);
SABLEN_RPC(RttMotionDelayedMs, "", "Issue RTT motion gate after a delay", RttMotionDelayedMs);
SABLEN_RPC(SleepForever, "", "Enter Deep Sleep until MCU restart", SleepForever);
SABLEN_RPC(TraceBuffer, "dumpable", "Returns json objects of the trace buffer", TraceBuffer);
SABLEN_RPC(TraceBufferCrash, "", "Sends snapshot from MCU crash over debug log service",
           TraceBufferCrash);
SABLEN_RPC(TraceBufferRaw, "", "Sends raw trace buffer over debug log service", TraceBufferRaw);
SABLEN_RPC(TraceEnable, "", "Enable or disable VEK tracing", TraceEnable);
SABLEN_RPC(TraceMetaData, "dumpable", "Returns a list of: task name, id, and priority",
           TraceMetaData);
SABLEN_RPC(WifiUartTest, "", "WIFI UART Loopback Test", WifiUartTest);
SABLEN_RPC(CrownOffloadMfgTest, "", "CrownOffload Manufacturing Test", CrownOffloadMfgTest);
SABLEN_RPC(TouchOffloadMfgTest, "", "TouchOffload Manufacturing Test", TouchOffloadMfgTest);
SABLEN_RPC(TouchReset, "", "Trigger the touch IC reset", TouchReset);
SABLEN_RPC(DisplayBegin, "", "Begin display control", DisplayBegin);
SABLEN_RPC(DisplayDrawDot, "", "Draws a dot on the display", DisplayDrawDot);
SABLEN_RPC(DisplayDrawRect, "",
           "Draws a rectangle on the display:\nargs: left,top,width,height,red,green,blue",
           DisplayDrawRect);
SABLEN_RPC(DisplayDrawRectRandomColor, "",
           "Draw a rectangle, filled by random color pixels\nargs: left,top,width,height",
           DisplayDrawRectRandomColor);
SABLEN_RPC(DisplayDrawRectRaw, "",
           "Draws a rectangle on the display:\nargs: left,top,width,height,raw_color",
           DisplayDrawRectRaw);
SABLEN_RPC(DisplayEnd, "", "End display control", DisplayEnd);
SABLEN_RPC(DisplayIdle, "", "Enables/Disables display idle mode", DisplayIdle);
SABLEN_RPC(DisplayOff, "", "Turns the display off", DisplayOff);
SABLEN_RPC(DisplayOn, "", "Turns the display on", DisplayOn);
SABLEN_RPC(DisplayReadReg, "", "Reads DSI register", DisplayReadReg);
SABLEN_RPC(DisplaySetBrightness, "", "Sets the brightness of the display", DisplaySetBrightness);
SABLEN_RPC(DisplaySetBrightnessRampDuration, "", "Sets the brightness ramp duration",
           DisplaySetBrightnessRampDuration);
SABLEN_RPC(DisplaySetBrightnessRepeatedly, "", "Sets the brightness of the display multiple times",
           DisplaySetBrightnessRepeatedly);
SABLEN_RPC(DisplaySetCheckerboardEnabled, "",
           "Show or hide current checkerboard configuration within dsi host.\narg: true | false",
           DisplaySetCheckerboardEnabled);
// The numbers in this text have to follow the cases of ColorToRgba and the limit in
// DisplaySetColor.
SABLEN_RPC(DisplaySetColor, "",
           "Sets the color of the display\nColors: * 0 : White * 1 : Red * 2 : Green * 3 : Blue * "
           "4 : Black",
           DisplaySetColor);
SABLEN_RPC(DisplaySetDsiLoggingEnabled, "",
           "Start or stop logging of dsi display functions.\narg: to_enable [ LATENCY | XFER | "
           "ULPS | VSYNC | MASK ]\n 0 - disable all; 1 - checkerboard mask; 2 - Vsync; 4 - ultra "
           "low-power state; 8 - transfers;16 - latency;",
           DisplaySetDsiLoggingEnabled);
SABLEN_RPC(DisplaySetHighBrightness, "", "Enables/Disables display High Brightness mode",
           DisplaySetHighBrightness);
// This list is what users go by, so it has to agree with the range check in DisplaySetMode and
// with the constants the on, off, idle and high-brightness commands pass.
SABLEN_RPC(DisplaySetMode, "",
           "Sets any display mode\n 1 Init; 2 Off; 3 Idle; 4 On; 5 High brightness",
           DisplaySetMode);
SABLEN_RPC(DisplaySetRgbAndPixelPercent, "",
           "Set the RGB intensities and pixel percentage of the display:\n* Red (0-255),\n* Green "
           "(0-255),\n* Blue(0-255),\n* Pixel percent (0-100),",
           DisplaySetRgbAndPixelPercent);
SABLEN_RPC(DisplaySetRgbColor, "",
           "Sets the color of the display\nColor components:\n * Red (0-255),\n * Green (0-255),\n "
           "* Blue (0-255)",
           DisplaySetRgbColor);
SABLEN_RPC(DisplayWriteReg, "", "Writes DSI register", DisplayWriteReg);
SABLEN_RPC(BtOffloadEnable, "", "Enable BT offload pins", BtOffloadEnable);
SABLEN_RPC(BtOffloadMfgTest, "", "BT offload MFG Test", BtOffloadMfgTest);

}  // namespace

// Copies the structure, so the caller's object may go away afterwards. The devices and memory its
// pointers and spans refer to are not copied and have to live as long as commands can run.
void SetShellEnvironment(const ShellEnvironment& environment) { g_environment = environment; }
// Gives access to the live object, not a copy. WaitForRenderBegin and its timer read the hooks
// through it.
ShellEnvironment& GetShellEnvironment() { return g_environment; }

namespace diags {

namespace {
constexpr std::array<uint32_t, 6> kPsramPatterns = {0xFFFFFFFF, 0xDEADBEEF, 0xCAFEB0BA,
                                                    0x55555555, 0x00000000, 0x0000FFFF};
constexpr uint32_t kPrbsStart = 0xCAFEB0BA;

// Writes the whole data cache back to memory and then invalidates it. The memory tests need this
// between writing and checking, as they would otherwise compare values that never left the cache.
void CleanWholeCache() {
  am_hal_cachectrl_dcache_clean(nullptr);
  am_hal_cachectrl_dcache_invalidate(nullptr, true);
}
}  // namespace

// Fills the whole region with one pattern after another and reads it back. It stops at the first
// wrong word with DataLoss. The previous contents are lost, and an empty region is an error, so
// that a test of nothing cannot pass.
pw::Status PsramWriteReadTest(pw::span<uint32_t> region) {
  if (region.empty()) return pw::Status::FailedPrecondition();
  for (uint32_t pattern : kPsramPatterns) {
    std::fill(region.begin(), region.end(), pattern);
    CleanWholeCache();
    // Lets the pattern stand for a quarter of a second before the check, so a memory that loses
    // its contents over time has a chance to show it. With the second pause below, six patterns
    // add about three seconds of waiting.
    SleepMs(250);
    for (uint32_t word : region) {
      if (word != pattern) return pw::Status::DataLoss();
    }
    PW_LOG_INFO("PsramReadWritePattern: 0x%x, passed", static_cast<unsigned>(pattern));
    SleepMs(250);
  }
  return pw::OkStatus();
}

// Refuses all A revisions and B0, and accepts everything else: B1 and C0 give true.
// MramForceRecovery asks this before it starts anything.
bool MramRecoverySupported() {
  am_util_id_t id{};
  am_util_id_device(&id);
  return !(id.ui8ChipRevMaj == 'A' || (id.ui8ChipRevMaj == 'B' && id.ui8ChipRevMin == '0'));
}

// Pulses the reset line: enable, active, 5 ms wait, inactive, disable. The sleep function is
// passed in, so the pulse does not depend on the shared environment.
pw::Status TouchReset(pw::digital_io::DigitalOut& reset, void (*sleep_ms)(uint32_t)) {
  if (const pw::Status status = reset.Enable(); !status.ok()) {
    PW_LOG_ERROR("Cannot enable the reset pin, error: %s", status.str());
    return status;
  }
  if (const pw::Status status = reset.SetStateActive(); !status.ok()) {
    PW_LOG_ERROR("Cannot set the reset pin to active, error: %s", status.str());
    // Gives the line back before the error is returned, because it was already enabled above.
    reset.Disable().IgnoreError();
    return status;
  }
  if (sleep_ms != nullptr) sleep_ms(5);
  if (const pw::Status status = reset.SetStateInactive(); !status.ok()) {
    PW_LOG_ERROR("Cannot set the reset pin back to inactive, error: %s", status.str());
  } else {
    PW_LOG_INFO("Touch reset was triggered");
  }
  reset.Disable().IgnoreError();
  return pw::OkStatus();
}

// Writes a pseudo-random sequence over the region and then generates it again from the same start
// to compare, so no second copy of the expected data is needed. Both loops must step x in the same
// way, once per word.
pw::Status PsramWriteReadPrbs11(pw::span<uint32_t> region) {
  if (region.empty()) return pw::Status::FailedPrecondition();
  uint32_t x = kPrbsStart;
  for (uint32_t& word : region) {
    word = x;
    x = Prbs11(x);
  }
  CleanWholeCache();
  SleepMs(250);
  // Restarts the sequence; without this the comparison would begin where the writing ended.
  x = kPrbsStart;
  for (uint32_t word : region) {
    if (word != x) return pw::Status::DataLoss();
    x = Prbs11(x);
  }
  return pw::OkStatus();
}

// Maps a colour number to full-intensity RGBA. Number 4 has no case of its own and is black
// through the default, as are unknown numbers; DisplaySetRgbAndPixelPercent relies on 4 for its
// background.
RgbaColor ColorToRgba(uint8_t color) {
  switch (color) {
    case 0:
      return {255, 255, 255, 255};
    case 1:
      return {255, 0, 0, 255};
    case 2:
      return {0, 255, 0, 255};
    case 3:
      return {0, 0, 255, 255};
    case 5:
      return {255, 160, 0, 255};
    default:
      return {0, 0, 0, 255};
  }
}

// Splits a 0x00RRGGBB value: 0x00112233 gives red 0x11, green 0x22, blue 0x33. The casts drop the
// higher bits. Alpha is set to 0 and matters only for the four-byte format in DrawPixel.
RgbaColor DeviceColorToRgba(uint32_t color) {
  return {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
          static_cast<uint8_t>(color), 0};
}

// Writes one pixel at a pixel index, not a byte offset. Format 1 takes four bytes in the order
// blue, green, red, alpha; format 2 takes three in the order red, green, blue and drops alpha.
// Nothing checks the index, so callers have to clip first. Other formats are logged and leave the
// buffer untouched.
void DrawPixel(const vek::mf_services::display::StaticFramebufferInfo& fb, std::byte* pixels,
               uint32_t index, RgbaColor color) {
  if (fb.format == 1) {
    // Widened before the multiplication when size_t is larger than 32 bits; pixel 5 starts at byte
    // 20 here and at byte 15 in the three-byte format.
    std::byte* p = pixels + 4 * static_cast<size_t>(index);
    p[0] = std::byte{color.blue};
    p[1] = std::byte{color.green};
    p[2] = std::byte{color.red};
    p[3] = std::byte{color.alpha};
  } else if (fb.format == 2) {
    std::byte* p = pixels + 3 * static_cast<size_t>(index);
    p[0] = std::byte{color.red};
    p[1] = std::byte{color.green};
    p[2] = std::byte{color.blue};
  } else {
    PW_LOG_ERROR("Color format not support: %hhu", fb.format);
  }
}

// Fills a rectangle after clipping it to the framebuffer. On a framebuffer 16 pixels wide, left 12
// and width 10 fill columns 12 to 15. A width or height of 0 draws nothing.
void RectangleRgba(const vek::mf_services::display::StaticFramebufferInfo& fb, std::byte* pixels,
                   Rect rect, RgbaColor color) {
  // A start outside the framebuffer is not an error here; the function just draws nothing.
  if (rect.left >= fb.width || rect.top >= fb.height) return;
  const uint32_t right = std::min<uint32_t>(fb.width, uint32_t{rect.left} + rect.width);
  const uint32_t bottom = std::min<uint32_t>(fb.height, uint32_t{rect.top} + rect.height);
  for (uint32_t x = rect.left; x < right; ++x) {
    for (uint32_t y = rect.top; y < bottom; ++y) {
      // Rows are row_pixels() apart, which need not equal the visible width, so the index must not
      // be computed with fb.width.
      DrawPixel(fb, pixels, y * fb.row_pixels() + x, color);
    }
  }
}

// Lights a share of the circle around the centre whose radius is half the width. Pixels are taken
// column by column from the left until the quota is used up, so a small percentage appears as a
// segment at the left side and not as a smaller circle.
void FillPixelPercentWithRgbaIntensity(const vek::mf_services::display::StaticFramebufferInfo& fb,
                                       std::byte* pixels, RgbaColor color, uint16_t percent) {
  const int64_t cx = fb.width / 2;
  const int64_t cy = fb.height / 2;
  const int64_t r2 = cx * cx;
  // The quota is the circle's area times the percentage. For 16 by 16 pixels the radius is 8 and
  // its square 64, so 50 percent gives 64 * 3.14159 / 2 = 100.5 and so 100 pixels.
  const auto limit = static_cast<uint64_t>(static_cast<float>(r2) * 3.14159274f *
                                           static_cast<float>(percent) / 100.0f);
  uint64_t drawn = 0;
  for (int64_t x = 0; x < fb.width; ++x) {
    for (int64_t y = 0; y < fb.height; ++y) {
      const double dx = static_cast<double>(x - cx);
      const double dy = static_cast<double>(y - cy);
      // Skips pixels outside the circle without counting them. Row and column limits of the loops
      // keep the rest inside the framebuffer, also when it is lower than it is wide.
      if (dx * dx + dy * dy > static_cast<double>(r2)) continue;
      // Tested before drawing, so 0 percent lights nothing. Above 100 percent the quota exceeds
      // the circle and the loops simply run out.
      if (drawn == limit) return;
      DrawPixel(fb, pixels, static_cast<uint32_t>(y * fb.row_pixels() + x), color);
      ++drawn;
    }
  }
}

}  // namespace diags

// Lists the commands the handler can find; a command defined above but missing here cannot be
// called. Two entries, the task statistics and the I2C test, come from the caller, which lets the
// sensor framework supply them without this code depending on it. The help command comes from its
// own header.
SablenRpcTable MakeSablenRpcTable(const SensorFrameworkCommands& sensor_framework) {
  return {
      &__SablenRpc_Info__AdspLinkTest,
      &__SablenRpc_Info__AfeSetMaxLedCurrent,
      &__SablenRpc_Info__BrightnessRead,
      &__SablenRpc_Info__BrightnessSet,
      &__SablenRpc_Info__BrightnessTilt,
      &__SablenRpc_Info__BrightnessTiltDelayedMs,
      &__SablenRpc_Info__BrightnessUntilt,
      &__SablenRpc_Info__SablenBuildInfo,
      &__SablenRpc_Info__CpuDvfsDumpState,
      &__SablenRpc_Info__CpuDvfsFreqTest,
      &__SablenRpc_Info__DeviceInfo,
      &__SablenRpc_Info__GetPmicIrqState,
      sensor_framework.get_task_statistics,
      &__SablenRpc_Info__GpioRead,
      &__SablenRpc_Info__GpioWrite,
      &__SablenRpc_Info__HeapStat,
      &__SablenRpc_Info__I2cRead,
      &__SablenRpc_Info__I2cReadRegister,
      &__SablenRpc_Info__I2cReadRegister16,
      &__SablenRpc_Info__I2cScan,
      &__SablenRpc_Info__I2cScanAddr,
      sensor_framework.i2c_test,
      &__SablenRpc_Info__I2cWrite,
      &__SablenRpc_Info__I2cWriteRegister,
      &__SablenRpc_Info__I2cWriteRegister16,
      &__SablenRpc_Info__McuFault,
      &__SablenRpc_Info__MlProfile,
      &__SablenRpc_Info__McuTrimVer,
      &__SablenRpc_Info__MramCrc,
      &__SablenRpc_Info__MramForceRecovery,
      &__SablenRpc_Info__Pmx7300PonHlosIntEnable,
      &__SablenRpc_Info__PrintStatVars,
      &__SablenRpc_Info__PsramRead16,
      &__SablenRpc_Info__PsramRead8,
      &__SablenRpc_Info__PsramWrite16,
      &__SablenRpc_Info__PsramWrite8,
      &__SablenRpc_Info__PsramPrbsTest,
      &__SablenRpc_Info__PsramTest,
      &__SablenRpc_Info__RenderDumpStats,
      &__SablenRpc_Info__RenderResetStats,
      &__SablenRpc_Info__RenderSetFpsThrottle,
      &__SablenRpc_Info__ResetStatVars,
      &__SablenRpc_Info__RttCancel,
      &__SablenRpc_Info__RttCancelDelayedMs,
      &__SablenRpc_Info__RttMotion,
      &__SablenRpc_Info__RttMotionDelayedMs,
      &__SablenRpc_Info__SleepForever,
      &__SablenRpc_Info__TraceBuffer,
      &__SablenRpc_Info__TraceBufferCrash,
      &__SablenRpc_Info__TraceBufferRaw,
      &__SablenRpc_Info__TraceEnable,
      &__SablenRpc_Info__TraceMetaData,
      &__SablenRpc_Info__WifiUartTest,
      &kHelpInfo,
      &__SablenRpc_Info__CrownOffloadMfgTest,
      &__SablenRpc_Info__TouchOffloadMfgTest,
      &__SablenRpc_Info__TouchReset,
      &__SablenRpc_Info__DisplayBegin,
      &__SablenRpc_Info__DisplayDrawDot,
      &__SablenRpc_Info__DisplayDrawRect,
      &__SablenRpc_Info__DisplayDrawRectRandomColor,
      &__SablenRpc_Info__DisplayDrawRectRaw,
      &__SablenRpc_Info__DisplayEnd,
      &__SablenRpc_Info__DisplayIdle,
      &__SablenRpc_Info__DisplayOff,
      &__SablenRpc_Info__DisplayOn,
      &__SablenRpc_Info__DisplayReadReg,
      &__SablenRpc_Info__DisplaySetBrightness,
      &__SablenRpc_Info__DisplaySetBrightnessRampDuration,
      &__SablenRpc_Info__DisplaySetBrightnessRepeatedly,
      &__SablenRpc_Info__DisplaySetCheckerboardEnabled,
      &__SablenRpc_Info__DisplaySetColor,
      &__SablenRpc_Info__DisplaySetDsiLoggingEnabled,
      &__SablenRpc_Info__DisplaySetHighBrightness,
      &__SablenRpc_Info__DisplaySetMode,
      &__SablenRpc_Info__DisplaySetRgbAndPixelPercent,
      &__SablenRpc_Info__DisplaySetRgbColor,
      &__SablenRpc_Info__DisplayWriteReg,
      &__SablenRpc_Info__BtOffloadEnable,
      &__SablenRpc_Info__BtOffloadMfgTest,
  };
}

}  // namespace xrb::rpc
