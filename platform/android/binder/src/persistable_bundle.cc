// Persistable bundles of string and boolean values.

#include <android/persistable_bundle.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace {

constexpr int32_t kMagic = 0x4c444e42;  // 'BNDL'
constexpr int32_t kTypeString = 0;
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
  std::map<std::string, std::variant<std::string, bool>> values;
};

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
    } else {
      status = AParcel_writeInt32(parcel, kTypeBoolean);
      if (status == STATUS_OK) status = AParcel_writeBool(parcel, std::get<bool>(value));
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

bool APersistableBundle_getBoolean(const APersistableBundle* pBundle, const char* key, bool* val) {
  auto it = pBundle->values.find(key);
  if (it == pBundle->values.end() || !std::holds_alternative<bool>(it->second)) return false;
  *val = std::get<bool>(it->second);
  return true;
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
