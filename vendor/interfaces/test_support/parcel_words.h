#pragma once

// Test helpers of the vendor interface libraries: parcels as 32-bit words,
// raw transactions into a binder and a record of the transactions made.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <binder_ndk/testing.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace vendor_aidl_test {

// A parcel holding exactly these words, positioned at its start.
inline ndk::ScopedAParcel FromWords(const std::vector<int32_t>& words) {
  ndk::ScopedAParcel parcel(AParcel_create());
  for (int32_t w : words) AParcel_writeInt32(parcel.get(), w);
  AParcel_setDataPosition(parcel.get(), 0);
  return parcel;
}

// The words from 'from' (a byte offset) to the end of the parcel.
inline std::vector<int32_t> Words(const AParcel* parcel, int32_t from = 0) {
  std::vector<int32_t> words;
  int32_t saved = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, from);
  int32_t w = 0;
  while (AParcel_getDataPosition(parcel) < AParcel_getDataSize(parcel) &&
         AParcel_readInt32(parcel, &w) == STATUS_OK) {
    words.push_back(w);
  }
  AParcel_setDataPosition(parcel, saved);
  return words;
}

// The words a record writes of itself (its framed body, no marker).
template <typename T>
std::vector<int32_t> BodyWords(const T& record, binder_status_t* status = nullptr) {
  ndk::ScopedAParcel parcel(AParcel_create());
  binder_status_t s = record.writeToParcel(parcel.get());
  if (status != nullptr) *status = s;
  return Words(parcel.get());
}

// Reads a record's body from these words; the position reached goes to
// 'consumed' (bytes).
template <typename T>
binder_status_t ReadBody(const std::vector<int32_t>& words, T* record,
                         int32_t* consumed = nullptr) {
  ndk::ScopedAParcel parcel = FromWords(words);
  binder_status_t status = record->readFromParcel(parcel.get());
  if (consumed != nullptr) *consumed = AParcel_getDataPosition(parcel.get());
  return status;
}

inline std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Words of a UTF-16 string as the parcel lays it out: length, units, a
// terminating 0, padded to 4 bytes.
inline std::vector<int32_t> StringWords(const char16_t* text) {
  std::vector<char16_t> units;
  for (const char16_t* p = text; *p != 0; ++p) units.push_back(*p);
  std::vector<int32_t> out{static_cast<int32_t>(units.size())};
  units.push_back(0);
  if (units.size() % 2 != 0) units.push_back(0);
  for (size_t i = 0; i < units.size(); i += 2) {
    int32_t w = 0;
    std::memcpy(&w, &units[i], 4);
    out.push_back(w);
  }
  return out;
}

// A raw transaction: the words follow the interface token.
struct Reply {
  binder_status_t transact = STATUS_OK;
  ndk::ScopedAParcel parcel;
  // The reply's status header, read on demand.
  binder_status_t Status(int32_t* after = nullptr) const {
    AStatus* status = nullptr;
    AParcel_setDataPosition(parcel.get(), 0);
    if (AParcel_readStatusHeader(parcel.get(), &status) != STATUS_OK) return STATUS_BAD_TYPE;
    ndk::ScopedAStatus owned(status);
    if (after != nullptr) *after = AParcel_getDataPosition(parcel.get());
    return owned.getStatus();
  }
  // The words after the status header.
  std::vector<int32_t> Values() const {
    int32_t after = 0;
    Status(&after);
    return Words(parcel.get(), after);
  }
};

inline Reply Transact(const ndk::SpAIBinder& binder, transaction_code_t code,
                      const std::vector<int32_t>& words, binder_flags_t flags = 0) {
  Reply reply;
  AParcel* in = nullptr;
  reply.transact = AIBinder_prepareTransaction(binder.get(), &in);
  if (reply.transact != STATUS_OK) return reply;
  for (int32_t w : words) AParcel_writeInt32(in, w);
  reply.transact = AIBinder_transact(binder.get(), code, &in, reply.parcel.getR(), flags);
  return reply;
}

// Records the code and flags of every transaction while alive.
class TransactionLog {
 public:
  struct Entry {
    transaction_code_t code;
    binder_flags_t flags;
  };
  TransactionLog() {
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder*, transaction_code_t code, binder_flags_t flags) {
          std::lock_guard lock(mutex_);
          entries_.push_back({code, flags});
        });
  }
  ~TransactionLog() { vek::binder_ndk::SetTransactionObserver({}); }
  std::vector<Entry> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace vendor_aidl_test
