/*
 * Passes property access on to the platform base library and parses numbers that fit in a byte.
 * Successful writes leave their key in one process-wide, mutex-guarded set, which is what lets the
 * clearing function undo them.
 */
#include "bluetooth_hal/util/android_base_wrapper.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "android-base/properties.h"

namespace bluetooth_hal::util {
namespace {

// Keys this process has set, so that tests can put them back to unset.
struct SetKeys {
  std::mutex mutex;
  std::set<std::string, std::less<>> keys;
};

SetKeys& Keys() {
  // Allocated once and never freed, so it stays usable while other static objects are destroyed at
  // exit.
  static SetKeys* keys = new SetKeys();
  return *keys;
}

void RememberKey(const std::string& key) {
  SetKeys& keys = Keys();
  std::lock_guard lock(keys.mutex);
  keys.keys.insert(key);
}

}  // namespace

AndroidBaseWrapper& AndroidBaseWrapper::GetWrapper() {
  static AndroidBaseWrapperImpl* wrapper = new AndroidBaseWrapperImpl();
  return *wrapper;
}

std::string AndroidBaseWrapperImpl::GetProperty(const std::string& key,
                                                const std::string& default_value) {
  return android::base::GetProperty(key, default_value);
}

bool AndroidBaseWrapperImpl::GetBoolProperty(const std::string& key, bool default_value) {
  return android::base::GetBoolProperty(key, default_value);
}

bool AndroidBaseWrapperImpl::SetProperty(const std::string& key, const std::string& value) {
  // The limit counts the terminating null, so a value of exactly kPropertyValueMax characters is
  // already too long.
  if (key.empty() || value.size() >= android::base::kPropertyValueMax) return false;
  if (!android::base::SetProperty(key, value)) return false;
  RememberKey(key);
  return true;
}

bool AndroidBaseWrapperImpl::ParseUint(const std::string& text, uint8_t* result, uint8_t max) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // strtoull would accept the minus sign and return the negated number as unsigned.
  if (i < text.size() && text[i] == '-') {
    errno = EINVAL;
    return false;
  }
  int base = 10;
  // Base 10 is fixed otherwise, so "010" is ten and not octal eight.
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) base = 16;
  const char* begin = text.c_str() + i;
  char* end = nullptr;
  // strtoull reports overflow only through errno, so an old value must not linger.
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, base);
  if (errno != 0) return false;
  if (end == begin || *end != '\0') {
    errno = EINVAL;
    return false;
  }
  if (value > max) {
    errno = ERANGE;
    return false;
  }
  // A null result just checks the text; on failure the target is left untouched.
  if (result != nullptr) *result = static_cast<uint8_t>(value);
  return true;
}

bool SetPropertyForTesting(const std::string& key, const std::string& value) {
  if (!android::base::SetPropertyForTesting(key, value)) return false;
  RememberKey(key);
  return true;
}

void ClearPropertiesForTesting() {
  SetKeys& keys = Keys();
  // Held for the whole walk. The loop calls the base library directly because this file's own
  // setter would lock the same mutex again through RememberKey.
  std::lock_guard lock(keys.mutex);
  // An empty value reads as unset.
  for (const std::string& key : keys.keys) android::base::SetPropertyForTesting(key, "");
  keys.keys.clear();
}

}  // namespace bluetooth_hal::util
