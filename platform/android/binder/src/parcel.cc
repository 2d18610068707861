// Parcels: little-endian items padded to 4 bytes, strings as UTF-16, binders
// and file descriptors as objects beside the bytes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "internal.h"

using vek::binder_ndk::kMaxParcelSize;
using vek::binder_ndk::ParcelObject;

AParcel::~AParcel() {
  ClearObjects();
  if (target != nullptr) AIBinder_decStrong(target);
}

void AParcel::ClearObjects() {
  for (ParcelObject& object : objects) {
    if (object.binder != nullptr) AIBinder_decStrong(object.binder);
    if (object.fd >= 0) ::close(object.fd);
  }
  objects.clear();
}

namespace vek::binder_ndk {
namespace {

constexpr int32_t kKindNull = 0;

size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

size_t Remaining(const AParcel* parcel) {
  return parcel->pos >= parcel->data.size() ? 0 : parcel->data.size() - parcel->pos;
}

binder_status_t WriteBytes(AParcel* parcel, const void* bytes, size_t len) {
  size_t padded = Padded(len);
  if (parcel->pos > kMaxParcelSize || kMaxParcelSize - parcel->pos < padded) {
    return STATUS_NO_MEMORY;
  }
  size_t end = parcel->pos + padded;
  if (parcel->data.size() < end) parcel->data.resize(end, 0);
  if (len > 0) std::memcpy(parcel->data.data() + parcel->pos, bytes, len);
  std::fill(parcel->data.begin() + static_cast<ptrdiff_t>(parcel->pos + len),
            parcel->data.begin() + static_cast<ptrdiff_t>(end), 0);
  parcel->pos = end;
  return STATUS_OK;
}

binder_status_t ReadBytes(const AParcel* parcel, void* bytes, size_t len) {
  size_t padded = Padded(len);
  if (Remaining(parcel) < padded) return STATUS_NOT_ENOUGH_DATA;
  if (len > 0) std::memcpy(bytes, parcel->data.data() + parcel->pos, len);
  parcel->pos += padded;
  return STATUS_OK;
}

template <typename T>
binder_status_t WriteValue(AParcel* parcel, T value) {
  return WriteBytes(parcel, &value, sizeof(value));
}

template <typename T>
binder_status_t ReadValue(const AParcel* parcel, T* value) {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  return ReadBytes(parcel, value, sizeof(T));
}

// UTF-8 to UTF-16; false for malformed input.
bool Utf8ToUtf16(const char* s, size_t len, std::u16string* out) {
  out->clear();
  out->reserve(len);
  size_t i = 0;
  while (i < len) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xe0) == 0xc0) {
      cp = c & 0x1f;
      n = 2;
    } else if ((c & 0xf0) == 0xe0) {
      cp = c & 0x0f;
      n = 3;
    } else if ((c & 0xf8) == 0xf0) {
      cp = c & 0x07;
      n = 4;
    } else {
      return false;
    }
    if (len - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      uint8_t cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool Utf16ToUtf8(const char16_t* s, size_t len, std::string* out) {
  out->clear();
  out->reserve(len);
  for (size_t i = 0; i < len; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (i + 1 >= len || s[i + 1] < 0xdc00 || s[i + 1] > 0xdfff) return false;
      cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
      ++i;
    } else if (cp >= 0xdc00 && cp <= 0xdfff) {
      return false;
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return true;
}

// Reads a string into UTF-8. *is_null is set for a null string.
binder_status_t ReadUtf8(const AParcel* parcel, std::string* out, bool* is_null) {
  size_t start = parcel->pos;
  int32_t units = 0;
  binder_status_t status = ReadValue(parcel, &units);
  if (status != STATUS_OK) return status;
  *is_null = units == -1;
  if (units == -1) return STATUS_OK;
  if (units < 0) {
    parcel->pos = start;
    return STATUS_BAD_VALUE;
  }
  size_t bytes = (static_cast<size_t>(units) + 1) * sizeof(char16_t);
  if (Remaining(parcel) < Padded(bytes)) {
    parcel->pos = start;
    return STATUS_NOT_ENOUGH_DATA;
  }
  std::u16string text(static_cast<size_t>(units) + 1, u'\0');
  std::memcpy(text.data(), parcel->data.data() + parcel->pos, bytes);
  if (text[static_cast<size_t>(units)] != u'\0' ||
      !Utf16ToUtf8(text.data(), static_cast<size_t>(units), out)) {
    parcel->pos = start;
    return STATUS_BAD_VALUE;
  }
  parcel->pos += Padded(bytes);
  return STATUS_OK;
}

binder_status_t WriteUtf8(AParcel* parcel, const char* string, int32_t length) {
  if (string == nullptr) {
    return length == -1 ? WriteValue<int32_t>(parcel, -1) : STATUS_UNEXPECTED_NULL;
  }
  if (length < 0) return STATUS_BAD_VALUE;
  std::u16string text;
  if (!Utf8ToUtf16(string, static_cast<size_t>(length), &text)) return STATUS_BAD_VALUE;
  if (text.size() > kMaxParcelSize) return STATUS_NO_MEMORY;
  size_t start = parcel->pos;
  binder_status_t status = WriteValue(parcel, static_cast<int32_t>(text.size()));
  if (status == STATUS_OK) {
    status = WriteBytes(parcel, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  }
  if (status != STATUS_OK) parcel->pos = start;
  return status;
}

// Reads an array count and checks that 'count' elements of at least
// 'min_bytes' each can be in the data left. *is_null for count -1.
binder_status_t ReadCount(const AParcel* parcel, size_t min_bytes, int32_t* count, bool* is_null) {
  size_t start = parcel->pos;
  binder_status_t status = ReadValue(parcel, count);
  if (status != STATUS_OK) return status;
  *is_null = *count == -1;
  if (*is_null) return STATUS_OK;
  if (*count < 0) {
    parcel->pos = start;
    return STATUS_BAD_VALUE;
  }
  if (static_cast<uint64_t>(*count) * min_bytes > Remaining(parcel)) {
    parcel->pos = start;
    return STATUS_NOT_ENOUGH_DATA;
  }
  return STATUS_OK;
}

template <typename T>
binder_status_t WriteArray(AParcel* parcel, const T* array, int32_t length) {
  if (array == nullptr && length > 0) return STATUS_UNEXPECTED_NULL;
  if (length < -1) return STATUS_BAD_VALUE;
  if (length == -1) return WriteValue<int32_t>(parcel, -1);
  binder_status_t status = WriteValue(parcel, length);
  if (status != STATUS_OK) return status;
  if constexpr (sizeof(T) == 1) {
    return WriteBytes(parcel, array, static_cast<size_t>(length));
  } else {
    for (int32_t i = 0; i < length && status == STATUS_OK; ++i) {
      status = WriteValue(parcel, array[i]);
    }
    return status;
  }
}

template <typename T, typename Allocator>
binder_status_t ReadArray(const AParcel* parcel, void* arrayData, Allocator allocator) {
  if (allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t count = 0;
  bool is_null = false;
  binder_status_t status = ReadCount(parcel, sizeof(T), &count, &is_null);
  if (status != STATUS_OK) return status;
  T* buffer = nullptr;
  if (!allocator(arrayData, count, &buffer)) {
    return is_null ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  }
  if (is_null || count == 0) return STATUS_OK;
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  if constexpr (sizeof(T) == 1) {
    return ReadBytes(parcel, buffer, static_cast<size_t>(count));
  } else {
    for (int32_t i = 0; i < count && status == STATUS_OK; ++i) {
      status = ReadValue(parcel, &buffer[i]);
    }
    return status;
  }
}

// The two words of an object (or of a null one).
binder_status_t WriteObjectWords(AParcel* parcel, int32_t kind, int32_t second) {
  size_t start = parcel->pos;
  binder_status_t status = WriteValue(parcel, kind);
  if (status == STATUS_OK) status = WriteValue(parcel, second);
  if (status != STATUS_OK) parcel->pos = start;
  return status;
}

ParcelObject* FindObject(const AParcel* parcel, size_t offset);

// Reads an object of 'kind': *object is null for a null one. Words that
// claim an object the parcel does not hold are refused.
binder_status_t ReadObject(const AParcel* parcel, ParcelObject::Kind kind,
                           const ParcelObject** object) {
  size_t start = parcel->pos;
  int32_t words[2] = {};
  binder_status_t status = ReadValue(parcel, &words[0]);
  if (status == STATUS_OK) status = ReadValue(parcel, &words[1]);
  if (status != STATUS_OK) {
    parcel->pos = start;
    return status;
  }
  *object = nullptr;
  if (words[0] == kKindNull) return STATUS_OK;
  const ParcelObject* found = FindObject(parcel, start);
  if (words[0] != static_cast<int32_t>(kind) || found == nullptr || found->kind != kind ||
      (kind == ParcelObject::Kind::kFd && found->fd < 0)) {
    parcel->pos = start;
    return STATUS_BAD_TYPE;
  }
  *object = found;
  return STATUS_OK;
}

ParcelObject* FindObject(const AParcel* parcel, size_t offset) {
  auto& objects = const_cast<AParcel*>(parcel)->objects;
  auto it = std::lower_bound(objects.begin(), objects.end(), offset,
                             [](const ParcelObject& o, size_t off) { return o.offset < off; });
  if (it == objects.end() || it->offset != offset) return nullptr;
  return &*it;
}

}  // namespace

void AddObject(AParcel* parcel, ParcelObject object) {
  object.offset = static_cast<uint32_t>(parcel->pos);
  auto& objects = parcel->objects;
  auto it = std::lower_bound(objects.begin(), objects.end(), object.offset,
                             [](const ParcelObject& o, size_t off) { return o.offset < off; });
  // An object written over another one replaces it.
  while (it != objects.end() && it->offset < object.offset + 8) {
    if (it->binder != nullptr) AIBinder_decStrong(it->binder);
    if (it->fd >= 0) ::close(it->fd);
    it = objects.erase(it);
  }
  objects.insert(it, object);
}

binder_status_t WriteInterfaceToken(AParcel* parcel, const std::string& descriptor) {
  binder_status_t status = WriteValue<int32_t>(parcel, 0);            // strict-mode policy
  if (status == STATUS_OK) status = WriteValue<int32_t>(parcel, -1);  // work source
  if (status == STATUS_OK) status = WriteValue<int32_t>(parcel, kTokenHeader);
  if (status == STATUS_OK) {
    status = WriteUtf8(parcel, descriptor.c_str(), static_cast<int32_t>(descriptor.size()));
  }
  return status;
}

bool CheckInterfaceToken(const AParcel* parcel, const std::string& descriptor) {
  int32_t policy = 0;
  int32_t work_source = 0;
  int32_t header = 0;
  std::string name;
  bool is_null = false;
  return ReadValue(parcel, &policy) == STATUS_OK && ReadValue(parcel, &work_source) == STATUS_OK &&
         ReadValue(parcel, &header) == STATUS_OK && header == kTokenHeader &&
         ReadUtf8(parcel, &name, &is_null) == STATUS_OK && !is_null && name == descriptor;
}

}  // namespace vek::binder_ndk

using namespace vek::binder_ndk;

extern "C" {

AParcel* AParcel_create(void) { return new AParcel(); }

void AParcel_delete(AParcel* parcel) { delete parcel; }

binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position) {
  if (position < 0) return STATUS_BAD_VALUE;
  // A position past the end is allowed: reads there fail.
  parcel->pos = static_cast<size_t>(position);
  return STATUS_OK;
}

int32_t AParcel_getDataPosition(const AParcel* parcel) {
  return static_cast<int32_t>(std::min<size_t>(parcel->pos, std::numeric_limits<int32_t>::max()));
}

int32_t AParcel_getDataSize(const AParcel* parcel) {
  return static_cast<int32_t>(parcel->data.size());
}

binder_status_t AParcel_reset(AParcel* parcel) {
  parcel->ClearObjects();
  parcel->data.clear();
  parcel->pos = 0;
  return STATUS_OK;
}

binder_status_t AParcel_marshal(const AParcel* parcel, uint8_t* buffer, size_t start, size_t len) {
  if (!parcel->objects.empty()) return STATUS_INVALID_OPERATION;
  if (start > parcel->data.size() || parcel->data.size() - start < len) return STATUS_BAD_VALUE;
  if (len > 0) std::memcpy(buffer, parcel->data.data() + start, len);
  return STATUS_OK;
}

binder_status_t AParcel_unmarshal(AParcel* parcel, const uint8_t* buffer, size_t len) {
  if (len > kMaxParcelSize) return STATUS_BAD_VALUE;
  parcel->ClearObjects();
  parcel->data.assign(buffer, buffer + len);
  parcel->pos = 0;
  return STATUS_OK;
}

binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeUint32(AParcel* parcel, uint32_t value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeUint64(AParcel* parcel, uint64_t value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeFloat(AParcel* parcel, float value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeDouble(AParcel* parcel, double value) {
  return WriteValue(parcel, value);
}
binder_status_t AParcel_writeBool(AParcel* parcel, bool value) {
  return WriteValue<int32_t>(parcel, value ? 1 : 0);
}
binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value) {
  return WriteValue<int32_t>(parcel, value);
}

binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_readUint32(const AParcel* parcel, uint32_t* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_readUint64(const AParcel* parcel, uint64_t* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_readFloat(const AParcel* parcel, float* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_readDouble(const AParcel* parcel, double* value) {
  return ReadValue(parcel, value);
}
binder_status_t AParcel_writeChar(AParcel* parcel, char16_t value) {
  return WriteValue<int32_t>(parcel, value);
}
binder_status_t AParcel_readChar(const AParcel* parcel, char16_t* value) {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t raw = 0;
  binder_status_t status = ReadValue(parcel, &raw);
  if (status == STATUS_OK) *value = static_cast<char16_t>(raw);
  return status;
}
binder_status_t AParcel_readBool(const AParcel* parcel, bool* value) {
  int32_t raw = 0;
  binder_status_t status = ReadValue(parcel, &raw);
  if (status == STATUS_OK) *value = raw != 0;
  return status;
}
binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value) {
  int32_t raw = 0;
  binder_status_t status = ReadValue(parcel, &raw);
  if (status == STATUS_OK) *value = static_cast<int8_t>(raw);
  return status;
}

binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length) {
  return WriteUtf8(parcel, string, length);
}

binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                   AParcel_stringAllocator allocator) {
  if (allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  size_t start = parcel->pos;
  std::string text;
  bool is_null = false;
  binder_status_t status = ReadUtf8(parcel, &text, &is_null);
  if (status != STATUS_OK) return status;
  char* buffer = nullptr;
  if (is_null) {
    if (allocator(stringData, -1, &buffer)) return STATUS_OK;
    parcel->pos = start;
    return STATUS_UNEXPECTED_NULL;
  }
  if (!allocator(stringData, static_cast<int32_t>(text.size() + 1), &buffer) || buffer == nullptr) {
    parcel->pos = start;
    return STATUS_NO_MEMORY;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return STATUS_OK;
}

binder_status_t AParcel_writeStringArray(AParcel* parcel, const void* arrayData, int32_t length,
                                         AParcel_stringArrayElementGetter getter) {
  if (length < -1 || (length > 0 && getter == nullptr)) return STATUS_BAD_VALUE;
  binder_status_t status = WriteValue(parcel, length);
  for (int32_t i = 0; i < length && status == STATUS_OK; ++i) {
    int32_t element_length = 0;
    const char* element = getter(arrayData, static_cast<size_t>(i), &element_length);
    status = WriteUtf8(parcel, element, element == nullptr ? -1 : element_length);
  }
  return status;
}

binder_status_t AParcel_readStringArray(const AParcel* parcel, void* arrayData,
                                        AParcel_stringArrayAllocator allocator,
                                        AParcel_stringArrayElementAllocator elementAllocator) {
  if (allocator == nullptr || elementAllocator == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t count = 0;
  bool is_null = false;
  binder_status_t status = ReadCount(parcel, sizeof(int32_t), &count, &is_null);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return is_null ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    bool element_null = false;
    status = ReadUtf8(parcel, &text, &element_null);
    if (status != STATUS_OK) return status;
    char* buffer = nullptr;
    if (element_null) {
      if (!elementAllocator(arrayData, static_cast<size_t>(i), -1, &buffer)) {
        return STATUS_UNEXPECTED_NULL;
      }
      continue;
    }
    if (!elementAllocator(arrayData, static_cast<size_t>(i), static_cast<int32_t>(text.size() + 1),
                          &buffer) ||
        buffer == nullptr) {
      return STATUS_NO_MEMORY;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return STATUS_OK;
}

binder_status_t AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                                             AParcel_writeParcelableElement elementWriter) {
  if (length < -1 || (length > 0 && elementWriter == nullptr)) return STATUS_BAD_VALUE;
  binder_status_t status = WriteValue(parcel, length);
  for (int32_t i = 0; i < length && status == STATUS_OK; ++i) {
    status = elementWriter(parcel, arrayData, static_cast<size_t>(i));
  }
  return status;
}

binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                            AParcel_parcelableArrayAllocator allocator,
                                            AParcel_readParcelableElement elementReader) {
  if (allocator == nullptr || elementReader == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t count = 0;
  bool is_null = false;
  binder_status_t status = ReadCount(parcel, sizeof(int32_t), &count, &is_null);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return is_null ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  for (int32_t i = 0; i < count && status == STATUS_OK; ++i) {
    status = elementReader(parcel, arrayData, static_cast<size_t>(i));
  }
  return status;
}

binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData, int32_t length) {
  return WriteArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeInt64Array(AParcel* parcel, const int64_t* arrayData, int32_t length) {
  return WriteArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeFloatArray(AParcel* parcel, const float* arrayData, int32_t length) {
  return WriteArray(parcel, arrayData, length);
}
binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData, int32_t length) {
  return WriteArray(parcel, arrayData, length);
}
binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int32ArrayAllocator allocator) {
  return ReadArray<int32_t>(parcel, arrayData, allocator);
}
binder_status_t AParcel_readInt64Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int64ArrayAllocator allocator) {
  return ReadArray<int64_t>(parcel, arrayData, allocator);
}
binder_status_t AParcel_readFloatArray(const AParcel* parcel, void* arrayData,
                                       AParcel_floatArrayAllocator allocator) {
  return ReadArray<float>(parcel, arrayData, allocator);
}
binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                      AParcel_byteArrayAllocator allocator) {
  return ReadArray<int8_t>(parcel, arrayData, allocator);
}

binder_status_t AParcel_writeCharArray(AParcel* parcel, const char16_t* arrayData, int32_t length) {
  if (arrayData == nullptr && length > 0) return STATUS_UNEXPECTED_NULL;
  if (length < -1) return STATUS_BAD_VALUE;
  binder_status_t status = WriteValue(parcel, length);
  for (int32_t i = 0; i < length && status == STATUS_OK; ++i) {
    status = WriteValue<int32_t>(parcel, arrayData[i]);
  }
  return status;
}
binder_status_t AParcel_readCharArray(const AParcel* parcel, void* arrayData,
                                      AParcel_charArrayAllocator allocator) {
  if (allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t count = 0;
  bool is_null = false;
  binder_status_t status = ReadCount(parcel, sizeof(int32_t), &count, &is_null);
  if (status != STATUS_OK) return status;
  char16_t* buffer = nullptr;
  if (!allocator(arrayData, count, &buffer)) {
    return is_null ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  }
  if (is_null || count == 0) return STATUS_OK;
  if (buffer == nullptr) return STATUS_NO_MEMORY;
  for (int32_t i = 0; i < count && status == STATUS_OK; ++i) {
    int32_t raw = 0;
    status = ReadValue(parcel, &raw);
    buffer[i] = static_cast<char16_t>(raw);
  }
  return status;
}
binder_status_t AParcel_writeBoolArray(AParcel* parcel, const void* arrayData, int32_t length,
                                       AParcel_boolArrayGetter getter) {
  if (length < -1) return STATUS_BAD_VALUE;
  if (length > 0 && (arrayData == nullptr || getter == nullptr)) return STATUS_UNEXPECTED_NULL;
  binder_status_t status = WriteValue(parcel, length);
  for (int32_t i = 0; i < length && status == STATUS_OK; ++i) {
    status = WriteValue<int32_t>(parcel, getter(arrayData, static_cast<size_t>(i)) ? 1 : 0);
  }
  return status;
}
binder_status_t AParcel_readBoolArray(const AParcel* parcel, void* arrayData,
                                      AParcel_boolArrayAllocator allocator,
                                      AParcel_boolArraySetter setter) {
  if (allocator == nullptr || setter == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t count = 0;
  bool is_null = false;
  binder_status_t status = ReadCount(parcel, sizeof(int32_t), &count, &is_null);
  if (status != STATUS_OK) return status;
  if (!allocator(arrayData, count)) return is_null ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  for (int32_t i = 0; i < count && status == STATUS_OK; ++i) {
    int32_t raw = 0;
    status = ReadValue(parcel, &raw);
    if (status == STATUS_OK) setter(arrayData, static_cast<size_t>(i), raw != 0);
  }
  return status;
}

binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder) {
  if (binder == nullptr) return WriteObjectWords(parcel, kKindNull, 0);
  int32_t stability = binder->remote ? static_cast<RemoteBinder*>(binder)->stability
                                     : static_cast<LocalBinder*>(binder)->stability.load();
  if (parcel->pos > kMaxParcelSize - 8) return STATUS_NO_MEMORY;
  AIBinder_incStrong(binder);
  ParcelObject object;
  object.kind = ParcelObject::Kind::kBinder;
  object.binder = binder;
  AddObject(parcel, object);
  return WriteObjectWords(parcel, static_cast<int32_t>(ParcelObject::Kind::kBinder), stability);
}

binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  const ParcelObject* object = nullptr;
  binder_status_t status = ReadObject(parcel, ParcelObject::Kind::kBinder, &object);
  if (status != STATUS_OK) return status;
  *binder = object == nullptr ? nullptr : object->binder;
  if (*binder != nullptr) AIBinder_incStrong(*binder);
  return STATUS_OK;
}

binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd) {
  if (fd < 0) return WriteObjectWords(parcel, kKindNull, 0);
  if (parcel->pos > kMaxParcelSize - 8) return STATUS_NO_MEMORY;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return STATUS_BAD_VALUE;
  ParcelObject object;
  object.kind = ParcelObject::Kind::kFd;
  object.fd = copy;
  AddObject(parcel, object);
  return WriteObjectWords(parcel, static_cast<int32_t>(ParcelObject::Kind::kFd), 0);
}

binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd) {
  if (fd == nullptr) return STATUS_UNEXPECTED_NULL;
  const ParcelObject* object = nullptr;
  size_t start = parcel->pos;
  binder_status_t status = ReadObject(parcel, ParcelObject::Kind::kFd, &object);
  if (status != STATUS_OK) return status;
  if (object == nullptr) {
    *fd = -1;
    return STATUS_OK;
  }
  int copy = ::fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    parcel->pos = start;
    return STATUS_NO_MEMORY;
  }
  *fd = copy;
  return STATUS_OK;
}

binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status) {
  if (status == nullptr) return STATUS_UNEXPECTED_NULL;
  // A transport failure is not written: it becomes the transaction's result.
  if (status->exception == EX_TRANSACTION_FAILED) {
    return status->status == STATUS_OK ? STATUS_FAILED_TRANSACTION : status->status;
  }
  binder_status_t result = WriteValue(parcel, status->exception);
  if (result != STATUS_OK || status->exception == EX_NONE) return result;
  result = WriteUtf8(parcel, status->message.c_str(), static_cast<int32_t>(status->message.size()));
  if (result == STATUS_OK) result = WriteValue<int32_t>(parcel, 0);  // no remote stack trace
  if (result == STATUS_OK && status->exception == EX_SERVICE_SPECIFIC) {
    result = WriteValue(parcel, status->service_specific);
  }
  return result;
}

binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status) {
  if (status == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t exception = 0;
  binder_status_t result = ReadValue(parcel, &exception);
  if (result != STATUS_OK) return result;
  if (exception == EX_NONE) {
    *status = AStatus_newOk();
    return STATUS_OK;
  }
  if (exception == EX_TRANSACTION_FAILED) return STATUS_BAD_VALUE;
  std::string message;
  bool is_null = false;
  result = ReadUtf8(parcel, &message, &is_null);
  int32_t trace_size = 0;
  if (result == STATUS_OK) result = ReadValue(parcel, &trace_size);
  if (result != STATUS_OK) return result;
  if (trace_size < 0 || static_cast<size_t>(trace_size) > Remaining(parcel)) {
    return STATUS_BAD_VALUE;
  }
  parcel->pos += static_cast<size_t>(trace_size);
  int32_t service_specific = 0;
  if (exception == EX_SERVICE_SPECIFIC) {
    result = ReadValue(parcel, &service_specific);
    if (result != STATUS_OK) return result;
    *status = AStatus_fromServiceSpecificErrorWithMessage(service_specific, message.c_str());
  } else {
    *status = AStatus_fromExceptionCodeWithMessage(exception, message.c_str());
  }
  return STATUS_OK;
}

}  // extern "C"
