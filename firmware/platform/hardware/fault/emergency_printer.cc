// The emergency crash record: one framed JSON line written straight to the
// crash-time UART, piece by piece, with nothing buffered but the piece.

#define PW_LOG_MODULE_NAME "DBX"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "boot/build_id.h"
#include "boot/build_info.h"
#include "hardware/fault/drop_box.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "pw_log/log.h"
#include "xrb/crash_time_tty.h"

namespace vek::hardware::fault {
namespace {

namespace cm = pw::cpu_exception::cortex_m;

// One printer serves one record: first_ never goes back to true, so a reused printer would put a
// comma before the next record's first key. Callers that write quotes or braces through Raw have
// to close them themselves.
class EmergencyPrinter {
 public:
  explicit EmergencyPrinter(xrb::CrashTimeTty& tty) : tty_(tty) {}

  // A send error is dropped, so a failed piece doesn't keep the rest of the record from going out.
  void Raw(std::string_view text) {
    tty_.SendRaw(pw::as_bytes(pw::span<const char>(text.data(), text.size()))).IgnoreError();
  }

  // The separator goes ahead of the key, so leaving out an optional field such as uuid or msg
  // needs no special handling. The name is written unescaped and must hold no quotes, backslashes
  // or control bytes.
  void Key(const char* name) {
    if (!first_) Raw(", ");
    first_ = false;
    Raw("\"");
    Raw(name);
    Raw("\": ");
  }

  // Quotes and backslashes are escaped, control and non-ASCII bytes written
  // as \u00xx, so the line stays one valid JSON object.
  void String(const char* name, std::string_view value) {
    Key(name);
    Raw("\"");
    for (char c : value) {
      const auto byte = static_cast<uint8_t>(c);
      if (c == '"' || c == '\\') {
        const char escaped[2] = {'\\', c};
        Raw(std::string_view(escaped, 2));
      } else if (byte < 0x20 || byte > 0x7E) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u00%02x", byte);
        Raw(escaped);
      } else {
        Raw(std::string_view(&c, 1));
      }
    }
    Raw("\"");
  }

  void Number(const char* name, unsigned value) {
    Key(name);
    char digits[12];
    std::snprintf(digits, sizeof(digits), "%u", value);
    Raw(digits);
  }

  void HexWord(uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(value));
    Raw(std::string_view(digits, 8));
  }

  // The clamp keeps the index inside the digit table and the field one character wide.
  void HexDigit(uint32_t value) {
    if (value > 15) {
      PW_LOG_ERROR("Emergency Printer: Single char hex value exceeds 15");
      value = 15;
    }
    const char digit = "0123456789abcdef"[value];
    Raw(std::string_view(&digit, 1));
  }

  void HexBytes(pw::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
      char digits[3];
      std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>(b));
      Raw(std::string_view(digits, 2));
    }
  }

 private:
  xrb::CrashTimeTty& tty_;
  bool first_ = true;
};

// At most this many backtrace entries go into the record.
constexpr uint32_t kMaxRecordBacktrace = 15;

}  // namespace

void DropBox::PrintEmergencyRecord(xrb::CrashTimeTty& tty) {
  const DropBoxRecord& box = record();
  const auto& s = box.state;
  EmergencyPrinter out(tty);
  // String escapes control bytes, so neither the opening 0x02 nor the closing 0x03 can turn up
  // inside a value.
  out.Raw("\x02{");
  out.String("type", "crash");
  out.Number("version", 2);
  if (boot_uuid_.has_value()) {
    out.Key("uuid");
    out.Raw("\"");
    out.HexBytes(*boot_uuid_);
    out.Raw("\"");
  }
  // This field has no separators and is read by position: 21 words of eight digits make 168
  // characters, then one digit counts the backtrace words after it. Three entries give 168 + 1 +
  // 24 = 193 characters.
  out.Key("data");
  out.Raw("\"");
  const uint32_t words[] = {box.fault_source,   s.base.r0,         s.base.r1,
                            s.base.r2,          s.base.r3,         s.callee_saved.r4,
                            s.callee_saved.r5,  s.callee_saved.r6, s.callee_saved.r7,
                            s.callee_saved.r8,  s.callee_saved.r9, s.callee_saved.r10,
                            s.callee_saved.r11, s.base.r12,        cm::ActiveStackPointer(s),
                            s.base.lr,          s.base.pc,         s.base.psr,
                            s.extended.hfsr,    s.extended.cfsr,   cm::ActiveStackLimit(s)};
  for (uint32_t word : words) out.HexWord(word);
  // Counting ends at the first zero entry, or at 15 so that the count fits one hex digit.
  uint32_t entries = 0;
  while (entries < kMaxRecordBacktrace && box.backtrace[entries] != 0) ++entries;
  out.HexDigit(entries);
  for (uint32_t i = 0; i < entries; ++i) out.HexWord(box.backtrace[i]);
  out.Raw("\"");
  // The scan is bounded by the array, since a reason filling all 180 bytes would have no
  // terminator.
  size_t reason_length = 0;
  while (reason_length < sizeof(box.reason) && box.reason[reason_length] != '\0') ++reason_length;
  if (reason_length > 0) out.String("msg", std::string_view(box.reason, reason_length));
  out.String("device", vek::build::info::Device());
  out.String("firmware_version", vek::build::info::VersionString());
  out.String("application_name", vek::build::info::Application());
  out.String("release_configuration", vek::build::info::ReleaseConfiguration());
  out.Key("gnu_build_id");
  out.Raw("\"");
  out.HexBytes(vek::boot::GnuBuildId());
  out.Raw("\"");
  out.Raw("}\r\n\x03");
}

}  // namespace vek::hardware::fault
