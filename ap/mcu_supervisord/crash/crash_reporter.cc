/*
 * Turns MCU failures into a text report that goes to the Android log, a rotated crash log and a
 * VekDump file. A crash line reaches handle(), which fills crash_words_ and stack_trace_; a
 * snapshot reaches HandleSnapshotTransferComplete(), whose decoded CPU state fills the same
 * members. Both paths end in GenerateAndWriteSsrDetectorCrashReport(), so the members must be set
 * before it runs, and report_mutex_ is held from filling to writing. The AP watchdog path builds
 * its own shorter report. With crash_over_gpio_ set, the exit decision comes from a rising edge on
 * the GPIO line instead of from handle().
 */
#include "mcu_supervisord/crash/crash_reporter.h"

#include <android/log.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/base/rotated_log_writer.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"
#include "pathroot/pathroot.h"
#include "vek_dump.pb.h"

namespace mcu_supervisord {

using com::norvale::ss_restart_detector::VekDump;

namespace crash_reporter_internal {

// The adaptors put process exit, system properties and the clock behind virtual calls, so that a
// subclass can replace them, as the tests do.
void ExitAdaptor::Exit() { ExitProcess(0); }

std::string PropertyAdaptor::GetProperty(const std::string& name,
                                         const std::string& default_value) {
  return android::base::GetProperty(name, default_value);
}
bool PropertyAdaptor::GetBoolProperty(const std::string& name, bool default_value) {
  return android::base::GetBoolProperty(name, default_value);
}
bool PropertyAdaptor::SetProperty(const std::string& name, const std::string& value) {
  return android::base::SetProperty(name, value);
}

time_t TimeAdaptor::Now() { return time(nullptr); }

}  // namespace crash_reporter_internal

namespace {

constexpr char kCrashTag[] = "CRASH";
constexpr char kStars[] = "*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***";
constexpr char kResetOnCrashProperty[] = "persist.vendor.mcu_reset_on_crash_enabled";
constexpr char kSsrSubsystemProperty[] = "vendor.debug.ssrdump.subsys";
constexpr char kSubsystem[] = "vek";
constexpr int kCrashLogRotations = 10;
// Index of the single hex digit after the fixed words: 21 words of 8 digits fill 0 to 167, so the
// count is at 168 and the first trace word starts at 169.
constexpr size_t kTraceCountIndex = CrashReporter::kCrashDataMinLength;
constexpr char kCrashGpioChip[] = "/dev/gpiochipwake0";
constexpr uint32_t kCrashGpioLine = 19;
// Input, rising edge, pull-down and bit 13.
constexpr uint64_t kCrashGpioFlags = 0x2214;

// Codes outside 1 to 7, 0 included, are CUSTOM. handle() prints the number beside the name, so
// code 9 shows as CUSTOM[9].
const char* ReasonName(uint32_t code) {
  switch (code) {
    case 1:
      return "HARD FAULT";
    case 2:
      return "WDT";
    case 3:
      return "MPU";
    case 4:
      return "USAGE";
    case 5:
      return "SECURE";
    case 6:
      return "NMI(WDT)";
    case 7:
      return "BUS";
    default:
      return "CUSTOM";
  }
}

// `digits` as a hexadecimal number; every character must be a hex digit
// (FFFFFFFF is a value like any other).
bool ParseHex(const std::string& digits, uint32_t* value) {
  if (digits.empty()) return false;
  // Each digit moves the result up by four bits: "1A" gives 1, then 1 * 16 + 10 = 26. More than
  // eight digits would push the top ones out unnoticed, so callers pass eight at most.
  uint32_t result = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

// Converts one word; a conversion failure is logged and gives 0.
bool ConvertWord(const std::string& digits, uint32_t* value) {
  if (ParseHex(digits, value)) return true;
  SUP_LOG(ERROR, "MCU_CRASH :  Failed to convert %s to uint", digits.c_str());
  *value = 0;
  // The 0 fills the word's slot so that later words keep their index, while the false result
  // leaves it out of the caller's count.
  return false;
}

std::string StringMember(const Json::Value& json, const char* name, const char* default_value) {
  // A missing member reads as a null value, which isString() rejects just like a number or an
  // object, so each of these gives the default.
  const Json::Value& value = json[name];
  return value.isString() ? value.asString() : default_value;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf() cuts the text at 511 characters and still terminates it, so a long decoded message
  // or application name shortens the line.
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace

// One report: each line goes to the Android log, the dump's text and the
// crash log file.
class CrashReporter::Report {
 public:
  explicit Report(const std::string& crash_log_path)
      : writer_(crash_log_path, kCrashLogRotations, UINT32_MAX) {}
  void Line(const std::string& line) {
    // The line is an argument to "%s" because a decoded message may hold percent signs, which
    // would otherwise be read as conversions.
    __android_log_print(ANDROID_LOG_FATAL, kCrashTag, "%s", line.c_str());
    const std::string ended = line + "\n";
    text_ += ended;
    writer_.Write(
        pw::span<const std::byte>(reinterpret_cast<const std::byte*>(ended.data()), ended.size()));
  }
  // Holds every line so far with its newline; the report generator measures its size to cut out
  // the frame lines.
  const std::string& text() const { return text_; }

 private:
  RotatedLogWriter writer_;
  std::string text_;
};

// Returns a descriptor, owned by the caller, that delivers gpio_v2_line_event records, or -1 with
// errno set. If the chip path is a socket, it connects there instead of requesting a line by
// ioctl. A chip that cannot be opened is fatal here and is not returned as an error.
int RequestCrashGpioLine() {
  const std::string chip = vek::pathroot::Resolve(kCrashGpioChip);
  struct stat info {};
  if (stat(chip.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || chip.size() >= sizeof(address.sun_path)) {
      if (fd >= 0) close(fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(address.sun_path, chip.c_str(), chip.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      // close() may change errno, so the error from connect() is kept for the caller's message.
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  const int chip_fd = open(chip.c_str(), O_RDWR | O_CLOEXEC);
  if (chip_fd < 0) SUP_FATAL("Failed to open gpiochip: %s", strerror(errno));
  gpio_v2_line_request request{};
  request.offsets[0] = kCrashGpioLine;
  // The request starts zeroed and the copy stops one byte short of the field, so the name stays
  // terminated.
  strncpy(request.consumer, "mcu-pins,crash", sizeof(request.consumer) - 1);
  request.config.flags = kCrashGpioFlags;
  request.num_lines = 1;
  const int result = ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request);
  const int error = errno;
  // The requested line has its own descriptor in request.fd, so the chip can be closed at once.
  close(chip_fd);
  if (result != 0) {
    errno = error;
    return -1;
  }
  return request.fd;
}

// The handler captures `this`, and the loop is kept as a plain pointer for later removal, so the
// loop must outlive the reporter for as long as the line is open.
void CrashReporter::ConfigureGpioWakeup(IoLoop& loop) {
  gpio_line_fd_ = RequestCrashGpioLine();
  if (gpio_line_fd_ < 0) SUP_FATAL("Failed to request GPIO line: %d", errno);
  SUP_LOG(INFO, "Crash over GPIO line configured, adding to IoLoop...");
  gpio_loop_ = &loop;
  if (!loop.addHandler(
          gpio_line_fd_, [this](uint32_t events) { OnGpioWakeup(events); }, EPOLLIN)) {
    SUP_FATAL("Failed to add GPIO to IoLoop");
  }
}

void CrashReporter::OnGpioWakeup(uint32_t events) {
  if ((events & EPOLLIN) == 0) return;
  gpio_v2_line_event event{};
  static_assert(sizeof(event) == 48);
  ssize_t n;
  do {
    n = read(gpio_line_fd_, &event, sizeof(event));
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    // The line's server went away: nothing more can arrive.
    SUP_LOG(ERROR, "Failed to read GPIO event: %s", "end of file");
    // The handler is removed while the descriptor is still open, since its number can be reused
    // after close(). The -1 then tells the destructor that nothing is left to release.
    gpio_loop_->removeHandler(gpio_line_fd_);
    close(gpio_line_fd_);
    gpio_line_fd_ = -1;
    return;
  }
  // errno has a meaning only when read() returned a negative value, so a short count gets its own
  // text.
  if (n != static_cast<ssize_t>(sizeof(event))) {
    SUP_LOG(ERROR, "Failed to read GPIO event: %s", n < 0 ? strerror(errno) : "short read");
    return;
  }
  if (event.id == GPIO_V2_LINE_EVENT_RISING_EDGE) {
    SUP_LOG(INFO, "VEK system crash detected via GPIO signal");
    // No report is written here; the edge only triggers the exit decision. In this mode the report
    // comes from handle() or from a snapshot.
    OptionallyExitDueToMcuCrash();
    return;
  }
  SUP_LOG(ERROR, "Invalid gpio event triggered: %s", strerror(errno));
}

// Returns the descriptor of an emptied file, owned by the caller, or -1 after logging. The folder
// must already exist, because O_CREAT makes only the file itself.
int OpenOutputFd(const std::string& path) {
  const std::string host_path = vek::pathroot::Resolve(path);
  int fd;
  do {
    fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open output file: %s", path.c_str());
    return -1;
  }
  // The umask can strip bits from the mode given to open(), and an existing file keeps its old
  // mode, so the mode is set explicitly.
  if (fchmod(fd, 0664) != 0) {
    SUP_LOG(ERROR, "Failed to set mode.");
    close(fd);
    return -1;
  }
  return fd;
}

CrashReporter::CrashReporter(std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer,
                             bool crash_over_gpio)
    : CrashReporter(std::move(detokenizer), crash_over_gpio,
                    std::make_unique<crash_reporter_internal::ExitAdaptor>(),
                    std::make_unique<crash_reporter_internal::PropertyAdaptor>(),
                    std::make_unique<crash_reporter_internal::TimeAdaptor>(),
                    std::make_unique<DeleteOlderFiles>()) {}

// The adaptors and the pruner must not be null, as the methods call them directly. The tests do
// pass a null detokenizer.
CrashReporter::CrashReporter(
    std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer, bool crash_over_gpio,
    std::unique_ptr<crash_reporter_internal::ExitAdaptor> exit_adaptor,
    std::unique_ptr<crash_reporter_internal::PropertyAdaptor> property_adaptor,
    std::unique_ptr<crash_reporter_internal::TimeAdaptor> time_adaptor,
    std::unique_ptr<DeleteOlderFiles> file_pruner)
    : exit_adaptor_(std::move(exit_adaptor)),
      property_adaptor_(std::move(property_adaptor)),
      time_adaptor_(std::move(time_adaptor)),
      file_pruner_(std::move(file_pruner)),
      detokenizer_(std::move(detokenizer)),
      crash_over_gpio_(crash_over_gpio) {}

CrashReporter::~CrashReporter() {
  // Negative means that the line was never configured or has already ended; the loop is not
  // touched then and may be gone.
  if (gpio_line_fd_ < 0) return;
  if (gpio_loop_ != nullptr) gpio_loop_->removeHandler(gpio_line_fd_);
  close(gpio_line_fd_);
}

void CrashReporter::handle(const std::string&, const Json::Value& json) {
  // Parsing and writing share crash_words_ and stack_trace_, so one lock covers both.
  // GenerateAndWriteSsrDetectorCrashReport() locks report_mutex_ again on this thread, so the
  // mutex has to be recursive.
  std::lock_guard lock(report_mutex_);
  AcquireWakeLock();
  // A crash line carries no fault address registers; clearing them keeps values from an earlier
  // snapshot out of this report.
  fault_status_.reset();
  const size_t converted = ParseDataString(StringMember(json, "data", ""));
  VekCrashDescription crash;
  crash.firmware_version = StringMember(json, "firmware_version", "(null)");
  crash.uuid = StringMember(json, "uuid", "");
  crash.gnu_build_id = StringMember(json, "gnu_build_id", "");
  crash.device_name = StringMember(json, "device", "");
  crash.release_configuration = StringMember(json, "release_configuration", "");
  crash.application_name = StringMember(json, "application_name", "diagnostic");
  const std::string message = ParseEncodedMessage(StringMember(json, "msg", "(null)"));
  // With nothing converted, crash_words_[0] does not belong to this crash, so the message stands
  // alone. Otherwise code 1 with "boom" gives "HARD FAULT[1]: boom".
  crash.reason = converted == 0 ? message
                                : Format("%s[%" PRIu32 "]: %s", ReasonName(crash_words_[0]),
                                         crash_words_[0], message.c_str());
  GenerateAndWriteSsrDetectorCrashReport(crash, converted > 0);
  if (!crash_over_gpio_) OptionallyExitDueToMcuCrash();
}

// Returns how many words converted, fixed and trace words together but without the count digit: 21
// fixed words, "2" and two trace words give 23. Data under 168 characters returns 0 before any
// member changes, so callers must not read crash_words_ after a 0.
size_t CrashReporter::ParseDataString(const std::string& data) {
  if (data.size() < kCrashDataMinLength) {
    SUP_LOG(
        ERROR,
        "MCU_CRASH :  Crash report data (%zu bytes) less than expected minimum length (%d bytes)",
        data.size(), static_cast<int>(kCrashDataMinLength));
    return 0;
  }
  size_t converted = 0;
  for (size_t i = 0; i < kCrashWords; ++i) {
    if (ConvertWord(data.substr(i * 8, 8), &crash_words_[i])) ++converted;
  }
  if (data.size() == kCrashDataMinLength) {
    stack_trace_.clear();
    return converted;
  }
  uint32_t count = 0;
  const bool count_ok = ConvertWord(data.substr(kTraceCountIndex, 1), &count);
  // The data has at least 169 characters here, so the start is in range. substr() stops at the end
  // of the data, which makes a short trace show up as a size mismatch: a count of 3 with two words
  // gives 16 characters, not 24. Characters beyond the count are ignored.
  const std::string trace = data.substr(kTraceCountIndex + 1, 8 * static_cast<size_t>(count));
  stack_trace_.clear();
  if (!count_ok || trace.size() != 8 * static_cast<size_t>(count)) {
    SUP_LOG(ERROR, "MCU_CRASH :  Stack trace data doesn't match expected number of traces");
    corrupt_stack_trace_ = true;
    return converted;
  }
  for (size_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    if (ConvertWord(trace.substr(i * 8, 8), &word)) ++converted;
    stack_trace_.push_back(word);
  }
  return converted;
}

std::string CrashReporter::ParseEncodedMessage(const std::string& message) const {
  return DecodeLogEntryMessageInfo(detokenizer_.get(), message).message;
}

// Gives UTC, for example 2023-11-14_22-13-20 for 1700000000. The resolution is one second and file
// names are built from it, so two dumps in the same second share one path.
std::string CrashReporter::GetCrashTime() {
  const time_t now = time_adaptor_->Now();
  tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &utc);
  return text;
}

// `time` may also be "*", which turns the path into the pattern given to the pruner.
std::string CrashReporter::GetDumpPath(const std::string& time) const {
  return dump_folder_ + "/crash_" + kSubsystem + "_" + time + ".binaryproto";
}

std::string CrashReporter::GetSnapshotPath(const std::string& time) const {
  return snapshot_folder_ + "/crash_" + kSubsystem + "_snapshot_" + time + ".pb";
}

// An unset property counts as a non-user build, which puts frames into the dump's metadata and
// keeps snapshot copies.
bool CrashReporter::IsUserBuild() {
  return property_adaptor_->GetProperty("ro.build.type", "") == "user";
}

// Needs four dot-separated parts, the first two numeric, and prefers the third: "1.2.4051.P7"
// gives "4051", "1.2.eng.P7" gives "P7". "1.2.4051" has only three parts and gives an empty
// string.
std::string CrashReporter::ParseAndroidBuildId(const std::string& firmware_version) {
  std::string spaced = firmware_version;
  for (char& c : spaced) {
    if (c == '.') c = ' ';
  }
  int major = 0, minor = 0;
  char third[128] = {}, fourth[128] = {};
  std::string result;
  if (sscanf(spaced.c_str(), "%d %d %127s %127s", &major, &minor, third, fourth) == 4) {
    const auto is_build_id = [](const char* item) {
      unsigned number;
      char rest;
      // %c catches whatever follows the number, so a result of 1 means that the number ends the
      // item: "4051" gives 1, while "4051x" gives 2 and is refused.
      return sscanf(item, "%u%c", &number, &rest) == 1 ||
             sscanf(item, "P%u%c", &number, &rest) == 1;
    };
    if (is_build_id(third)) {
      result = third;
    } else if (is_build_id(fourth)) {
      result = fourth;
    }
  }
  if (result.empty()) {
    SUP_LOG(ERROR,
            "MCU_CRASH :  Local build, not sending version to telemetry, no native crash in bug "
            "report");
  }
  return result;
}

// Relies on the order of crash_words_: 0 is the reason, 1 to 13 are r0 to r12 (r12 is printed as
// ip), then sp, lr, pc, xpsr, hfsr, cfsr and splim up to 20. A register's index is its number plus
// one, so the row with r = 8 prints r8 to r11 from words 9 to 12.
void CrashReporter::FormatRegisters(Report& report) {
  for (int row = 0; row < 3; ++row) {
    const int r = row * 4;
    report.Line(Format("    r%-3d %08" PRIx32 " r%-3d %08" PRIx32 " r%-3d %08" PRIx32
                       " r%-4d %08" PRIx32,
                       r, crash_words_[1 + r], r + 1, crash_words_[2 + r], r + 2,
                       crash_words_[3 + r], r + 3, crash_words_[4 + r]));
  }
  report.Line(Format("    ip   %08" PRIx32 " sp   %08" PRIx32 " lr   %08" PRIx32
                     " pc    %08" PRIx32,
                     crash_words_[13], crash_words_[14], crash_words_[15], crash_words_[16]));
  report.Line(Format("    xpsr %08" PRIx32 " hfsr %08" PRIx32 " cfsr %08" PRIx32
                     " splim %08" PRIx32,
                     crash_words_[17], crash_words_[18], crash_words_[19], crash_words_[20]));
  // The fault address registers (valid as cfsr's MMARVALID and BFARVALID
  // say), as the MCU's own crash dump shows them.
  if (fault_status_.has_value()) {
    const auto& f = *fault_status_;
    report.Line(Format("    mmfar %08" PRIx32 " bfar %08" PRIx32 " icsr %08" PRIx32
                       " shcsr %08" PRIx32,
                       f[0], f[1], f[2], f[3]));
  }
}

void CrashReporter::FormatStacktrace(Report& report, const std::string& application_name,
                                     const std::string& build_id_text) {
  report.Line("backtrace:");
  if (corrupt_stack_trace_) {
    report.Line("    Corrupt stacktrace");
    return;
  }
  // pc and lr, then the stack trace. The MCU's own trace of the crashed
  // context repeats them: it starts at pc and the frame lr returns to, and
  // its scan of the stack finds the exception frame's saved lr and pc; each
  // is listed once, here.
  std::vector<uint32_t> frames = {crash_words_[16], crash_words_[15]};
  // On Arm, bit 0 of a code address marks Thumb state and is not part of the location, so 0800abcd
  // and 0800abcc count as the same frame.
  const auto same = [](uint32_t a, uint32_t b) { return (a & ~1u) == (b & ~1u); };
  for (uint32_t address : stack_trace_) {
    if (!same(address, crash_words_[16]) && !same(address, crash_words_[15])) {
      frames.push_back(address);
    }
  }
  for (size_t k = 0; k < frames.size(); ++k) {
    report.Line(Format("    #%02zu pc %08" PRIx32 " /%s.elf %s", k, frames[k],
                       application_name.c_str(), build_id_text.c_str()));
  }
}

// Besides its arguments it reads the register words, the trace, the corrupt mark and the fault
// registers. `parsed` says whether the register words belong to this crash; when it is false,
// registers and backtrace are left out.
void CrashReporter::GenerateAndWriteSsrDetectorCrashReport(const VekCrashDescription& crash,
                                                           bool parsed) {
  std::lock_guard lock(report_mutex_);
  const std::string crash_time = GetCrashTime();
  const bool user_build = IsUserBuild();
  Report report(crash_log_path_);
  VekDump dump;
  auto* metadata = dump.mutable_metadata();
  metadata->set_subsystem_name(kSubsystem);
  metadata->set_extra_build_version(crash.firmware_version);
  metadata->set_timestamp(crash_time);

  // The first number printed is either the whole total or 0; one converted word is enough for the
  // total.
  const size_t total = kCrashWords + stack_trace_.size();
  report.Line(
      Format("Crash report successfully sent %zu of %zu parameters", parsed ? total : 0, total));
  report.Line(kStars);
  const std::string build_id = ParseAndroidBuildId(crash.firmware_version);
  // For device vesper, board palvine, build 4051 and release user, the fingerprint ends in
  // /vesper/palvine:0/0/4051:user/0. Without a build id or a GNU build id, both lines and the
  // metadata field are omitted.
  if (!build_id.empty() && !crash.gnu_build_id.empty()) {
    const std::string board = getMcuBoardType().value_or("");
    const std::string fingerprint = "norvale/" + crash.device_name + "/" + board + ":0/0/" +
                                    build_id + ":" + crash.release_configuration + "/0";
    metadata->set_build_version(fingerprint);
    report.Line("Subsystem build: " + fingerprint);
    report.Line("subsystem: vek");
  }
  report.Line("Extra build version: " + crash.firmware_version);
  metadata->set_crash_reason(crash.reason);
  if (parsed) {
    report.Line("Abort message: MCU crash (" + crash.reason + ")");
    report.Line("Timestamp: " + crash_time);
    FormatRegisters(report);
    const std::string build_id_text =
        crash.gnu_build_id.empty() ? "" : "(BuildId: " + crash.gnu_build_id + ")";
    const size_t frames_start = report.text().size();
    FormatStacktrace(report, crash.application_name, build_id_text);
    // The frame lines (or the corrupt mark), without the heading.
    if (!user_build) {
      // sizeof counts the terminating zero, 11 for 10 characters, which matches the newline added
      // by Line(), so the cut begins at the first frame line.
      const std::string frames = report.text().substr(frames_start + sizeof("backtrace:"));
      metadata->set_stacktrace(frames);
    }
    report.Line("uuid:");
    // Only the length is checked: 32 characters is a UUID in hex without dashes. With another
    // length the uid field stays unset.
    if (crash.uuid.size() == 32) {
      metadata->set_uid(crash.uuid);
      report.Line("   " + crash.uuid);
    } else {
      report.Line("    Invalid UUID");
    }
  } else {
    report.Line("Timestamp: " + crash_time);
    report.Line(crash.reason);
    report.Line("Abort message: MCU crash (UNKNOWN, crash data failed to parse)");
  }
  // Copies the text as it stands, so a line added after this point would miss the dump.
  dump.set_report(report.text());
  property_adaptor_->SetProperty(kSsrSubsystemProperty, kSubsystem);
  WriteProtoToSubystemRestartDetector(dump);
}

void CrashReporter::WriteProtoToSubystemRestartDetector(const VekDump& dump) {
  const std::string path = GetDumpPath(dump.metadata().timestamp());
  const int fd = OpenOutputFd(path);
  if (fd < 0) return;
  std::string bytes;
  if (!dump.SerializeToString(&bytes)) {
    SUP_LOG(ERROR, "Failed to serialize proto.");
    close(fd);
    return;
  }
  size_t done = 0;
  // write() may take fewer bytes than asked, so the loop resumes at `done`. An error ends it
  // early, and the size check below notices.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != bytes.size()) {
    SUP_LOG(ERROR, "Failed to save serialized proto to file");
    return;
  }
  // Pruning follows a complete write, so a failed dump does not push out older ones.
  file_pruner_->Run(GetDumpPath("*"), kKeptFiles);
}

void CrashReporter::OptionallyExitDueToMcuCrash() {
  // An unset property counts as true, so exiting is the default.
  if (property_adaptor_->GetBoolProperty(kResetOnCrashProperty, true)) {
    SUP_LOG(ERROR, "MCU_CRASH :  MCU reset triggered");
    exit_adaptor_->Exit();
    // Exit() can return when it is replaced, as in the tests; the wake lock must not be released
    // on that path.
    return;
  }
  SUP_LOG(ERROR, "MCU_CRASH :  MCU not reset, persist.vendor.mcu_reset_on_crash_enabled = 0");
  ReleaseWakeLock();
}

void CrashReporter::HandleApWatchdogCrash(int64_t timeout_seconds, bool test_server_initialized,
                                          int32_t error_code) {
  {
    // The block ends the lock before the exit decision, which needs none of the report state.
    std::lock_guard lock(report_mutex_);
    AcquireWakeLock();
    const std::string crash_time = GetCrashTime();
    const std::string reason = "MCU crash (WDT: MCU watchdog on AP triggered)";
    VekDump dump;
    dump.mutable_metadata()->set_subsystem_name(kSubsystem);
    dump.mutable_metadata()->set_crash_reason(reason);
    dump.mutable_metadata()->set_timestamp(crash_time);
    Report report(crash_log_path_);
    report.Line(kStars);
    report.Line("Abort message: " + reason);
    report.Line("Timestamp: " + crash_time);
    report.Line(Format("TIMEOUT: %" PRId64 " sec", timeout_seconds));
    report.Line(std::string("VUD TEST SERVER INITIALIZED: ") +
                (test_server_initialized ? "Yes" : "No"));
    report.Line(Format("VUD ERROR: %" PRId32, error_code));
    dump.set_report(report.text());
    property_adaptor_->SetProperty(kSsrSubsystemProperty, kSubsystem);
    WriteProtoToSubystemRestartDetector(dump);
  }
  OptionallyExitDueToMcuCrash();
}

void CrashReporter::HandleSnapshotTransferComplete(const std::string& path) {
  // User builds keep no copy, but the crash is still reported.
  const bool user_build = IsUserBuild();
  if (user_build && !crash_over_gpio_) return;
  const std::string host_path = vek::pathroot::Resolve(path);
  int fd;
  do {
    fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open snapshot file %s: %s", path.c_str(), strerror(errno));
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    SUP_LOG(ERROR, "Failed to fstat snapshot file %s: %s", path.c_str(), strerror(errno));
    close(fd);
    return;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  // mmap() refuses a length of zero, so an empty file gets a null pointer, which differs from
  // MAP_FAILED, and still yields an empty copy.
  void* mapping = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    SUP_LOG(ERROR, "Failed to mmap snapshot file %s: %s", path.c_str(), strerror(errno));
    close(fd);
    return;
  }
  const pw::ConstByteSpan bytes(static_cast<const std::byte*>(mapping), size);
  if (user_build) {
    CreateSsrCrashReportFromSnapshot(bytes);
  } else {
    vek::pathroot::MakeParentDirs(GetSnapshotPath("x"));
    const std::string copy_path = GetSnapshotPath(GetCrashTime());
    const int out = OpenOutputFd(copy_path);
    if (out >= 0) {
      size_t done = 0;
      while (done < size) {
        const ssize_t n = write(out, static_cast<const char*>(mapping) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(out);
      if (done != size) {
        SUP_LOG(ERROR, "Failed to save contents to file: %s", copy_path.c_str());
      } else {
        // Without crash over GPIO, the copy and the pruning are all that a snapshot causes.
        if (crash_over_gpio_) CreateSsrCrashReportFromSnapshot(bytes);
        file_pruner_->Run(snapshot_folder_ + "/*", kKeptFiles);
      }
    }
  }
  // The byte span points into the mapping, so it has to last until the report and the log entries
  // are done.
  if (mapping != nullptr) munmap(mapping, size);
  close(fd);
}

void CrashReporter::CreateSsrCrashReportFromSnapshot(pw::ConstByteSpan snapshot) {
  std::lock_guard lock(report_mutex_);
  AcquireWakeLock();
  VekSnapshotDecoder decoder(detokenizer_);
  const pw::Status status = decoder.TryDecodeSnapshot(snapshot);
  // A decoding error does not end the report; it goes on with what the decoder stored, and
  // has_cpu_state decides whether registers are shown.
  if (!status.ok()) SUP_LOG(ERROR, "Error trying to decode snapshot data %s", status.str());
  const VekSnapshotDecoder::VekSnapshotData& data = decoder.data();
  if (data.has_cpu_state) {
    using W = VekSnapshotDecoder::CpuWord;
    const auto& cpu = data.cpu_state;
    // Relies on kR0 to kR12 being consecutive. Word 0 is not set here, because the reason text
    // comes with `data`.
    for (size_t r = 0; r <= 12; ++r) crash_words_[1 + r] = cpu[W::kR0 + r];
    // Bit 2 of EXC_RETURN tells which stack was in use: FFFFFFFD has it set and selects psp and
    // psplim, FFFFFFF9 has it clear and selects msp and msplim.
    const bool process_stack = (cpu[W::kExcReturn] & 0x4) != 0;
    crash_words_[14] = process_stack ? cpu[W::kPsp] : cpu[W::kMsp];
    crash_words_[15] = cpu[W::kLr];
    crash_words_[16] = cpu[W::kPc];
    crash_words_[17] = cpu[W::kPsr];
    crash_words_[18] = cpu[W::kHfsr];
    crash_words_[19] = cpu[W::kCfsr];
    crash_words_[20] = process_stack ? cpu[W::kPsplim] : cpu[W::kMsplim];
    fault_status_ = {cpu[W::kMmfar], cpu[W::kBfar], cpu[W::kIcsr], cpu[W::kShcsr]};
  } else {
    fault_status_.reset();
  }
  // Stays true when the snapshot has no backtrace, and the report then prints the corrupt mark
  // instead of frames.
  corrupt_stack_trace_ = true;
  if (!data.backtrace.empty()) {
    const size_t n = std::min(data.backtrace.size(), kMaxSnapshotTraceWords);
    stack_trace_.assign(data.backtrace.begin(), data.backtrace.begin() + static_cast<ptrdiff_t>(n));
    corrupt_stack_trace_ = false;
  }
  GenerateAndWriteSsrDetectorCrashReport(data, data.has_cpu_state);
  __android_log_print(ANDROID_LOG_ERROR, kCrashTag,
                      "*** *** *** *** *** ***  MCU Crash Logs *** *** *** *** *** ***");
  McuLogDecoderAndLogger logs(kCrashTag, detokenizer_);
  bool any = false;
  VekSnapshotDecoder::ForEachLog(snapshot, [&](pw::ConstByteSpan entry) {
    any = true;
    logs.DecodeAndPrintLogEntry(entry, true);
  });
  if (!any) __android_log_print(ANDROID_LOG_ERROR, kCrashTag, "snapshot contains no logs");
}

}  // namespace mcu_supervisord
