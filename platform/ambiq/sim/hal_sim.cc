// The HAL calls of power, clocks, caches, interrupts, sleep and delays,
// recorded for tests; and the power-on reset.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

// Holds the simulated registers and the recorded state behind the HAL calls for caches, power,
// clocks, sleep, delays and the watchdog. Most calls check their arguments, add a record to the
// call log and store what was asked in a State that tests read through GetState. The log keeps raw
// arguments in a ring and makes text of them when CallLog is called. Delays, sleep and the
// watchdog work on the virtual clock. One recursive mutex guards the state and the log, and
// PowerOnReset puts everything back to the start.
am_sim_registers_t am_sim_regs;

namespace am_sim {
namespace internal {

// Recursive because some calls log while they hold it: am_hal_wdt_config locks it and then calls
// LogCall, which locks it again.
std::recursive_mutex& StateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Returns a reference, so the caller must hold StateMutex for as long as it uses it.
State& MutableState() {
  static State state;
  return state;
}

namespace {

// Busy-waiting so far, and the clock ticks it has moved time by.
uint64_t g_delayed_us = 0;
// Kept beside the microseconds so that each delay moves the clock by the difference of two totals
// and rounding does not add up.
uint64_t g_delay_ticks = 0;

}  // namespace

// --- The call log ---------------------------------------------------------------
//
// A fixed ring of records, each the call's format and its arguments as they
// were passed (strings copied). The text is made only when a test reads the
// log, so recording a call costs a few stores.

namespace {

// Formatted lines are cut at this many bytes (with the terminator).
constexpr size_t kLineBytes = 256;

// One recorded call. `bytes` holds the arguments in the order the format
// takes them (8 bytes per number, strings with their terminator); when they
// do not fit, the call is formatted at once and `bytes` holds its text.
struct Record {
  // Only the pointer is kept, so the format must outlive the record, as a string literal does.
  const char* format = nullptr;
  bool formatted = false;
  uint16_t used = 0;
  char bytes[kLineBytes];
};

// The valid records are the count ones from first on, wrapping at kCallLogLimit; what lies in the
// other slots is stale.
struct Ring {
  Record records[kCallLogLimit];
  size_t first = 0;  // the oldest record
  size_t count = 0;
};

Ring& TheRing() {
  static Ring ring;
  return ring;
}

// A conversion of a printf format: where it starts and ends, what it takes.
enum class Kind {
  kNone,
  kInt,
  kLong,
  kLongLong,
  kSize,
  kPtrdiff,
  kIntmax,
  kDouble,
  kLongDouble,
  kString,
  kPointer,
  kPercent,
  kUnsupported
};

struct Conversion {
  const char* start;  // the '%'
  const char* end;    // one past the conversion character
  bool star_width;
  bool star_precision;
  Kind kind;
};

// Parses the conversion starting at `p` ('%').
Conversion Parse(const char* p) {
  // Starts as unsupported, so each early return and each unknown conversion sends the caller to
  // formatting at once.
  Conversion c{p, p + 1, false, false, Kind::kUnsupported};
  const char* q = p + 1;
  while (*q == '-' || *q == '+' || *q == ' ' || *q == '#' || *q == '0' || *q == '\'') ++q;
  if (*q == '*') {
    c.star_width = true;
    ++q;
  } else {
    while (*q >= '0' && *q <= '9') ++q;
  }
  if (*q == '.') {
    ++q;
    if (*q == '*') {
      c.star_precision = true;
      ++q;
    } else {
      while (*q >= '0' && *q <= '9') ++q;
    }
  }
  // Two-letter lengths are tested before the one-letter ones; otherwise "ll" would be taken for
  // "l" followed by an unknown conversion.
  enum { kNoLength, kH, kHH, kL, kLL, kZ, kT, kJ, kBigL } length = kNoLength;
  if (q[0] == 'h' && q[1] == 'h') {
    length = kHH;
    q += 2;
  } else if (q[0] == 'l' && q[1] == 'l') {
    length = kLL;
    q += 2;
  } else if (*q == 'h') {
    length = kH;
    ++q;
  } else if (*q == 'l') {
    length = kL;
    ++q;
  } else if (*q == 'z') {
    length = kZ;
    ++q;
  } else if (*q == 't') {
    length = kT;
    ++q;
  } else if (*q == 'j') {
    length = kJ;
    ++q;
  } else if (*q == 'L') {
    length = kBigL;
    ++q;
  }
  if (*q == '\0') {
    // The format ended inside a conversion. end stays on the terminator, so that no caller steps
    // past the string.
    c.end = q;
    return c;
  }
  c.end = q + 1;
  switch (*q) {
    case '%':
      c.kind = Kind::kPercent;
      break;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
      switch (length) {
        case kL:
          c.kind = Kind::kLong;
          break;
        case kLL:
          c.kind = Kind::kLongLong;
          break;
        case kZ:
          c.kind = Kind::kSize;
          break;
        case kT:
          c.kind = Kind::kPtrdiff;
          break;
        case kJ:
          c.kind = Kind::kIntmax;
          break;
        case kBigL:
          c.kind = Kind::kUnsupported;
          break;
        // Covers no length, h and hh alike: char and short arguments are promoted to int when
        // passed through an ellipsis.
        default:
          c.kind = Kind::kInt;
          break;
      }
      // A %lc takes a wide character, which is not captured; %ls below is refused for the same
      // reason.
      if (*q == 'c' && length != kNoLength) c.kind = Kind::kUnsupported;
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      c.kind = length == kBigL ? Kind::kLongDouble : Kind::kDouble;
      break;
    case 's':
      c.kind = length == kNoLength ? Kind::kString : Kind::kUnsupported;
      break;
    case 'p':
      c.kind = Kind::kPointer;
      break;
    default:
      c.kind = Kind::kUnsupported;
      break;
  }
  return c;
}

// Appends `value`'s bytes to the record; false when they do not fit.
bool Put(Record& r, const void* value, size_t size) {
  // Checked before copying, so an argument is stored whole or not at all.
  if (r.used + size > sizeof(r.bytes)) return false;
  std::memcpy(r.bytes + r.used, value, size);
  r.used = static_cast<uint16_t>(r.used + size);
  return true;
}

template <typename T>
bool PutNumber(Record& r, T value) {
  return Put(r, &value, sizeof(value));
}

// The arguments a format takes, in order (star widths and precisions as
// kInt); `lazy` is false when a conversion is not one the lazy formatter
// knows or there are too many.
struct Signature {
  const char* format = nullptr;
  bool lazy = false;
  uint8_t count = 0;
  Kind kinds[24];
};

Signature MakeSignature(const char* format) {
  Signature sig;
  sig.format = format;
  auto add = [&](Kind kind) {
    // A format with more than 24 arguments is left non-lazy, and each of its calls is formatted
    // when recorded.
    if (sig.count == sizeof(sig.kinds) / sizeof(sig.kinds[0])) return false;
    sig.kinds[sig.count++] = kind;
    return true;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    Conversion c = Parse(p);
    // Returns with lazy still false, whatever kinds were collected before.
    if (c.kind == Kind::kUnsupported || c.kind == Kind::kLongDouble || c.kind == Kind::kNone)
      return sig;
    // A star width comes first, then the precision, then the value, as printf takes them. The
    // format "%s %*d" gives kString, kInt, kInt.
    if (c.star_width && !add(Kind::kInt)) return sig;
    if (c.star_precision && !add(Kind::kInt)) return sig;
    if (c.kind != Kind::kPercent && !add(c.kind)) return sig;
    // The loop adds one more, which lands just past the conversion. For "%%" this keeps the second
    // percent sign from starting another one.
    p = c.end - 1;
  }
  sig.lazy = true;
  return sig;
}

// Formats are string literals: their signatures are kept by address (the
// state mutex guards the cache).
const Signature& SignatureOf(const char* format) {
  static Signature cache[256];
  // Each address maps to one slot: 0x1008 shifted by 3 is 0x201, which gives slot 1. Two formats
  // that share a slot evict each other, at the cost of parsing again.
  Signature& slot = cache[(reinterpret_cast<uintptr_t>(format) >> 3) & 255];
  if (slot.format != format) slot = MakeSignature(format);
  return slot;
}

// Stores the arguments of `format`; false when the lazy formatter cannot
// take them or they do not fit.
bool Capture(Record& r, const char* format, va_list args) {
  // The argument types are taken from the format alone, so a format that does not match its
  // arguments makes va_arg read wrongly; the printf attribute on LogCallLocked lets the compiler
  // check this.
  const Signature& sig = SignatureOf(format);
  if (!sig.lazy) return false;
  for (uint8_t i = 0; i < sig.count; ++i) {
    bool ok = true;
    switch (sig.kinds[i]) {
      case Kind::kInt:
        // Widened to 8 bytes, and Format casts back to int. An unsigned 0x80000000 is stored as a
        // negative number, yet %x prints the same bits again.
        ok = PutNumber<int64_t>(r, va_arg(args, int));
        break;
      case Kind::kLong:
        ok = PutNumber<int64_t>(r, va_arg(args, long));
        break;
      case Kind::kLongLong:
        ok = PutNumber<int64_t>(r, va_arg(args, long long));
        break;
      case Kind::kSize:
        ok = PutNumber<uint64_t>(r, va_arg(args, size_t));
        break;
      case Kind::kPtrdiff:
        ok = PutNumber<int64_t>(r, va_arg(args, ptrdiff_t));
        break;
      case Kind::kIntmax:
        ok = PutNumber<int64_t>(r, va_arg(args, intmax_t));
        break;
      case Kind::kDouble:
        ok = PutNumber<double>(r, va_arg(args, double));
        break;
      case Kind::kPointer:
        ok = PutNumber<const void*>(r, va_arg(args, const void*));
        break;
      case Kind::kString: {
        const char* s = va_arg(args, const char*);
        // Stored as text, since there is nothing to copy from a null pointer.
        if (s == nullptr) s = "(null)";
        // The terminator is stored too; Format needs it to find the end of the string and the
        // start of the next argument.
        ok = Put(r, s, std::strlen(s) + 1);
        break;
      }
      default:
        return false;
    }
    // The record may now hold some of the arguments; RecordCall overwrites them with the finished
    // text.
    if (!ok) return false;
  }
  return true;
}

// Appends printf output to `line` (cut at kLineBytes - 1 characters).
void Append(std::string& line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& line, const char* fmt, ...) {
  // A full line takes nothing more, which also keeps the subtraction for room below from wrapping.
  if (line.size() >= kLineBytes - 1) return;
  char buffer[kLineBytes];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  if (n <= 0) return;
  size_t room = kLineBytes - 1 - line.size();
  // vsnprintf returns the length it wanted, which can exceed what is in the buffer. With 250
  // characters in the line the room is 255 - 250 = 5, so at most 5 are added.
  line.append(buffer, std::min(static_cast<size_t>(n), std::min(room, sizeof(buffer) - 1)));
}

template <typename T>
T Take(const Record& r, size_t* at) {
  T value;
  // Copied bytewise because a string before it can leave the number at an unaligned offset.
  std::memcpy(&value, r.bytes + *at, sizeof(value));
  *at += sizeof(value);
  return value;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Walks the format again as MakeSignature did and takes the arguments in the order Capture stored
// them; the two must agree, or each later value is read from the wrong offset.
std::string Format(const Record& r) {
  if (r.formatted) return std::string(r.bytes);
  std::string line;
  line.reserve(64);
  size_t at = 0;
  const char* text = r.format;
  for (const char* p = r.format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    // Plain text goes through "%.*s", so it is not read as a format itself.
    if (p > text) Append(line, "%.*s", static_cast<int>(p - text), text);
    Conversion c = Parse(p);
    // A terminated copy of this one conversion, so that printf sees a single conversion and its
    // own arguments.
    std::string spec(c.start, c.end);
    int width = 0, precision = 0;
    if (c.star_width) width = static_cast<int>(Take<int64_t>(r, &at));
    if (c.star_precision) precision = static_cast<int>(Take<int64_t>(r, &at));
    // The star arguments have to be passed on to printf before the value, and their number varies,
    // hence the four forms of the call.
    auto put = [&](auto value) {
      if (c.star_width && c.star_precision) {
        Append(line, spec.c_str(), width, precision, value);
      } else if (c.star_width) {
        Append(line, spec.c_str(), width, value);
      } else if (c.star_precision) {
        Append(line, spec.c_str(), precision, value);
      } else {
        Append(line, spec.c_str(), value);
      }
    };
    switch (c.kind) {
      case Kind::kPercent:
        Append(line, "%%");
        break;
      case Kind::kInt:
        put(static_cast<int>(Take<int64_t>(r, &at)));
        break;
      case Kind::kLong:
        put(static_cast<long>(Take<int64_t>(r, &at)));
        break;
      case Kind::kLongLong:
        put(static_cast<long long>(Take<int64_t>(r, &at)));
        break;
      case Kind::kSize:
        put(static_cast<size_t>(Take<uint64_t>(r, &at)));
        break;
      case Kind::kPtrdiff:
        put(static_cast<ptrdiff_t>(Take<int64_t>(r, &at)));
        break;
      case Kind::kIntmax:
        put(static_cast<intmax_t>(Take<int64_t>(r, &at)));
        break;
      case Kind::kDouble:
        put(Take<double>(r, &at));
        break;
      case Kind::kPointer:
        put(Take<const void*>(r, &at));
        break;
      case Kind::kString: {
        // Read in place from the record; the caller holds the state mutex, so the bytes do not
        // change meanwhile.
        const char* s = r.bytes + at;
        at += std::strlen(s) + 1;
        put(s);
        break;
      }
      default:
        break;  // not captured lazily
    }
    p = c.end - 1;
    text = c.end;
  }
  // The text after the last conversion, or the whole format when it has none.
  if (*text != '\0') Append(line, "%s", text);
  return line;
}
#pragma GCC diagnostic pop

}  // namespace

namespace {

// The record a new call of `format` takes, empty: the next free one, else
// the oldest (the state mutex held).
Record& NextRecord(const char* format) {
  Ring& ring = TheRing();
  size_t slot;
  if (ring.count < kCallLogLimit) {
    slot = (ring.first + ring.count) % kCallLogLimit;
    ++ring.count;
  } else {
    // The ring is full: the oldest record is reused and first moves to the one after it, so the
    // reused slot becomes the newest.
    slot = ring.first;
    ring.first = (ring.first + 1) % kCallLogLimit;
  }
  Record& r = ring.records[slot];
  r.format = format;
  r.formatted = false;
  r.used = 0;
  return r;
}

// Records a call (the state mutex held).
void RecordCall(const char* format, va_list args) {
  Record& r = NextRecord(format);
  va_list copy;
  // Capture may take some arguments and then give up, while the fallback below needs them all from
  // the beginning. A va_list cannot be rewound, so Capture works on a copy.
  va_copy(copy, args);
  const bool captured = Capture(r, format, copy);
  va_end(copy);
  if (!captured) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(r.bytes, sizeof(r.bytes), format, args);
#pragma GCC diagnostic pop
    r.formatted = true;
  }
}

// LogCall for callers that hold the state mutex already, of a format whose
// only conversions are two that take an `int`: the record RecordCall makes
// of it, without walking a va_list (a cache clean on every checksum).
void LogTwoIntsLocked(const char* format, int first, int second) {
  // Must store what Capture would for two ints, 8 bytes each, because Format reads the record the
  // same way. Both fit an empty record, so the results of PutNumber need no check.
  Record& r = NextRecord(format);
  PutNumber<int64_t>(r, first);
  PutNumber<int64_t>(r, second);
}

// LogCall for callers that hold the state mutex already.
void LogCallLocked(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogCallLocked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  RecordCall(format, args);
  va_end(args);
}

}  // namespace

// Takes the mutex itself and may be called with or without it held. The format must be a literal
// or otherwise live as long as the log.
void LogCall(const char* format, ...) {
  std::lock_guard lock(StateMutex());
  va_list args;
  va_start(args, format);
  RecordCall(format, args);
  va_end(args);
}

// Emptying the ring needs only first and count, since NextRecord sets a record up anew before it
// is used.
void ResetMisc() {
  std::lock_guard lock(StateMutex());
  MutableState() = State{};
  TheRing().first = 0;
  TheRing().count = 0;
  g_delayed_us = 0;
  g_delay_ticks = 0;
  am_sim_regs = am_sim_registers_t{};
  // Set after the registers are zeroed, which would otherwise wipe it; am_util_id_device reads the
  // chip's revision from here.
  am_sim_regs.mcuctrl.CHIPREV = kPowerOnChipRev;
}

// Checks 16 words of 32 interrupts each for one that is both pending and enabled. The loads are
// atomic because other threads may change these registers meanwhile.
bool AnyEnabledIrqPending() {
  for (int i = 0; i < 16; ++i) {
    if (__atomic_load_n(const_cast<uint32_t*>(&NVIC->ISPR[i]), __ATOMIC_SEQ_CST) &
        __atomic_load_n(const_cast<uint32_t*>(&NVIC->ISER[i]), __ATOMIC_SEQ_CST)) {
      return true;
    }
  }
  return false;
}

// All four steps are needed: initialised, powered, enabled and execute-in-place switched on.
bool PsramMapped() {
  std::lock_guard lock(StateMutex());
  const State& s = MutableState();
  return s.mspi0_initialised && s.mspi0_powered && s.mspi0_enabled && s.mspi0_xip;
}

namespace {

void AdvanceForDelay(uint32_t us) {
  auto& clock = hostsim::VirtualClock::Get();
  if (clock.IsRealTime()) {
    // In real time the thread sleeps and the totals below are left alone.
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  uint64_t ticks;
  {
    std::lock_guard lock(StateMutex());
    g_delayed_us += us;
    // Converts the total and not the single delay, so short delays are not lost. At 32768 ticks a
    // second, three delays of 10 us would move nothing and the fourth would move one tick (40 us
    // are 1.31 ticks).
    const uint64_t due = g_delayed_us * hostsim::kTicksPerSecond / 1000000;
    ticks = due - g_delay_ticks;
    g_delay_ticks = due;
  }
  // Called with the lock released, so alarms that fire on the way do not run while this thread
  // holds the state.
  if (ticks > 0) clock.AdvanceBy(ticks);
}

// Drivers maintain the cache on every transfer: only the latest are kept.
void TrimCacheRecord(std::vector<am_sim::CacheRange>& record) {
  if (record.size() > am_sim::kCacheRecordLimit) {
    // Drops the older half at once, so the shifting of elements happens only now and then. With a
    // limit of 100, the 101st entry would leave the latest 51.
    record.erase(record.begin(), record.begin() + am_sim::kCacheRecordLimit / 2);
  }
}

}  // namespace
}  // namespace internal

// ResetMisc zeroes the whole register block, so a module that sets registers in its own reset has
// to come after it.
void PowerOnReset() {
  vek_sim_core_Reset();
  hostsim::ResetInterrupts();
  hostsim::VirtualClock::Get().Reset();
  internal::ResetMisc();
  internal::ResetUarts();
  internal::ResetStimer();
  internal::ResetTimers();
  internal::ResetMemory();
  internal::ResetGpio();
  internal::ResetIos();
  internal::ResetAudio();
  internal::ResetIom();
  internal::ResetCrc();
  internal::ResetSmallPeripherals();
  internal::ResetMspi();
  internal::ResetMram();
  internal::ResetPmic();
  internal::ResetInputChips();
}

State GetState() {
  std::lock_guard lock(internal::StateMutex());
  return internal::MutableState();
}

// Returns the lines oldest first. The text is made here under the lock, so no record is reused
// while it is being read.
std::vector<std::string> CallLog() {
  std::lock_guard lock(internal::StateMutex());
  const internal::Ring& ring = internal::TheRing();
  std::vector<std::string> lines;
  lines.reserve(ring.count);
  for (size_t i = 0; i < ring.count; ++i) {
    lines.push_back(internal::Format(ring.records[(ring.first + i) % kCallLogLimit]));
  }
  return lines;
}

void ClearCallLog() {
  std::lock_guard lock(internal::StateMutex());
  internal::TheRing().first = 0;
  internal::TheRing().count = 0;
}

// Bands are 20 degrees wide and include their lower end: 25 gives 20 to 40, 40 gives 40 to 60.
// Using floor puts -5 in the band from -20 to 0, where truncation would give 0 to 20.
TempBand TrimBandFor(float temperature) {
  const float low = std::floor(temperature / 20.0f) * 20.0f;
  return TempBand{low, low + 20.0f};
}

}  // namespace am_sim

using am_sim::internal::LogCall;
using am_sim::internal::MutableState;
using am_sim::internal::StateMutex;

extern "C" {

// --- Caches -------------------------------------------------------------------

uint32_t am_hal_cachectrl_dcache_invalidate(const am_hal_cachectrl_range_t* psRange,
                                            bool bInvalidateAll) {
  // A null range is accepted together with bInvalidateAll. When both a range and the flag are
  // given, the flag wins and the record says all.
  if (!bInvalidateAll && psRange == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  if (psRange == nullptr) {
    am_sim::internal::LogCallLocked("am_hal_cachectrl_dcache_invalidate(null, %s)",
                                    bInvalidateAll ? "true" : "false");
  } else {
    am_sim::internal::LogCallLocked("am_hal_cachectrl_dcache_invalidate({0x%08x, 0x%x}, %s)",
                                    psRange->ui32StartAddr, psRange->ui32Size,
                                    bInvalidateAll ? "true" : "false");
  }
  MutableState().dcache_invalidates.push_back(
      bInvalidateAll ? am_sim::CacheRange{true, 0, 0}
                     : am_sim::CacheRange{false, psRange->ui32StartAddr, psRange->ui32Size});
  am_sim::internal::TrimCacheRecord(MutableState().dcache_invalidates);
  return AM_HAL_STATUS_SUCCESS;
}

// A null range stands for the whole cache and is recorded so, hence no argument is refused.
uint32_t am_hal_cachectrl_dcache_clean(const am_hal_cachectrl_range_t* psRange) {
  std::lock_guard lock(StateMutex());
  if (psRange == nullptr) {
    am_sim::internal::LogCallLocked("am_hal_cachectrl_dcache_clean(null)");
  } else {
    // The casts keep the bits, so the %x conversions print the address and size unchanged.
    am_sim::internal::LogTwoIntsLocked("am_hal_cachectrl_dcache_clean({0x%08x, 0x%x})",
                                       static_cast<int>(psRange->ui32StartAddr),
                                       static_cast<int>(psRange->ui32Size));
  }
  MutableState().dcache_cleans.push_back(
      psRange == nullptr ? am_sim::CacheRange{true, 0, 0}
                         : am_sim::CacheRange{false, psRange->ui32StartAddr, psRange->ui32Size});
  am_sim::internal::TrimCacheRecord(MutableState().dcache_cleans);
  return AM_HAL_STATUS_SUCCESS;
}

// --- Power-state manager --------------------------------------------------------

uint32_t am_hal_spotmgr_profile_set(const am_hal_spotmgr_profile_t* psProfile) {
  if (psProfile == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_spotmgr_profile_set(%u)", psProfile->PROFILE);
  std::lock_guard lock(StateMutex());
  MutableState().spotmgr_profile = psProfile->PROFILE;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Interrupts -----------------------------------------------------------------

uint32_t am_hal_interrupt_master_enable(void) {
  {
    // Counted, and the lock released, before interrupts are enabled: a pending one may be taken at
    // once, and its handler should not run with the state locked.
    std::lock_guard lock(StateMutex());
    ++MutableState().master_enables;
  }
  uint32_t previous = __get_PRIMASK();
  __enable_irq();
  return previous;
}

uint32_t am_hal_interrupt_master_disable(void) {
  // Read before masking. The caller can hand the value to am_hal_interrupt_master_set, which makes
  // nested critical sections restore the outer state.
  uint32_t previous = __get_PRIMASK();
  __disable_irq();
  std::lock_guard lock(StateMutex());
  ++MutableState().master_disables;
  return previous;
}

void am_hal_interrupt_master_set(uint32_t ui32InterruptState) { __set_PRIMASK(ui32InterruptState); }

// --- Power control ----------------------------------------------------------------

uint32_t am_hal_pwrctrl_gpu_mode_select(uint32_t eMode) {
  LogCall("am_hal_pwrctrl_gpu_mode_select(%u)", static_cast<unsigned>(eMode));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_low_power_init(void) {
  LogCall("am_hal_pwrctrl_low_power_init()");
  std::lock_guard lock(StateMutex());
  MutableState().low_power_initialised = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_control(am_hal_pwrctrl_control_e eControl, void* pArgs) {
  // Other controls are refused before the log, so only this one appears in pwrctrl_controls.
  if (eControl != AM_HAL_PWRCTRL_CONTROL_BUCK_INIT) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_control(%d, %s)", static_cast<int>(eControl),
          pArgs == nullptr ? "null" : "args");
  std::lock_guard lock(StateMutex());
  MutableState().pwrctrl_controls.push_back(static_cast<int>(eControl));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_mcu_memory_config(const am_hal_pwrctrl_mcu_memory_config_t* psConfig) {
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_mcu_memory_config(%02x %02x %02x %02x %02x)", psConfig->eROMMode,
          psConfig->eDTCMCfg, psConfig->eRetainDTCM, psConfig->eNVMCfg,
          psConfig->bKeepNVMOnInDeepSleep);
  std::lock_guard lock(StateMutex());
  MutableState().mcu_memory_config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_sram_config(const am_hal_pwrctrl_sram_memcfg_t* psConfig) {
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_sram_config(%02x %02x %02x %02x %02x)", psConfig->eSRAMCfg,
          psConfig->eActiveWithMCU, psConfig->eActiveWithGFX, psConfig->eActiveWithDISP,
          psConfig->eSRAMRetain);
  std::lock_guard lock(StateMutex());
  MutableState().sram_config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_temp_update(float fCurTemp, am_hal_pwrctrl_temp_thresh_t* psTempThresh) {
  // Infinity and NaN have no band, so they are refused before anything is logged or stored.
  if (psTempThresh == nullptr || !std::isfinite(fCurTemp)) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_pwrctrl_temp_update(%.2f)", static_cast<double>(fCurTemp));
  const am_sim::TempBand band = am_sim::TrimBandFor(fCurTemp);
  psTempThresh->fLowThresh = band.low;
  psTempThresh->fHighThresh = band.high;
  std::lock_guard lock(StateMutex());
  MutableState().trim_temperature = fCurTemp;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_mcu_mode_select(am_hal_pwrctrl_mcu_mode_e ePowerMode) {
  // Refused here so that mcu_mode holds a selectable mode after any successful call;
  // mcu_mode_selects counts the successful ones, repeats included.
  if (ePowerMode != AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER &&
      ePowerMode != AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_pwrctrl_mcu_mode_select(%d)", static_cast<int>(ePowerMode));
  std::lock_guard lock(StateMutex());
  MutableState().mcu_mode = static_cast<uint32_t>(ePowerMode);
  ++MutableState().mcu_mode_selects;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_mcu_mode_status(am_hal_pwrctrl_mcu_mode_e* peCurrentPowerMode) {
  if (peCurrentPowerMode == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  // Low power until a mode is selected.
  const uint32_t mode = MutableState().mcu_mode;
  *peCurrentPowerMode = mode == AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE
                            ? AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE
                            : AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Clock manager ----------------------------------------------------------------

uint32_t am_hal_clkmgr_board_info_set(const am_hal_clkmgr_board_info_t* psBoardInfo) {
  if (psBoardInfo == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_clkmgr_board_info_set(hs=%s%u, ls=%s%u, extref=%u)",
          psBoardInfo->sXtalHs.bPresent ? "" : "absent:", psBoardInfo->sXtalHs.ui32Freq,
          psBoardInfo->sXtalLs.bPresent ? "" : "absent:", psBoardInfo->sXtalLs.ui32Freq,
          psBoardInfo->ui32ExtRefClkFreq);
  std::lock_guard lock(StateMutex());
  MutableState().board_info = *psBoardInfo;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_clkmgr_clock_config(am_hal_clkmgr_clock_id_e eClockID, uint32_t ui32RequestedClk,
                                    void* psClockConfig) {
  // The value indexes clock_config below, so both ends are checked; the cast catches negative
  // values.
  if (static_cast<int>(eClockID) < 0 || eClockID >= AM_HAL_CLKMGR_CLK_ID_MAX) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_clkmgr_clock_config(%d, %u)", static_cast<int>(eClockID), ui32RequestedClk);
  std::lock_guard lock(StateMutex());
  MutableState().clock_config[eClockID] = ui32RequestedClk;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Sleep and delays ---------------------------------------------------------------

// The core sleeps until an enabled interrupt is pending. On virtual time the
// sleep is the moment time passes: the clock moves to its next alarm, whose
// interrupt normally ends the sleep. With no alarm armed nothing would ever
// wake the core; the call then returns at once, as a wait-for-interrupt may
// (it also returns after an alarm that raised nothing).
void am_hal_sysctrl_sleep(bool bSleepDeep) {
  {
    std::lock_guard lock(StateMutex());
    // Counted before the pending check, so a sleep that ends at once still counts.
    if (bSleepDeep) {
      ++MutableState().deep_sleeps;
    } else {
      ++MutableState().normal_sleeps;
    }
  }
  if (am_sim::internal::AnyEnabledIrqPending()) return;
  auto& clock = hostsim::VirtualClock::Get();
  if (clock.IsRealTime()) {
    // Polls every 100 us. Testing IsRealTime again ends the wait if the clock is switched to
    // virtual time meanwhile.
    while (!am_sim::internal::AnyEnabledIrqPending() && clock.IsRealTime()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return;
  }
  clock.AdvanceToNextAlarm();
}

void am_util_delay_us(uint32_t ui32MicroSeconds) {
  {
    std::lock_guard lock(StateMutex());
    // Counts requested delays in real and virtual time alike, unlike g_delayed_us, which covers
    // virtual time only.
    MutableState().delayed_us += ui32MicroSeconds;
  }
  am_sim::internal::AdvanceForDelay(ui32MicroSeconds);
}

}  // extern "C"

// --- Watchdog ---------------------------------------------------------------------------

namespace am_sim::internal {
namespace {

// Clock ticks per watchdog count of a clock select code (0: not counting).
uint64_t TicksPerWdtCount(uint32_t clock_select) {
  // Code 2 counts 16 times a second, so a value of 160 is reached after 10 s; code 4 takes 16 s
  // per count.
  switch (clock_select) {
    case 1:
      return hostsim::kTicksPerSecond / 128;
    case 2:
      return hostsim::kTicksPerSecond / 16;
    case 3:
      return hostsim::kTicksPerSecond;
    case 4:
      return hostsim::kTicksPerSecond * 16;
    default:
      return 0;
  }
}

// Declared ahead because the alarm callbacks below call it, while its own body needs ArmWdt.
void OnWdtMatch(bool reset);

std::atomic<bool> g_wdt_expiry{true};

struct WdtAlarms {
  hostsim::VirtualClock::AlarmId interrupt;
  hostsim::VirtualClock::AlarmId reset;
};

const WdtAlarms& TheWdtAlarms() {
  // Created once on first use and kept; from then on the two alarms are only set or cancelled.
  static const WdtAlarms alarms = [] {
    auto& clock = hostsim::VirtualClock::Get();
    return WdtAlarms{clock.CreateAlarm([] { OnWdtMatch(false); }),
                     clock.CreateAlarm([] { OnWdtMatch(true); })};
  }();
  return alarms;
}

// Sets the two match alarms from the state (StateMutex held).
void ArmWdt(const State& s) {
  auto& clock = hostsim::VirtualClock::Get();
  const WdtAlarms& alarms = TheWdtAlarms();
  const uint64_t per_count =
      s.wdt_config.has_value() ? TicksPerWdtCount(s.wdt_config->eClockSource) : 0;
  // With expiry switched off, the watchdog still starts, restarts and stops in the state, but
  // neither alarm is armed.
  const bool counting = s.wdt_started && per_count != 0 && g_wdt_expiry.load();
  auto arm = [&](hostsim::VirtualClock::AlarmId id, bool on, uint32_t count) {
    if (counting && on && count != 0) {
      // Both matches are measured from wdt_origin. With clock code 2, an interrupt value of 32 and
      // a reset value of 64 fall 2 s and 4 s after the last start or restart. A value of 0 disarms
      // its alarm.
      clock.SetAlarm(id, s.wdt_origin + per_count * count);
    } else {
      clock.CancelAlarm(id);
    }
  };
  // Testing counting first keeps wdt_config from being read when no configuration was set.
  arm(alarms.interrupt, counting && s.wdt_config->bInterruptEnable,
      counting ? s.wdt_config->ui32InterruptValue : 0);
  arm(alarms.reset, counting && s.wdt_config->bResetEnable,
      counting ? s.wdt_config->ui32ResetValue : 0);
}

// The count reached the interrupt or the reset value. The interrupt line is
// raised with the state unlocked (its handler calls back into the HAL).
void OnWdtMatch(bool reset) {
  bool raise = false;
  {
    std::lock_guard lock(StateMutex());
    State& s = MutableState();
    // A match that arrives after the watchdog was stopped has no effect.
    if (!s.wdt_started) return;
    if (reset) {
      // A reset is only counted; the program under test runs on. The watchdog stops, and ArmWdt
      // cancels the other alarm.
      ++s.wdt_resets;
      s.wdt_started = false;
      ArmWdt(s);
      return;
    }
    ++s.wdt_expiries;
    // The interrupt is raised only when the line goes from inactive to active. If the handler has
    // not cleared the earlier status, a second expiry is counted without being raised.
    const bool was_raised = (s.wdt_interrupt_status & s.wdt_interrupt_enable) != 0;
    s.wdt_interrupt_status |= AM_HAL_WDT_INTERRUPT_MCU;
    raise = !was_raised && (s.wdt_interrupt_status & s.wdt_interrupt_enable) != 0;
  }
  if (raise) hostsim::RaiseIrq(WDT_IRQn);
}

}  // namespace
}  // namespace am_sim::internal

// wdt_origin stays as it was, so when expiry is switched on again, the time spent switched off
// counts towards the match.
void am_sim::SetWatchdogExpiry(bool on) {
  std::lock_guard lock(internal::StateMutex());
  internal::g_wdt_expiry.store(on);
  internal::ArmWdt(internal::MutableState());
}

extern "C" {

uint32_t am_hal_wdt_config(uint32_t ui32Timer, const am_hal_wdt_config_t* psConfig) {
  if (ui32Timer != AM_HAL_WDT_MCU || psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  // Both values must fit in 8 bits; the check applies even to one whose enable flag is off.
  if (psConfig->ui32InterruptValue > 0xFF || psConfig->ui32ResetValue > 0xFF) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  // Once locked, the watchdog takes no new configuration, and the refused call is not logged.
  if (s.wdt_locked) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_wdt_config(%u, clock=%u, int=%s:%u, reset=%s:%u)", ui32Timer,
          psConfig->eClockSource, psConfig->bInterruptEnable ? "on" : "off",
          psConfig->ui32InterruptValue, psConfig->bResetEnable ? "on" : "off",
          psConfig->ui32ResetValue);
  s.wdt_config = *psConfig;
  // A new configuration stops a running watchdog; it needs am_hal_wdt_start to count again.
  s.wdt_started = false;
  am_sim::internal::ArmWdt(s);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_start(uint32_t ui32Timer, bool bLock) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  if (!s.wdt_config.has_value()) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_wdt_start(%u, %s)", ui32Timer, bLock ? "true" : "false");
  s.wdt_started = true;
  // The lock only accumulates: a later start with bLock false does not lift it. ResetMisc does, by
  // replacing the state.
  s.wdt_locked = s.wdt_locked || bLock;
  s.wdt_origin = hostsim::VirtualClock::Get().Now();
  am_sim::internal::ArmWdt(s);
  return AM_HAL_STATUS_SUCCESS;
}

// Allowed on a locked watchdog, since this is how it is kept from expiring. If it is not started,
// the call is counted and the alarms stay off. It is not logged.
uint32_t am_hal_wdt_restart(uint32_t ui32Timer) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  ++s.wdt_restarts;
  s.wdt_origin = hostsim::VirtualClock::Get().Now();
  am_sim::internal::ArmWdt(s);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_stop(uint32_t ui32Timer) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  // A locked watchdog cannot be stopped by the program.
  if (s.wdt_locked) return AM_HAL_STATUS_INVALID_OPERATION;
  LogCall("am_hal_wdt_stop(%u)", ui32Timer);
  s.wdt_started = false;
  am_sim::internal::ArmWdt(s);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_enable(uint32_t ui32Timer, uint32_t ui32InterruptMask) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_wdt_interrupt_enable(%u, 0x%x)", ui32Timer, ui32InterruptMask);
  bool raise;
  {
    std::lock_guard lock(StateMutex());
    auto& s = MutableState();
    const bool was_raised = (s.wdt_interrupt_status & s.wdt_interrupt_enable) != 0;
    s.wdt_interrupt_enable |= ui32InterruptMask;
    // Enabling an interrupt whose status is already set raises it at once, under the same
    // inactive-to-active rule as in OnWdtMatch.
    raise = !was_raised && (s.wdt_interrupt_status & s.wdt_interrupt_enable) != 0;
  }
  if (raise) hostsim::RaiseIrq(WDT_IRQn);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_clear(uint32_t ui32Timer, uint32_t ui32InterruptMask) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  // With the enabled bits cleared the line is inactive again, so the next expiry can raise the
  // interrupt.
  MutableState().wdt_interrupt_status &= ~ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_status_get(uint32_t ui32Timer, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus) {
  if (ui32Timer != AM_HAL_WDT_MCU || pui32IntStatus == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(StateMutex());
  const auto& s = MutableState();
  *pui32IntStatus =
      bEnabledOnly ? (s.wdt_interrupt_status & s.wdt_interrupt_enable) : s.wdt_interrupt_status;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
