// The OWT converter's parser and word writer (get_owt_data). All state of a
// call lives in one zeroed area on the stack; the text is split in place.

#include <android/log.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cirrus_owt/cirrus_owt.h"

namespace cirrus_owt {
namespace {

// Turns a haptic description into 24-bit chip words in two strictly separate phases: the text is
// parsed into a fixed state structure, and words are written once everything has passed its
// checks, so a negative return leaves the output buffer untouched. The first character picks the
// parser. The PWLE path checks header tokens against fixed positions, gathers section tokens into
// the current section until V closes it, then derives lengths and packs bit fields. The composite
// path fills a current entry with a waveform, a delay and a loop mark, moving on when the entry
// cannot take the next token. Both share the in-place tokenizer and the bounds-checked word
// writer.
#define OWT_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, kOwtLogTag, __VA_ARGS__)

// The section count is packed into an 8-bit field, so 255 is the largest value it can carry.
constexpr int kMaxSections = 255;
constexpr int kMaxEntries = 255;
constexpr uint32_t kMaxPlayLength = 0x3FFFFF;  // 22 bits, in 1/8 ms
// The largest level: the single-precision value next above 2047/2048.
constexpr float kMaxLevel = 0.9995118f;

// The next token of `*rest` delimited by any of `delims` (empty tokens are
// skipped), terminated in place; null when none is left.
char* NextToken(char** rest, const char* delims) {
  // Both loops test for the terminator before calling strchr, because strchr also matches the
  // terminating zero of the delimiter list; without that test the skip would run past the end of
  // the text. "a,,b" yields "a" and then "b".
  char* p = *rest;
  while (*p != '\0' && std::strchr(delims, *p) != nullptr) ++p;
  if (*p == '\0') {
    *rest = p;
    return nullptr;
  }
  char* start = p;
  while (*p != '\0' && std::strchr(delims, *p) == nullptr) ++p;
  // Steps past the delimiter just overwritten. At the end of the text the position stays on the
  // terminator, so the following call returns null.
  if (*p != '\0') *p++ = '\0';
  *rest = p;
  return start;
}

// A decimal integer with leading white space; digits end at the first other
// character, no digits read as 0, values saturate.
long long ReadInt(const char* text) { return std::strtoll(text, nullptr, 10); }

// A decimal as a float: 0 and the value, or -EINVAL for a text that is not
// a finite number (trailing characters other than white space included) and
// -ERANGE for one too large for a float.
int ReadDecimal(const char* text, float* value) {
  // strtof sets errno on a range error but does not clear it on success, so a stale ERANGE must be
  // removed first.
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // ERANGE is also how underflow may be reported, so the infinity test is needed to let tiny
  // values through. A literal "inf" sets no ERANGE and is turned away later as -EINVAL.
  const bool overflow = errno == ERANGE && std::isinf(v);
  if (end == text) return -EINVAL;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // Comes before the overflow result, so "1e99x" is reported as malformed rather than as too
  // large.
  if (*end != '\0') return -EINVAL;
  if (overflow) return -ERANGE;
  if (!std::isfinite(v)) return -EINVAL;
  *value = v;
  return 0;
}

// A decimal in [lo, hi]: 0, or the negative error number (-ERANGE when it
// converts but lies outside).
int ReadDecimalIn(const char* text, float lo, float hi, float* value) {
  float v = 0;
  const int err = ReadDecimal(text, &v);
  if (err != 0) return err;
  if (!(v >= lo && v <= hi)) return -ERANGE;
  *value = v;
  return 0;
}

// Rounded to the nearest integer, halves away from zero.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(v)); }

// Words into the caller's buffer, never at or past its capacity, and fields
// packed most significant bit first into whole words.
class Writer {
 public:
  explicit Writer(uint8_t* buffer) : buffer_(buffer) {}

  void Word(uint32_t word) {
    // A word that does not fit is dropped and the position stays put, so size() counts stored
    // bytes alone. The 1152-byte capacity equals 288 words.
    if (pos_ + 4 > kOwtBufferSize) return;
    buffer_[pos_] = 0;
    buffer_[pos_ + 1] = static_cast<uint8_t>(word >> 16);
    buffer_[pos_ + 2] = static_cast<uint8_t>(word >> 8);
    buffer_[pos_ + 3] = static_cast<uint8_t>(word);
    pos_ += 4;
  }
  // The low `width` bits of `value` (1 to 24).
  void Bits(uint32_t value, int width) {
    // The mask strips the sign extension of negative fields, which would otherwise overwrite bits
    // already queued. Fewer than 24 bits are pending on entry, so at most 23 + 24 = 47 are held
    // and the 64-bit accumulator cannot overflow.
    acc_ = (acc_ << width) | (value & ((1u << width) - 1u));
    bits_ += width;
    // One test is enough, since 47 bits at most contain a single whole word. After fields of 8, 12
    // and 8 bits, 28 are pending: one word goes out and 4 bits stay for the next field.
    if (bits_ >= 24) {
      bits_ -= 24;
      Word(static_cast<uint32_t>(acc_ >> bits_) & 0xFFFFFFu);
      acc_ &= (uint64_t{1} << bits_) - 1u;
    }
  }
  // Completes the last partial word with zero bits.
  void Pad() {
    if (bits_ > 0) Bits(0, 24 - bits_);
  }
  int size() const { return static_cast<int>(pos_); }

 private:
  uint8_t* buffer_;
  size_t pos_ = 0;
  // Between calls this holds the pending bits right-aligned, and bits_, their number, stays below
  // 24.
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// ---------------------------------------------------------------- PWLE ----

enum class Key : uint8_t { S, WF, RP, WT, M, K, EM, ET, EC, T, L, F, C, B, AR, PO, R, V, Bad };

// Letters after the recognised ones are ignored, which is how "T0" and "T12" give the same key;
// the section number in a key is not checked. Reading key[1] is valid because key[0] was not the
// terminator. A token such as ":5" has an empty key and gives Bad.
Key KeyOf(const char* key) {
  switch (key[0]) {
    case 'S':
      return Key::S;
    case 'M':
      return Key::M;
    case 'K':
      return Key::K;
    case 'T':
      return Key::T;
    case 'L':
      return Key::L;
    case 'F':
      return Key::F;
    case 'C':
      return Key::C;
    case 'B':
      return Key::B;
    case 'V':
      return Key::V;
    case 'R':
      // "RP" is the header's repeat key, while R followed by anything else, as in "R0", is a
      // section's relative-frequency key.
      return key[1] == 'P' ? Key::RP : Key::R;
    case 'W':
      return key[1] == 'F' ? Key::WF : key[1] == 'T' ? Key::WT : Key::Bad;
    case 'E':
      return key[1] == 'M' ? Key::EM : key[1] == 'T' ? Key::ET : key[1] == 'C' ? Key::EC : Key::Bad;
    case 'A':
      return key[1] == 'R' ? Key::AR : Key::Bad;
    case 'P':
      return key[1] == 'O' ? Key::PO : Key::Bad;
    default:
      return Key::Bad;
  }
}

// The marks a complete section carries.
enum Mark : uint8_t {
  kMarkT = 1,
  kMarkL = 2,
  kMarkF = 4,
  kMarkC = 8,
  kMarkB = 16,
  kMarkAR = 32,
  kMarkV = 64,
};
// The sum of the seven marks. R and PO have no mark of their own; they are tracked by seen_r and
// seen_po across the whole description.
constexpr uint8_t kAllMarks = 127;

// These bits form the 8-bit flags field of a packed section. The first three come from the C, B
// and AR tokens, the other three from the frequency mode chosen at R.
constexpr uint8_t kFlagChirp = 0x80, kFlagBraking = 0x40, kFlagAmpReg = 0x20, kFlagAbsolute = 0x10,
                  kFlagF0Relative = 0x08, kFlagPhase = 0x04;

// Values are held already scaled: time in quarter milliseconds, level times 2048, and frequency
// times 4, or times 2047 with a phase offset. The vb_target is written out when the
// amplitude-regulation flag is set.
struct Section {
  uint16_t time;
  int16_t level;
  int16_t frequency;
  uint8_t flags;
  uint32_t vb_target;
};

// Must start zeroed, because flags are merged into sections with OR and null text pointers mean
// "not seen yet". The two text pointers refer to the caller's split text and own nothing.
struct PwleState {
  long long wf, rp, wt, svc_mode, svc_braking, ep_mode, ep_payload, ep_custom;
  Section sections[kMaxSections];
  int count;  // complete sections; sections[count] is the one being read
  // Quarter milliseconds of one pass: the wait time plus every section that is not infinite.
  int64_t total;
  bool infinite;
  uint8_t marks;
  bool seen_r, seen_po;
  const char* f_text;
  const char* po_text;
};

// The position is the zero-based token number and the bounds are inclusive. The invalid message is
// null for WT and EM, whose errors are logged separately.
struct HeaderRule {
  int position;
  const char* missing;
  long long lo, hi;
  const char* invalid;
};

// The integer header keys in their token order (WT is a decimal).
const HeaderRule* HeaderRuleOf(Key key) {
  static const HeaderRule kS{0, "Malformed PWLE, missing Save", 0, 1, "Save value must be 0 or 1"};
  static const HeaderRule kWF{1, "Malformed PWLE, missing feature", 0, 255,
                              "Valid waveform features are: 0-255"};
  static const HeaderRule kRP{2, "Malformed PWLE, missing repeat", 0, 255,
                              "Valid repeat: 0 to 255"};
  // The bounds are placeholders: WT is a decimal and is handled before the integer range check is
  // reached.
  static const HeaderRule kWT{3, "Malformed PWLE, incorrect WT slot", 0, 0, nullptr};
  static const HeaderRule kM{4, "Malformed PWLE, missing SVC mode", -1, 3,
                             "Valid SVC modes are 0 to 3, or -1 indicating none"};
  static const HeaderRule kK{5, "Malformed PWLE, missing SVC braking time", 0, 1000,
                             "Valid braking time: 0 to 1000 (ms)"};
  static const HeaderRule kEM{6, "Malformed PWLE, missing EP threshold mode", -1, 1, nullptr};
  static const HeaderRule kET{7, "Malformed PWLE, missing EP payload", 0, 7,
                              "Valid EP payload: 0 - 7"};
  static const HeaderRule kEC{8, "Malformed PWLE, missing EP custom threshold", 0, LLONG_MAX,
                              "Valid EP custom threshold: >= 0"};
  switch (key) {
    case Key::S:
      return &kS;
    case Key::WF:
      return &kWF;
    case Key::RP:
      return &kRP;
    case Key::WT:
      return &kWT;
    case Key::M:
      return &kM;
    case Key::K:
      return &kK;
    case Key::EM:
      return &kEM;
    case Key::ET:
      return &kET;
    case Key::EC:
      return &kEC;
    default:
      // Null marks a section key, which ParsePwle hands to SectionToken without a position check.
      return nullptr;
  }
}

int HeaderToken(PwleState& s, Key key, const HeaderRule& rule, const char* value) {
  if (key == Key::WT) {
    float v = 0;
    const int err = ReadDecimalIn(value, 0.0f, 1023.75f, &v);
    if (err != 0) {
      OWT_LOG("Failed to parse wait time: %d\n", err);
      return err;
    }
    // Kept in quarter milliseconds, so "10.5" becomes 42. The upper bound 1023.75 becomes 4095,
    // which just fills the 12-bit wait field.
    s.wt = Round(v * 4.0f);
    s.total += s.wt;
    return 0;
  }
  const long long v = ReadInt(value);
  if (v < rule.lo || v > rule.hi) {
    // EM has no message in its rule, so it must not reach the "%s" call below. Its value is
    // clamped to int range so the number logged does not wrap.
    if (key == Key::EM) {
      OWT_LOG("Valid EP threshold mode: -1, 0, or 1 (is %d)\n",
              static_cast<int>(v < INT_MIN   ? INT_MIN
                               : v > INT_MAX ? INT_MAX
                                             : v));
    } else {
      OWT_LOG("%s", rule.invalid);
    }
    return -EINVAL;
  }
  switch (key) {
    case Key::WF:
      s.wf = v;
      break;
    case Key::RP:
      s.rp = v;
      break;
    case Key::M:
      s.svc_mode = v;
      break;
    case Key::K:
      // Converts milliseconds to eighths of a millisecond; the maximum of 1000 becomes 8000.
      s.svc_braking = v * 8;
      break;
    case Key::EM:
      s.ep_mode = v;
      break;
    case Key::ET:
      s.ep_payload = v;
      break;
    case Key::EC:
      s.ep_custom = v;
      break;
    // S ends here: its value is range-checked and then dropped, since no output word carries it.
    default:
      break;
  }
  return 0;
}

// A flag key's 0 or 1.
int FlagToken(Section& section, const char* value, uint8_t flag, const char* invalid) {
  const long long v = ReadInt(value);
  if (v != 0 && v != 1) {
    OWT_LOG("%s", invalid);
    return -EINVAL;
  }
  // A 0 clears nothing; it relies on the section having started zeroed.
  if (v == 1) section.flags |= flag;
  return 0;
}

// The section's frequency from the latest F and PO texts, at its R.
int FrequencyToken(PwleState& s, Section& section, const char* value) {
  // How F is read depends on both R and PO, so both texts must have arrived before R is handled.
  if (s.f_text == nullptr || s.po_text == nullptr) {
    OWT_LOG("Malformed PWLE, relative frequency setting before frequency and phase offset");
    return -EINVAL;
  }
  const long long po = ReadInt(s.po_text);
  if (po != 0 && po != 1) {
    OWT_LOG("Valid phase offset setting: 0 or 1");
    return -EINVAL;
  }
  const long long r = ReadInt(value);
  if (r != 0 && r != 1) {
    OWT_LOG("Valid relative frequency setting: 0 or 1");
    return -EINVAL;
  }
  float f = 0;
  if (po == 1) {
    if ((s.wf & 1) == 0) {
      OWT_LOG("Live F0 tracking must be enabled in the feature bitmap to use phase offset");
      return -EINVAL;
    }
    if (r != 1) {
      OWT_LOG("F0-relative must be enabled in this section to use phase offset");
      return -EINVAL;
    }
    section.flags |= kFlagF0Relative | kFlagPhase;
    const int err = ReadDecimalIn(s.f_text, -1.0f, 1.0f, &f);
    if (err != 0) {
      OWT_LOG("Failed to parse frequency: %d\nValid values are -1 - 1\n", err);
      return err;
    }
    // Scaling by 2047 keeps both ends inside a signed 12-bit field: -1 gives -2047, and 0.5 gives
    // 1023.5, rounded to 1024.
    section.frequency = static_cast<int16_t>(Round(f * 2047.0f));
  } else if (r == 1) {
    section.flags |= kFlagF0Relative;
    const int err = ReadDecimalIn(s.f_text, -512.0f, 511.75f, &f);
    if (err != 0) {
      OWT_LOG("Failed to parse relative frequency: %d\nValid values are -512.0 - 511.75\n", err);
      return err;
    }
    // The limits map exactly onto the signed 12-bit range: -512 gives -2048 and 511.75 gives 2047.
    section.frequency = static_cast<int16_t>(Round(f * 4.0f));
  } else {
    section.flags |= kFlagAbsolute;
    // "0" and "0.1" lie below the lower bound and come back as -ERANGE, so the zero case is
    // accepted in the error branch. Accepted values use the field as unsigned: 150.5 gives 602 and
    // 1023.75 gives 4095, all 12 bits set.
    const int err = ReadDecimalIn(s.f_text, 0.25f, 1023.75f, &f);
    if (err == 0) {
      section.frequency = static_cast<int16_t>(Round(f * 4.0f));
    } else {
      // A text that does not convert plays at 0 Hz when its integer part
      // is 0; "nan" does not.
      if (std::isnan(std::strtof(s.f_text, nullptr)) || ReadInt(s.f_text) != 0) {
        OWT_LOG("Failed to parse frequency: %d\nValid values are 0, or 0.25 - 1023.75\n", err);
        return err;
      }
      section.frequency = 0;
    }
  }
  return 0;
}

int SectionToken(PwleState& s, Key key, const char* value, int token_number) {
  // The nine header tokens take positions 0 to 8, so the first section's T is token 9. A T from 10
  // on opens a further section, which requires the previous one to be complete before the marks
  // are reset.
  if (key == Key::T && token_number >= 10) {
    if (s.marks != kAllMarks) {
      OWT_LOG("PWLE Missing entry in seg %d\n", s.count - 1);
      return -EINVAL;
    }
    s.marks = 0;
  }
  // The V of section 255 raises count to 255; a further section token would then index past the
  // array.
  if (s.count >= kMaxSections) {
    OWT_LOG("Malformed PWLE, more than %d sections\n", kMaxSections);
    return -EINVAL;
  }
  Section& section = s.sections[s.count];
  float v = 0;
  int err = 0;
  switch (key) {
    case Key::T:
      err = ReadDecimalIn(value, 0.0f, 16383.75f, &v);
      if (err != 0) {
        OWT_LOG("Failed to parse time: %d\n", err);
        return err;
      }
      section.time = static_cast<uint16_t>(Round(v * 4.0f));
      // The top of the range, 16383.75 ms, scales to 65535, which stands for endless play. It sets
      // the infinite flag and adds nothing to the total.
      if (section.time == 0xFFFF) {
        s.infinite = true;
      } else {
        s.total += section.time;
      }
      s.marks |= kMarkT;
      return 0;
    case Key::L:
      err = ReadDecimalIn(value, -1.0f, kMaxLevel, &v);
      if (err != 0) {
        OWT_LOG("Failed to parse level: %d\n", err);
        return err;
      }
      // The upper bound scales to 2047. A level of 1.0 would give 2048, which reads as -2048 in a
      // signed 12-bit field.
      section.level = static_cast<int16_t>(Round(v * 2048.0f));
      s.marks |= kMarkL;
      return 0;
    case Key::F:
      // Kept as text because its range and scale are unknown until R is handled.
      s.f_text = value;
      s.marks |= kMarkF;
      return 0;
    case Key::C:
      s.marks |= kMarkC;
      return FlagToken(section, value, kFlagChirp, "Valid chirp: 0 or 1");
    case Key::B:
      s.marks |= kMarkB;
      return FlagToken(section, value, kFlagBraking, "Valid Braking: 0 or 1");
    case Key::AR:
      s.marks |= kMarkAR;
      return FlagToken(section, value, kFlagAmpReg, "Valid Amplitude Regulation: 0 or 1");
    case Key::PO:
      s.po_text = value;
      s.seen_po = true;
      return 0;
    case Key::R:
      s.seen_r = true;
      return FrequencyToken(s, section, value);
    case Key::V:
      // The value is read only if AR has already set the flag, so AR must come before V. Without
      // regulation the text of V is ignored, yet V still completes the section.
      if ((section.flags & kFlagAmpReg) != 0) {
        err = ReadDecimalIn(value, 0.0f, 1.0f, &v);
        if (err != 0) {
          OWT_LOG("Failed to parse VB target: %d\n", err);
          return err;
        }
        section.vb_target = static_cast<uint32_t>(Round(v * 8388607.0f));
      }
      s.marks |= kMarkV;
      // V closes the section, so it has to be the section's last token: whatever follows is stored
      // in the next one.
      ++s.count;
      return 0;
    default:
      return -EINVAL;
  }
}

int ParsePwle(char* text, uint8_t* buffer) {
  PwleState s{};
  // -1 means "none" for both modes; the zero left by initialisation would count as a real mode and
  // add metadata words.
  s.svc_mode = -1;
  s.ep_mode = -1;
  char* rest = text;
  int token_number = 0;
  for (char* token = NextToken(&rest, ",\n"); token != nullptr;
       token = NextToken(&rest, ",\n"), ++token_number) {
    if (token_number >= kMaxPwleTokens) {
      OWT_LOG("PWLE holds more than %d tokens\n", kMaxPwleTokens);
      return -E2BIG;
    }
    // Cuts at the first colon, so the key lookup sees the key alone and any later colon stays in
    // the value.
    char* value = std::strchr(token, ':');
    if (value != nullptr) *value++ = '\0';
    const Key key = KeyOf(token);
    if (key == Key::Bad) {
      OWT_LOG("Invald PWLE input, exiting");
      return -EINVAL;
    }
    const HeaderRule* rule = HeaderRuleOf(key);
    // A header key has one legal position, so a repeated or swapped key fails here as well as a
    // shifted one.
    if (rule != nullptr && rule->position != token_number) {
      OWT_LOG("%s", rule->missing);
      return -EINVAL;
    }
    if (value == nullptr) {
      OWT_LOG("Malformed PWLE, no value in token %d\n", token_number);
      return -EINVAL;
    }
    const int err = rule != nullptr ? HeaderToken(s, key, *rule, value)
                                    : SectionToken(s, key, value, token_number);
    if (err != 0) return err;
  }
  // Checks the last section, which no later T has checked. Full marks include that of V, so at
  // least one section is complete from here on.
  if (s.marks != kAllMarks || !s.seen_r || !s.seen_po) {
    OWT_LOG("Malformed PWLE: Missing entry in seg %d\n", s.count - 1);
    return -EINVAL;
  }
  // The wait is part of every pass but does not follow the last one, so it is taken off once; the
  // factor 2 turns quarters into eighths of a millisecond. With one repeat, a wait of 40 and
  // sections of 80, the result is 2 * (2 * 120 - 40) = 400, or 50 ms: 20 + 10 + 20.
  const int64_t length = 2 * ((s.rp + 1) * s.total - s.wt);
  if (length < 0 || length > kMaxPlayLength) {
    OWT_LOG("PWLE play length %lld exceeds 22 bits\n", static_cast<long long>(length));
    return -EINVAL;
  }

  int amplitude_regulated = 0;
  for (int i = 0; i < s.count; ++i) {
    if ((s.sections[i].flags & kFlagAmpReg) != 0) ++amplitude_regulated;
  }
  const bool metadata = (s.wf & 4) != 0;
  // The zero-based index of the word holding the play length. Three leading words and the 0xFFFFFF
  // word make 4; metadata shifts it, so an SVC mode plus EP mode 1 gives 8. These sums must match
  // the words written below.
  int length_word = 4;
  if (metadata) {
    if (s.svc_mode != -1) length_word += 2;
    if (s.ep_mode != -1) length_word += s.ep_mode == 0 ? 1 : 2;
  }
  Writer out(buffer);
  out.Word(static_cast<uint32_t>(s.wf) * 65536u + 0x0Cu);
  out.Word(static_cast<uint32_t>(length_word));
  // The number of words from the play-length word to the end. A section packs 16 + 12 + 12 + 8 =
  // 48 bits, or two words, and amplitude regulation adds a third. Two sections, one of them
  // regulated, give 3 + 4 + 1 = 8.
  out.Word(static_cast<uint32_t>(3 + 2 * s.count + amplitude_regulated));
  if (metadata) {
    if (s.svc_mode != -1) {
      out.Word(0x010100u + static_cast<uint32_t>(s.svc_mode));
      out.Word(static_cast<uint32_t>(s.svc_braking));
    }
    if (s.ep_mode != -1) {
      out.Word(0x020000u + static_cast<uint32_t>(s.ep_mode) * 256u +
               static_cast<uint32_t>(s.ep_payload));
      // The custom threshold follows for mode 1 alone, matching the 2 added to length_word above;
      // its low 24 bits are kept.
      if (s.ep_mode == 1) out.Word(static_cast<uint32_t>(s.ep_custom) & 0xFFFFFFu);
    }
  }
  out.Word(0xFFFFFFu);
  // The length was limited to 22 bits so that it cannot spill into the infinite flag at bit 22 or
  // the fixed bit 23.
  out.Word(0x800000u | (s.infinite ? 0x400000u : 0u) | static_cast<uint32_t>(length));
  // These three fields take 28 bits, so the sections start 4 bits into a word and the data always
  // ends with 20 bits of padding.
  out.Bits(static_cast<uint32_t>(s.rp), 8);
  out.Bits(static_cast<uint32_t>(s.wt), 12);
  out.Bits(static_cast<uint32_t>(s.count), 8);
  for (int i = 0; i < s.count; ++i) {
    const Section& section = s.sections[i];
    out.Bits(section.time, 16);
    out.Bits(static_cast<uint32_t>(section.level), 12);
    out.Bits(static_cast<uint32_t>(section.frequency), 12);
    out.Bits(section.flags, 8);
    if ((section.flags & kFlagAmpReg) != 0) out.Bits(section.vb_target, 24);
  }
  out.Pad();
  return out.size();
}

// ----------------------------------------------------------- composite ----

struct Entry {
  // An amplitude of 0 means no waveform, as parsed amplitudes start at 1. In loop, 0xFF marks a
  // start, 1 to 254 a stop with its count, and 0 neither. The duration is in quarter milliseconds.
  uint8_t amplitude, index, loop, flags;
  uint16_t delay, duration;
};

struct CompositeState {
  // One more than the format holds: the slot after the last entry may be
  // current while still empty.
  Entry entries[kMaxEntries + 1];
  int current;
  bool loop_open;
  bool outer_given;
  uint8_t outer;
};

// The loop mark is left out on purpose: an entry holding just a loop start still counts as empty,
// so the next waveform or delay joins it.
bool Empty(const Entry& entry) { return entry.amplitude == 0 && entry.delay == 0; }

// Makes a new empty entry current; false when the format's entries run out.
bool NewEntry(CompositeState& s) {
  // The current index may reach 255, the spare slot; the final count check catches the case where
  // that slot gets filled.
  if (s.current >= kMaxEntries) {
    OWT_LOG("Composite holds more than %d entries\n", kMaxEntries);
    return false;
  }
  ++s.current;
  return true;
}

bool Advance(CompositeState& s) { return Empty(s.entries[s.current]) || NewEntry(s); }

// The decimal number at the start of `text` (no sign), saturated; whether
// any digit was read.
bool ReadUnsigned(const char* text, const char** end, uint64_t* value) {
  uint64_t v = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    // Once saturated, the value exceeds the threshold at every further digit and stays at the
    // maximum, so a long number cannot wrap into a valid range.
    v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  *end = p;
  *value = v;
  return p != text;
}

// "%u.%u.%u" from `text`: how many of the three were read.
int ReadWaveformNumbers(const char* text, uint64_t numbers[3]) {
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // A missing third number is not an error here: "1.50" returns 2, and the caller's zeroed
      // array supplies the duration.
      if (*p != '.') return i;
      ++p;
    }
    if (!ReadUnsigned(p, &p, &numbers[i])) return i;
  }
  return 3;
}

int WaveformToken(CompositeState& s, const char* token) {
  // A waveform needs an empty entry, while a delay can join the waveform before it. "1.50, 100,
  // 2.80" makes two entries, the first holding both waveform 1 and the delay; "100, 1.50" also
  // makes two, the first with a delay alone.
  if (!Advance(s)) return -EINVAL;
  if (std::strlen(token) < 3) return -EINVAL;
  size_t letters = 0;
  while (std::isalpha(static_cast<unsigned char>(token[letters])) != 0) ++letters;
  char bank[4] = "";
  const char* numbers_text = token;
  if (letters >= 3) {
    // Takes the last three letters before the number as the bank name, so longer prefixes work
    // too. With fewer than three letters the bank stays empty and neither bank flag is set.
    std::memcpy(bank, token + letters - 3, 3);
    bank[3] = '\0';
    numbers_text = token + letters;
  } else {
    numbers_text = token + letters;
  }
  uint64_t numbers[3] = {0, 0, 0};
  if (ReadWaveformNumbers(numbers_text, numbers) < 2) {
    OWT_LOG("Failed to parse waveform");
    return -EINVAL;
  }
  const uint64_t index = numbers[0], amplitude = numbers[1], duration = numbers[2];
  if (index > 255) {
    OWT_LOG("Failed to parse waveform");
    return -EINVAL;
  }
  if (amplitude < 1 || amplitude > 100) {
    OWT_LOG("Invalid waveform amplitude: %u\n",
            static_cast<unsigned>(amplitude > UINT_MAX ? UINT_MAX : amplitude));
    return -EINVAL;
  }
  uint16_t stored = 0;
  // 0 and 65535 are stored unscaled; other durations become quarter milliseconds. The largest,
  // 16383, gives 65532, so a scaled value cannot collide with 65535.
  if (duration == 0 || duration == 65535) {
    stored = static_cast<uint16_t>(duration);
  } else if (duration < 16384) {
    stored = static_cast<uint16_t>(duration * 4);
  } else {
    OWT_LOG("Duration too long: %u ms\n",
            static_cast<unsigned>(duration > UINT_MAX ? UINT_MAX : duration));
    return -EINVAL;
  }
  Entry& entry = s.entries[s.current];
  entry.amplitude = static_cast<uint8_t>(amplitude);
  entry.index = static_cast<uint8_t>(index);
  entry.duration = stored;
  if (std::strcmp(bank, "ROM") == 0) entry.flags |= 0x40;
  if (std::strcmp(bank, "OWT") == 0) entry.flags |= 0x20;
  // Announces the extra duration word, which the writing loop emits on this same bit.
  if (stored != 0) entry.flags |= 0x80;
  return 0;
}

int DelayToken(CompositeState& s, const char* token) {
  // A second delay in a row gets an entry of its own, so "100, 200" is stored as two entries
  // instead of overwriting the first.
  if (s.entries[s.current].delay != 0 && !NewEntry(s)) return -EINVAL;
  const char* end = nullptr;
  uint64_t delay = 0;
  if (!ReadUnsigned(token, &end, &delay) || delay == 0) {
    OWT_LOG("Invalid delay: %s\n", token);
    return -EINVAL;
  }
  if (delay > 10000) {
    OWT_LOG("Delay %lu too long\n", static_cast<unsigned long>(delay));
    return -EINVAL;
  }
  s.entries[s.current].delay = static_cast<uint16_t>(delay);
  return 0;
}

int ParseComposite(char* text, uint8_t* buffer) {
  CompositeState s{};
  char* rest = text;
  for (char* token = NextToken(&rest, ", \n"); token != nullptr; token = NextToken(&rest, ", \n")) {
    const char* end = nullptr;
    uint64_t count = 0;
    int err = 0;
    // The order of these tests matters: "3!!" also contains a single '!', so the inner-loop stop
    // must be recognised before the outer-loop form.
    if (std::strcmp(token, "!!") == 0) {
      if (s.loop_open) {
        OWT_LOG("Nested inner loop specifier not allowed");
        return -EINVAL;
      }
      if (!Advance(s)) return -EINVAL;
      s.entries[s.current].loop = 0xFF;
      s.loop_open = true;
    } else if (std::strcmp(token, "~") == 0) {
      if (s.outer_given) {
        OWT_LOG("Duplicate outer loop specifier");
        return -EINVAL;
      }
      s.outer_given = true;
      s.outer = 0xFF;
    } else if (std::strstr(token, "!!") != nullptr) {
      if (!s.loop_open) {
        OWT_LOG("Error: Inner loop stop with no start");
        return -EINVAL;
      }
      // 255 would read as a loop start and 256 on as no marker at all.
      if (!ReadUnsigned(token, &end, &count) || *end != '!' || count == 0 || count > 254) {
        OWT_LOG("Failed to get inner loop repeat value");
        return -EINVAL;
      }
      // The count goes on the last entry of the loop body: "!!, 1.50, 2.80, 3!!" leaves 0xFF on
      // the first entry and 3 on the second.
      s.entries[s.current].loop = static_cast<uint8_t>(count);
      s.loop_open = false;
      // Moves on at once, since a delay right after the loop would otherwise join the loop's last
      // entry.
      if (!NewEntry(s)) return -EINVAL;
    } else if (strnchr(token, '!') != nullptr) {
      if (s.outer_given) {
        OWT_LOG("Duplicate outer loop specifier");
        return -EINVAL;
      }
      if (!ReadUnsigned(token, &end, &count) || *end != '!' || count == 0 || count > 255) {
        OWT_LOG("Failed to get outer loop specifier");
        return -EINVAL;
      }
      s.outer_given = true;
      s.outer = static_cast<uint8_t>(count);
    } else if (strnchr(token, '.') != nullptr) {
      err = WaveformToken(s, token);
    } else {
      err = DelayToken(s, token);
    }
    if (err != 0) return err;
  }
  if (s.loop_open) {
    OWT_LOG("Inner loop never terminated");
    return -EINVAL;
  }
  // The current entry counts only when filled; after a loop stop it is usually still empty. Text
  // without tokens gives a count of 0 and a single output word.
  const int count = s.current + (Empty(s.entries[s.current]) ? 0 : 1);
  if (count > kMaxEntries) {
    OWT_LOG("Composite holds more than %d entries\n", kMaxEntries);
    return -EINVAL;
  }
  Writer out(buffer);
  // The count sits above the low byte, which holds the outer loop: 0 when none was given, 0xFF for
  // "~".
  out.Word(static_cast<uint32_t>(count) * 256u + s.outer);
  for (int i = 0; i < count; ++i) {
    const Entry& entry = s.entries[i];
    out.Word(uint32_t{entry.amplitude} * 65536u + uint32_t{entry.index} * 256u + entry.loop);
    out.Word(uint32_t{entry.flags} * 65536u + entry.delay);
    if ((entry.flags & 0x80) != 0) out.Word(entry.duration);
  }
  return out.size();
}

}  // namespace

const char* strnchr(const char* text, char c) {
  for (int i = 0; i < 20 && text[i] != '\0'; ++i) {
    if (text[i] == c) return text + i;
  }
  return nullptr;
}

int get_owt_data(char* text, uint8_t* buffer) {
  // Logged before parsing, because the tokenizer writes terminators into the text and later output
  // would stop at the first token.
  OWT_LOG("Full String = %s\n", text);
  // The test looks at the very first character, so a leading space or comma before 'S' selects the
  // composite parser.
  return text[0] == 'S' ? ParsePwle(text, buffer) : ParseComposite(text, buffer);
}

}  // namespace cirrus_owt
