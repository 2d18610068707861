/*
 * Wraps one bundle handle in a value type, so interface code can copy, move and compare bundles
 * without calling the C functions itself. The handle passes through reset(), which the destructor,
 * both assignments and readFromParcel() use to free what was held before. A null handle is a valid
 * state, left behind by a move, by release() or by a null argument. In that state getters find
 * nothing, setters do nothing and writing to a parcel is refused.
 */
#pragma once

// The PersistableBundle type of interface code: an owner of an
// APersistableBundle handle, written and read as a parcelable body.

#include <android/binder_parcel.h>
#include <android/persistable_bundle.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace aidl::android::os {

class PersistableBundle {
 public:
  PersistableBundle() : bundle_(APersistableBundle_new()) {}
  // Takes over 'bundle' (which may be null).
  explicit PersistableBundle(APersistableBundle* bundle) : bundle_(bundle) {}
  // Copies are deep, so changing one bundle leaves the other alone; a null handle copies as null.
  PersistableBundle(const PersistableBundle& other)
      : bundle_(other.bundle_ == nullptr ? nullptr : APersistableBundle_dup(other.bundle_)) {}
  PersistableBundle(PersistableBundle&& other) noexcept
      : bundle_(std::exchange(other.bundle_, nullptr)) {}
  PersistableBundle& operator=(const PersistableBundle& other) {
    // Without this check, a self-assignment would duplicate and replace its own bundle for
    // nothing.
    if (this != &other) {
      reset(other.bundle_ == nullptr ? nullptr : APersistableBundle_dup(other.bundle_));
    }
    return *this;
  }
  PersistableBundle& operator=(PersistableBundle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.bundle_, nullptr));
    return *this;
  }
  ~PersistableBundle() { reset(); }

  // A missing handle cannot be written (STATUS_BAD_VALUE).
  binder_status_t writeToParcel(AParcel* parcel) const {
    if (bundle_ == nullptr) return STATUS_BAD_VALUE;
    return APersistableBundle_writeToParcel(bundle_, parcel);
  }
  // Releases the bundle held and reads a new one.
  binder_status_t readFromParcel(const AParcel* parcel) {
    // The read stores straight into bundle_, so the old bundle has to be freed first or it would
    // leak. Its contents are therefore gone even when the read fails.
    reset();
    return APersistableBundle_readFromParcel(parcel, &bundle_);
  }

  APersistableBundle* get() const { return bundle_; }
  // The member is switched before the old bundle is deleted. The handle passed in must not be the
  // one already held, because that one is deleted here.
  void reset(APersistableBundle* bundle = nullptr) {
    APersistableBundle* old = std::exchange(bundle_, bundle);
    if (old != nullptr) APersistableBundle_delete(old);
  }
  // Ownership goes to the caller, who must delete the handle; this object then holds null.
  APersistableBundle* release() { return std::exchange(bundle_, nullptr); }

  int32_t size() const { return bundle_ == nullptr ? 0 : APersistableBundle_size(bundle_); }
  void putBoolean(const std::string& key, bool value) {
    if (bundle_ != nullptr) APersistableBundle_putBoolean(bundle_, key.c_str(), value);
  }
  void putString(const std::string& key, const std::string& value) {
    if (bundle_ != nullptr) APersistableBundle_putString(bundle_, key.c_str(), value.c_str());
  }
  std::optional<bool> getBoolean(const std::string& key) const {
    bool value = false;
    // The C getter's result tells a missing key from a stored false, which comes back as a set
    // optional holding false.
    if (bundle_ == nullptr || !APersistableBundle_getBoolean(bundle_, key.c_str(), &value)) {
      return std::nullopt;
    }
    return value;
  }
  void putInt(const std::string& key, int32_t value) {
    if (bundle_ != nullptr) APersistableBundle_putInt(bundle_, key.c_str(), value);
  }
  std::optional<int32_t> getInt(const std::string& key) const {
    int32_t value = 0;
    if (bundle_ == nullptr || !APersistableBundle_getInt(bundle_, key.c_str(), &value)) {
      return std::nullopt;
    }
    return value;
  }
  void putLong(const std::string& key, int64_t value) {
    if (bundle_ != nullptr) APersistableBundle_putLong(bundle_, key.c_str(), value);
  }
  void putDouble(const std::string& key, double value) {
    if (bundle_ != nullptr) APersistableBundle_putDouble(bundle_, key.c_str(), value);
  }
  std::optional<int64_t> getLong(const std::string& key) const {
    int64_t value = 0;
    if (bundle_ == nullptr || !APersistableBundle_getLong(bundle_, key.c_str(), &value)) {
      return std::nullopt;
    }
    return value;
  }
  std::optional<double> getDouble(const std::string& key) const {
    double value = 0;
    if (bundle_ == nullptr || !APersistableBundle_getDouble(bundle_, key.c_str(), &value)) {
      return std::nullopt;
    }
    return value;
  }
  // Keys of each value kind, in ascending order.
  std::set<std::string> getBooleanKeys() const { return Keys(APersistableBundle_getBooleanKeys); }
  std::set<std::string> getLongKeys() const { return Keys(APersistableBundle_getLongKeys); }
  std::set<std::string> getDoubleKeys() const { return Keys(APersistableBundle_getDoubleKeys); }

  std::optional<std::string> getString(const std::string& key) const {
    if (bundle_ == nullptr) return std::nullopt;
    char* buffer = nullptr;
    // The returned length leaves out the terminator: "abc" gives a 4-byte buffer and a length of
    // 3. The buffer comes from malloc in the lambda, so it is released with free below.
    int32_t length = APersistableBundle_getString(
        bundle_, key.c_str(), &buffer,
        [](int32_t size, void*) { return static_cast<char*>(std::malloc(size)); }, nullptr);
    if (length < 0) return std::nullopt;
    std::string value(buffer, static_cast<size_t>(length));
    std::free(buffer);
    return value;
  }

  bool operator==(const PersistableBundle& rhs) const {
    // Two null handles are equal, but a null handle differs from an empty bundle.
    if (bundle_ == nullptr || rhs.bundle_ == nullptr) return bundle_ == rhs.bundle_;
    return APersistableBundle_isEqual(bundle_, rhs.bundle_);
  }

 private:
  using KeysFunction = int32_t (*)(const APersistableBundle*, char**, int32_t,
                                   APersistableBundle_stringAllocator, void*);
  // Calls the C function twice: first without a buffer to learn the size, then with one to receive
  // the strings.
  std::set<std::string> Keys(KeysFunction function) const {
    std::set<std::string> keys;
    if (bundle_ == nullptr) return keys;
    const int32_t size = function(bundle_, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return keys;
    // The size counts bytes of pointers, not keys: with 8-byte pointers, 16 bytes make 2 slots.
    std::vector<char*> buffer(static_cast<size_t>(size) / sizeof(char*));
    auto allocate = [](int32_t bytes, void*) { return static_cast<char*>(std::malloc(bytes)); };
    if (function(bundle_, buffer.data(), size, allocate, nullptr) != size) return keys;
    for (char* key : buffer) {
      // The set takes its own copy, so the allocated string can be freed at once.
      keys.emplace(key);
      std::free(key);
    }
    return keys;
  }

  APersistableBundle* bundle_ = nullptr;
};

}  // namespace aidl::android::os
