#pragma once

// Statistics variables: named counters declared anywhere in the firmware,
// listed in one dictionary (by name), printed as text and captured in crash
// snapshots. Lazy statistics are computed on demand before a dump.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vek::stats {

class StatVariableBase {
 public:
  StatVariableBase(const StatVariableBase&) = delete;
  StatVariableBase& operator=(const StatVariableBase&) = delete;

  const char* name() const { return name_; }
  uint16_t name_hash() const { return name_hash_; }
  bool persistent() const { return persistent_ != 0; }

  void reset() { do_reset(); }
  // The value as text. Nothing happens for a null buffer or a size of 1 or
  // less; text that does not fit becomes "ERR" (see HandleFormatError).
  void to_cstring(char* buffer, size_t size) const { do_to_cstring(buffer, size); }

  // hash = 7, then hash = hash * 33 + byte for every byte, kept to 16 bits.
  static constexpr uint16_t HashName(const char* name) {
    uint16_t hash = 7;
    for (const char* p = name; *p != '\0'; ++p) {
      hash = static_cast<uint16_t>(hash * 33 + static_cast<uint8_t>(*p));
    }
    return hash;
  }

  // "ERR", or an empty string when even that does not fit.
  static void HandleFormatError(char* buffer, size_t size);

  const StatVariableBase* next() const { return next_; }

 protected:
  StatVariableBase(const char* name, bool persistent);
  ~StatVariableBase();

  virtual void do_reset() = 0;
  virtual void do_to_cstring(char* buffer, size_t size) const = 0;

 private:
  friend class StatVars;
  const char* name_;
  uint16_t name_hash_;
  uint8_t persistent_;
  StatVariableBase* next_ = nullptr;
};

template <typename T>
class StatVariable final : public StatVariableBase {
 public:
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  // Longest name, with its NUL: 16 characters for 32-bit variables, 22 for
  // 64-bit ones.
  static constexpr size_t kNameSize = sizeof(T) == 4 ? 16 : 22;

  StatVariable(const char* name, const char* format, T initial, bool persistent = false)
      : StatVariableBase(name, persistent), value_(initial), format_(format) {}
  StatVariable(const char* name, const char* format, bool persistent = false)
      : StatVariable(name, format, T{0}, persistent) {}

  T value() const { return __atomic_load_n(&value_, __ATOMIC_RELAXED); }
  void Set(T value) { __atomic_store_n(&value_, value, __ATOMIC_RELAXED); }
  void Add(T amount = 1) { __atomic_fetch_add(&value_, amount, __ATOMIC_RELAXED); }

 private:
  void do_reset() override { Set(0); }
  void do_to_cstring(char* buffer, size_t size) const override {
    if (buffer == nullptr || size <= 1) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, size, format_, value());
#pragma GCC diagnostic pop
    if (n < 0 || static_cast<size_t>(n) >= size) HandleFormatError(buffer, size);
  }

  T value_;
  const char* format_;
};

// A value computed on demand: UpdateLazyStats calls `function(argument)`.
struct LazyStat {
  void (*function)(void*);
  void* argument;
  LazyStat* next = nullptr;
};

class StatVars {
 public:
  // Set by main before the scheduler starts.
  static bool is_initialized_;

  // The variables in name order. No lock: walk it only where no variable is
  // being created (after start-up, or in the crash path).
  static const StatVariableBase* First();
  static size_t Count();
  static const StatVariableBase* Find(const char* name);

  static void AddLazyStat(LazyStat& stat);
  static void UpdateLazyStats();

 private:
  friend class StatVariableBase;
  static void Insert(StatVariableBase& variable);
  static void Remove(StatVariableBase& variable);
};

// A lazy statistic that adds itself to the list when it is built (declare it
// as a static object beside the variables its function brings up to date).
class RegisteredLazyStat {
 public:
  explicit RegisteredLazyStat(void (*function)(void*), void* argument = nullptr)
      : stat_{function, argument} {
    StatVars::AddLazyStat(stat_);
  }
  RegisteredLazyStat(const RegisteredLazyStat&) = delete;
  RegisteredLazyStat& operator=(const RegisteredLazyStat&) = delete;

 private:
  LazyStat stat_;
};

}  // namespace vek::stats
