// Persistable bundles of string, boolean, int, long and double values.

#include <android/persistable_bundle.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace {

constexpr int32_t kMagic = 0x4c444e42;  // 'BNDL'
constexpr int32_t kTypeString = 0;
constexpr int32_t kTypeInt = 1;
constexpr int32_t kTypeLong = 6;
constexpr int32_t kTypeDouble = 8;
constexpr int32_t kTypeBoolean = 9;

bool StringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

binder_status_t WriteText(AParcel* parcel, const std::string& text) {
  return AParcel_writeString(parcel, text.c_str(), static_cast<int32_t>(text.size()));
}

}  // namespace

struct APersistableBundle {
  std::map<std::string, std::variant<std::string, bool, int64_t, double, int32_t>> values;
};

namespace {

template <typename T>
bool Get(const APersistableBundle* bundle, const char* key, T* val) {
  auto it = bundle->values.find(key);
  if (it == bundle->values.end() || !std::holds_alternative<T>(it->second)) return false;
  *val = std::get<T>(it->second);
  return true;
}

// The keys holding a T: the bytes their pointers take; the keys themselves
// are handed out only when `size` is at least that.
template <typename T>
int32_t Keys(const APersistableBundle* bundle, char** keys, int32_t size,
             APersistableBundle_stringAllocator allocator, void* context) {
  int32_t count = 0;
  for (const auto& [key, value] : bundle->values) count += std::holds_alternative<T>(value);
  const int32_t needed = count * static_cast<int32_t>(sizeof(char*));
  if (keys == nullptr || size < needed) return needed;
  int32_t i = 0;
  for (const auto& [key, value] : bundle->values) {
    if (!std::holds_alternative<T>(value)) continue;
    char* buffer = allocator(static_cast<int32_t>(key.size() + 1), context);
    if (buffer == nullptr) return -1;
    std::memcpy(buffer, key.c_str(), key.size() + 1);
    keys[i++] = buffer;
  }
  return needed;
}

}  // namespace

extern "C" {

APersistableBundle* APersistableBundle_new(void) { return new APersistableBundle(); }

APersistableBundle* APersistableBundle_dup(const APersistableBundle* pBundle) {
  return pBundle == nullptr ? nullptr : new APersistableBundle(*pBundle);
}

void APersistableBundle_delete(APersistableBundle* pBundle) { delete pBundle; }

bool APersistableBundle_isEqual(const APersistableBundle* lhs, const APersistableBundle* rhs) {
  return lhs != nullptr && rhs != nullptr && lhs->values == rhs->values;
}

binder_status_t APersistableBundle_writeToParcel(const APersistableBundle* pBundle,
                                                 AParcel* parcel) {
  if (pBundle == nullptr) return STATUS_BAD_VALUE;
  int32_t start = AParcel_getDataPosition(parcel);
  binder_status_t status = AParcel_writeInt32(parcel, 0);  // length, filled in below
  if (status == STATUS_OK) status = AParcel_writeInt32(parcel, kMagic);
  if (status == STATUS_OK) {
    status = AParcel_writeInt32(parcel, static_cast<int32_t>(pBundle->values.size()));
  }
  for (const auto& [key, value] : pBundle->values) {
    if (status != STATUS_OK) break;
    status = WriteText(parcel, key);
    if (status != STATUS_OK) break;
    if (const auto* text = std::get_if<std::string>(&value)) {
      status = AParcel_writeInt32(parcel, kTypeString);
      if (status == STATUS_OK) status = WriteText(parcel, *text);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      status = AParcel_writeInt32(parcel, kTypeBoolean);
      if (status == STATUS_OK) status = AParcel_writeBool(parcel, *flag);
    } else if (const auto* number = std::get_if<int64_t>(&value)) {
      status = AParcel_writeInt32(parcel, kTypeLong);
      if (status == STATUS_OK) status = AParcel_writeInt64(parcel, *number);
    } else if (const auto* integer = std::get_if<int32_t>(&value)) {
      status = AParcel_writeInt32(parcel, kTypeInt);
      if (status == STATUS_OK) status = AParcel_writeInt32(parcel, *integer);
    } else {
      status = AParcel_writeInt32(parcel, kTypeDouble);
      if (status == STATUS_OK) status = AParcel_writeDouble(parcel, std::get<double>(value));
    }
  }
  if (status != STATUS_OK) return status;
  int32_t end = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, start);
  status = AParcel_writeInt32(parcel, end - start - 4);
  AParcel_setDataPosition(parcel, end);
  return status;
}

binder_status_t APersistableBundle_readFromParcel(const AParcel* parcel,
                                                  APersistableBundle** outBundle) {
  if (outBundle == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t length = 0;
  binder_status_t status = AParcel_readInt32(parcel, &length);
  if (status != STATUS_OK) return status;
  int32_t start = AParcel_getDataPosition(parcel);
  if (length < 8 || length > AParcel_getDataSize(parcel) - start) return STATUS_BAD_VALUE;
  int32_t magic = 0;
  int32_t count = 0;
  status = AParcel_readInt32(parcel, &magic);
  if (status == STATUS_OK) status = AParcel_readInt32(parcel, &count);
  if (status != STATUS_OK) return status;
  // Every entry takes at least 12 bytes (an empty key, a type, a value).
  if (magic != kMagic || count < 0 || count > (length - 8) / 12) return STATUS_BAD_VALUE;
  auto bundle = std::make_unique<APersistableBundle>();
  for (int32_t i = 0; i < count; ++i) {
    std::string key;
    int32_t type = 0;
    status = AParcel_readString(parcel, &key, StringAllocator);
    if (status == STATUS_OK) status = AParcel_readInt32(parcel, &type);
    if (status != STATUS_OK) return status;
    if (type == kTypeString) {
      std::string text;
      status = AParcel_readString(parcel, &text, StringAllocator);
      if (status != STATUS_OK) return status;
      bundle->values[key] = std::move(text);
    } else if (type == kTypeBoolean) {
      bool flag = false;
      status = AParcel_readBool(parcel, &flag);
      if (status != STATUS_OK) return status;
      bundle->values[key] = flag;
    } else if (type == kTypeLong) {
      int64_t number = 0;
      status = AParcel_readInt64(parcel, &number);
      if (status != STATUS_OK) return status;
      bundle->values[key] = number;
    } else if (type == kTypeInt) {
      int32_t integer = 0;
      status = AParcel_readInt32(parcel, &integer);
      if (status != STATUS_OK) return status;
      bundle->values[key] = integer;
    } else if (type == kTypeDouble) {
      double number = 0;
      status = AParcel_readDouble(parcel, &number);
      if (status != STATUS_OK) return status;
      bundle->values[key] = number;
    } else {
      return STATUS_BAD_VALUE;
    }
  }
  if (AParcel_getDataPosition(parcel) - start != length) return STATUS_BAD_VALUE;
  *outBundle = bundle.release();
  return STATUS_OK;
}

int32_t APersistableBundle_size(const APersistableBundle* pBundle) {
  return static_cast<int32_t>(pBundle->values.size());
}

int32_t APersistableBundle_erase(APersistableBundle* pBundle, const char* key) {
  return static_cast<int32_t>(pBundle->values.erase(key));
}

void APersistableBundle_putBoolean(APersistableBundle* pBundle, const char* key, bool val) {
  pBundle->values[key] = val;
}

void APersistableBundle_putString(APersistableBundle* pBundle, const char* key, const char* val) {
  pBundle->values[key] = std::string(val);
}

void APersistableBundle_putInt(APersistableBundle* pBundle, const char* key, int32_t val) {
  pBundle->values[key] = val;
}

void APersistableBundle_putLong(APersistableBundle* pBundle, const char* key, int64_t val) {
  pBundle->values[key] = val;
}

void APersistableBundle_putDouble(APersistableBundle* pBundle, const char* key, double val) {
  pBundle->values[key] = val;
}

bool APersistableBundle_getBoolean(const APersistableBundle* pBundle, const char* key, bool* val) {
  return Get(pBundle, key, val);
}

bool APersistableBundle_getInt(const APersistableBundle* pBundle, const char* key, int32_t* val) {
  return Get(pBundle, key, val);
}

bool APersistableBundle_getLong(const APersistableBundle* pBundle, const char* key, int64_t* val) {
  return Get(pBundle, key, val);
}

bool APersistableBundle_getDouble(const APersistableBundle* pBundle, const char* key, double* val) {
  return Get(pBundle, key, val);
}

int32_t APersistableBundle_getBooleanKeys(const APersistableBundle* pBundle, char** outKeys,
                                          int32_t bufferSizeBytes,
                                          APersistableBundle_stringAllocator stringAllocator,
                                          void* context) {
  return Keys<bool>(pBundle, outKeys, bufferSizeBytes, stringAllocator, context);
}

int32_t APersistableBundle_getLongKeys(const APersistableBundle* pBundle, char** outKeys,
                                       int32_t bufferSizeBytes,
                                       APersistableBundle_stringAllocator stringAllocator,
                                       void* context) {
  return Keys<int64_t>(pBundle, outKeys, bufferSizeBytes, stringAllocator, context);
}

int32_t APersistableBundle_getDoubleKeys(const APersistableBundle* pBundle, char** outKeys,
                                         int32_t bufferSizeBytes,
                                         APersistableBundle_stringAllocator stringAllocator,
                                         void* context) {
  return Keys<double>(pBundle, outKeys, bufferSizeBytes, stringAllocator, context);
}

int32_t APersistableBundle_getString(const APersistableBundle* pBundle, const char* key, char** val,
                                     APersistableBundle_stringAllocator stringAllocator,
                                     void* context) {
  auto it = pBundle->values.find(key);
  if (it == pBundle->values.end() || !std::holds_alternative<std::string>(it->second)) return -1;
  const std::string& text = std::get<std::string>(it->second);
  char* buffer = stringAllocator(static_cast<int32_t>(text.size() + 1), context);
  if (buffer == nullptr) return -2;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *val = buffer;
  return static_cast<int32_t>(text.size());
}

}  // extern "C"
