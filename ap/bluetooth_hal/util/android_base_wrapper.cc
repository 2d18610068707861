#include "bluetooth_hal/util/android_base_wrapper.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace bluetooth_hal::util {
namespace {

// Property values are at most 91 bytes on the platform; longer values are
// refused there too.
constexpr size_t kPropertyValueMax = 92;

struct PropertyStore {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
};

PropertyStore& Store() {
  static PropertyStore* store = new PropertyStore();
  return *store;
}

}  // namespace

AndroidBaseWrapper& AndroidBaseWrapper::GetWrapper() {
  static AndroidBaseWrapperImpl* wrapper = new AndroidBaseWrapperImpl();
  return *wrapper;
}

std::string AndroidBaseWrapperImpl::GetProperty(const std::string& key,
                                                const std::string& default_value) {
  PropertyStore& store = Store();
  std::lock_guard lock(store.mutex);
  const auto found = store.values.find(key);
  if (found == store.values.end() || found->second.empty()) return default_value;
  return found->second;
}

bool AndroidBaseWrapperImpl::GetBoolProperty(const std::string& key, bool default_value) {
  const std::string value = GetProperty(key, "");
  if (value == "1" || value == "y" || value == "yes" || value == "on" || value == "true") {
    return true;
  }
  if (value == "0" || value == "n" || value == "no" || value == "off" || value == "false") {
    return false;
  }
  return default_value;
}

bool AndroidBaseWrapperImpl::SetProperty(const std::string& key, const std::string& value) {
  if (key.empty() || value.size() >= kPropertyValueMax) return false;
  PropertyStore& store = Store();
  std::lock_guard lock(store.mutex);
  store.values[key] = value;
  return true;
}

bool AndroidBaseWrapperImpl::ParseUint(const std::string& text, uint8_t* result, uint8_t max) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && text[i] == '-') {
    errno = EINVAL;
    return false;
  }
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) base = 16;
  const char* begin = text.c_str() + i;
  char* end = nullptr;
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
  if (result != nullptr) *result = static_cast<uint8_t>(value);
  return true;
}

void ClearPropertiesForTesting() {
  PropertyStore& store = Store();
  std::lock_guard lock(store.mutex);
  store.values.clear();
}

}  // namespace bluetooth_hal::util
