// Message texts shared by the common adapter and the SM SB variant. The
// variant's texts are the common ones with a fixed set of replacements
// ("TqrA apmi Sonvyre cmn" -> "Tqr apmi sonvyre ffv cmn", ...), made at
// compile time so that both adapters log from one source.
#ifndef VOICE_VX_TEXT_H_
#define VOICE_VX_TEXT_H_

#include <array>
#include <cstddef>

namespace vx {

template <size_t N>
struct Lit {
  char s[N];
  constexpr Lit(const char (&text)[N]) {  // NOLINT: implicit from a literal
    for (size_t i = 0; i < N; ++i) s[i] = text[i];
  }
};

struct Replacement {
  const char* from;
  const char* to;
};

inline constexpr Replacement kFfvReplacements[] = {
    {"TqrA apmi Sonvyre cmn", "Tqr apmi sonvyre ffv cmn"},
    {"apmi_sonvyre_utils", "apmi_sonvyre_ffv_utils"},
    {"apmi_sonvyre_cmn_", "apmi_sonvyre_ffv_cmn_"},
    {"sonvyre_cmn_", "sonvyre_ffv_cmn_"},
    {"apmi_sonvyre_allocate_mem", "apmi_sonvyre_ffv_allocate_mem"},
    {"apmi_sonvyre_get_kpps_delay", "apmi_sonvyre_ffv_get_kpps_delay"},
};

constexpr size_t TextLength(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

constexpr bool StartsWith(const char* s, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (s[i] != prefix[i]) return false;
  }
  return true;
}

// Walks `in` once, applying the first replacement that matches at each
// position; writes to `out` when given and returns the length with the NUL.
constexpr size_t RewriteFfv(const char* in, char* out) {
  constexpr size_t kCount = sizeof(kFfvReplacements) / sizeof(kFfvReplacements[0]);
  size_t n = 0;
  for (size_t i = 0; in[i] != '\0';) {
    size_t hit = kCount;
    for (size_t r = 0; r < kCount; ++r) {
      if (StartsWith(in + i, kFfvReplacements[r].from)) {
        hit = r;
        break;
      }
    }
    if (hit != kCount) {
      const char* to = kFfvReplacements[hit].to;
      for (size_t k = 0; to[k] != '\0'; ++k) {
        if (out != nullptr) out[n] = to[k];
        ++n;
      }
      i += TextLength(kFfvReplacements[hit].from);
    } else {
      if (out != nullptr) out[n] = in[i];
      ++n;
      ++i;
    }
  }
  if (out != nullptr) out[n] = '\0';
  return n + 1;
}

template <Lit In>
struct FfvText {
  static constexpr auto value = [] {
    std::array<char, RewriteFfv(In.s, nullptr)> out{};
    RewriteFfv(In.s, out.data());
    return out;
  }();
};

struct CmnTexts {
  template <Lit S>
  static constexpr const char* Text() {
    return S.s;
  }
};

struct FfvTexts {
  template <Lit S>
  static constexpr const char* Text() {
    return FfvText<S>::value.data();
  }
};

}  // namespace vx

#endif  // VOICE_VX_TEXT_H_
