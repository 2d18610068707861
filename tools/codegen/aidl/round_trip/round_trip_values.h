#pragma once

// The values and comparisons of the generated round-trip tests
// (aidl_round_trip.py) that are not made from a definition: seeds, text,
// files, binders and the transaction log.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/persistable_bundle_aidl.h>
#include <binder_ndk/testing.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace round_trip {

// A well-mixed 64-bit value of a seed: values of one seed are equal, of two
// seeds almost surely not.
inline uint64_t Mix(uint64_t seed) {
  uint64_t z = seed + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The seed of part 'index' (a field, an element) of the value of 'seed'.
inline uint64_t Sub(uint64_t seed, uint64_t index) { return Mix(seed * 31 + index + 1); }

// Text of two, three and four UTF-8 bytes a character, distinct per seed.
inline std::string Text(uint64_t seed) {
  return "t" + std::to_string(Mix(seed) % 100000) + "-\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d";
}

inline ::aidl::android::os::PersistableBundle Bundle(uint64_t seed) {
  ::aidl::android::os::PersistableBundle bundle;
  bundle.putInt("int", static_cast<int32_t>(Mix(seed)));
  bundle.putString("text", Text(seed));
  bundle.putBoolean("flag", seed % 2 == 0);
  return bundle;
}

// One open file per seed, which every value of that seed duplicates: the
// received descriptor is another number for the same file.
inline ndk::ScopedFileDescriptor File(uint64_t seed) {
  static std::mutex mutex;
  static std::map<uint64_t, int> files;
  std::lock_guard lock(mutex);
  auto [it, added] = files.emplace(seed, -1);
  if (added) it->second = ::memfd_create(("round_trip_" + std::to_string(seed)).c_str(), 0);
  return ndk::ScopedFileDescriptor(::fcntl(it->second, F_DUPFD_CLOEXEC, 0));
}

inline void ExpectSameFile(const ndk::ScopedFileDescriptor& want,
                           const ndk::ScopedFileDescriptor& got, const std::string& where) {
  ASSERT_EQ(want.get() < 0, got.get() < 0) << where << ": a descriptor and none";
  if (want.get() < 0) return;
  struct stat a {};
  struct stat b {};
  ASSERT_EQ(::fstat(want.get(), &a), 0) << where;
  ASSERT_EQ(::fstat(got.get(), &b), 0) << where;
  EXPECT_TRUE(a.st_dev == b.st_dev && a.st_ino == b.st_ino) << where << ": another file";
}

// A local object of no interface, one per seed.
inline ndk::SpAIBinder Binder(uint64_t seed) {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "round_trip.Object", [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  static std::mutex mutex;
  static std::map<uint64_t, ndk::SpAIBinder> binders;
  std::lock_guard lock(mutex);
  ndk::SpAIBinder& binder = binders[seed];
  if (binder.get() == nullptr) binder = ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
  return binder;
}

// The code and flags of every transaction made while it lives.
class TransactionLog {
 public:
  TransactionLog() {
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder*, transaction_code_t code, binder_flags_t flags) {
          std::lock_guard lock(mutex_);
          calls_.push_back({code, flags});
        });
  }
  ~TransactionLog() { vek::binder_ndk::SetTransactionObserver(nullptr); }
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  struct Call {
    transaction_code_t code;
    binder_flags_t flags;
  };
  std::vector<Call> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// What the proxy of a method sent: one transaction of its code, one-way
// exactly when the method is.
inline void ExpectSent(TransactionLog& log, transaction_code_t code, bool oneway,
                       const std::string& where) {
  std::vector<TransactionLog::Call> calls = log.Take();
  ASSERT_EQ(calls.size(), 1u) << where << ": transactions sent";
  EXPECT_EQ(calls[0].code, code) << where << ": transaction code";
  EXPECT_EQ((calls[0].flags & FLAG_ONEWAY) != 0, oneway) << where << ": one-way flag";
}

}  // namespace round_trip
