/*
 * Maps C++ field types to parcel operations by overload resolution, so the static type of the
 * argument decides the form on the wire. Scalars go straight to the C functions. Strings and
 * arrays that need callbacks pass the container's address as an opaque pointer, which the callback
 * casts back, so the two types must agree. On a read the parcel reports a length, an allocator
 * sizes the container, and the contents are then filled in. Absent values live in std::optional
 * and travel as length -1 or marker 0. The writer and reader of one type must change together,
 * because plain values carry no type tag.
 */
#pragma once

// C++ readers and writers of parcel fields: one AParcel_writeData /
// AParcel_readData pair per field type, as interface code uses them.
//
// Parcelables (types with readFromParcel/writeToParcel members) go with a
// marker: 1 and the body, or 0 alone for an absent nullable value. A read of
// a marker 0 into a non-nullable value fails with STATUS_UNEXPECTED_NULL.

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ndk {

// Both members must return exactly binder_status_t; a type merely convertible to it does not
// satisfy same_as. writeToParcel is tested on a const object, so a non-const one excludes the type
// from the parcelable overloads.
template <typename T>
concept ParcelableType = requires(T& t, const T& ct, const AParcel* in, AParcel* out) {
  { t.readFromParcel(in) } -> std::same_as<binder_status_t>;
  { ct.writeToParcel(out) } -> std::same_as<binder_status_t>;
};

// Tests only the base class. The overloads for shared_ptr<I> also call I::writeToParcel and
// I::readFromParcel with the class name, so an interface class has to supply both as static
// members.
template <typename T>
concept InterfaceType = std::is_base_of_v<ICInterface, T>;

// ---- allocators for the C readers ----

inline bool AParcel_stdStringAllocator(void* stringData, int32_t length, char** buffer) {
  // The length includes the terminator, so an empty string arrives as 1. Refusing -1 here is what
  // makes a null string fail for a non-nullable std::string.
  if (length <= 0) return false;
  // The caller is a C interface, so an allocation failure is turned into a refusal instead of an
  // exception passing through it.
  try {
    auto* str = static_cast<std::string*>(stringData);
    // For "abc" the length is 4 and the string is resized to 3; the fourth byte, the terminator,
    // falls on the string's own terminating position.
    str->resize(static_cast<size_t>(length) - 1);
    *buffer = str->data();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// stringData must point to the std::optional itself, not to the string inside it.
inline bool AParcel_nullableStdStringAllocator(void* stringData, int32_t length, char** buffer) {
  auto* str = static_cast<std::optional<std::string>*>(stringData);
  if (length == -1) {
    str->reset();
    *buffer = nullptr;
    return true;
  }
  // The string has to exist before its address can be handed on. If the inner allocator then
  // refuses, the optional stays engaged with whatever the string holds, so the read status decides
  // whether the value counts.
  str->emplace();
  return AParcel_stdStringAllocator(&**str, length, buffer);
}

// Serves element types that lie contiguously in a vector: the reader fills the returned buffer
// directly. std::vector<bool> has no such buffer and takes the getter and setter route below.
template <typename T>
bool AParcel_stdVectorAllocator(void* vectorData, int32_t length, T** outBuffer) {
  // A null array (-1) is refused here, while 0 is accepted and gives an empty vector, whose data()
  // may be null.
  if (length < 0) return false;
  try {
    auto* vec = static_cast<std::vector<T>*>(vectorData);
    vec->resize(static_cast<size_t>(length));
    *outBuffer = vec->data();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// vector<uint8_t> is read through the int8_t reader.
inline bool AParcel_stdVectorByteAllocator(void* vectorData, int32_t length, int8_t** outBuffer) {
  // A separate pointer is needed because the vector allocator fills a uint8_t* and the C reader
  // expects an int8_t*. Both types are one byte wide, so the count stays the same.
  uint8_t* data = nullptr;
  if (!AParcel_stdVectorAllocator<uint8_t>(vectorData, length, &data)) return false;
  *outBuffer = reinterpret_cast<int8_t*>(data);
  return true;
}

// For elements that are read one at a time, such as strings and parcelables: this only sets the
// count, and an element callback fills each slot by index. T must be default constructible.
template <typename T>
bool AParcel_stdVectorSizeAllocator(void* vectorData, int32_t length) {
  if (length < 0) return false;
  try {
    // Elements already in the vector below the new length are kept, not reset; a vector of 5 read
    // with length 2 hands its first two old objects to the element reader.
    static_cast<std::vector<T>*>(vectorData)->resize(static_cast<size_t>(length));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Handles the null state of the whole array; the null state of each string is left to the element
// allocator.
inline bool AParcel_nullableStringVectorAllocator(void* vectorData, int32_t length) {
  auto* vec = static_cast<std::optional<std::vector<std::optional<std::string>>>*>(vectorData);
  if (length == -1) {
    vec->reset();
    return true;
  }
  vec->emplace();
  return AParcel_stdVectorSizeAllocator<std::optional<std::string>>(&**vec, length);
}

// Dereferences the outer optional unchecked, so it depends on the array allocator having engaged
// and sized it first.
inline bool AParcel_nullableStringVectorElementAllocator(void* vectorData, size_t index,
                                                         int32_t length, char** buffer) {
  auto* vec = static_cast<std::optional<std::vector<std::optional<std::string>>>*>(vectorData);
  return AParcel_nullableStdStringAllocator(&(**vec)[index], length, buffer);
}

// Reports an absent element as length -1 with a null pointer, while an empty string gives length 0
// and a non-null pointer. The outer optional must be engaged.
inline const char* AParcel_nullableStringVectorElementGetter(const void* vectorData, size_t index,
                                                             int32_t* outLength) {
  const auto& vec =
      *static_cast<const std::optional<std::vector<std::optional<std::string>>>*>(vectorData);
  // Bound by reference so that c_str() points into the caller's vector; a copy would be destroyed
  // on return and leave the pointer dangling.
  const std::optional<std::string>& element = (*vec)[index];
  if (!element) {
    *outLength = -1;
    return nullptr;
  }
  *outLength = static_cast<int32_t>(element->size());
  return element->c_str();
}

inline bool AParcel_stringVectorElementAllocator(void* vectorData, size_t index, int32_t length,
                                                 char** buffer) {
  auto* vec = static_cast<std::vector<std::string>*>(vectorData);
  return AParcel_stdStringAllocator(&(*vec)[index], length, buffer);
}

// The length is the byte count without the terminator. The returned pointer belongs to the vector
// element and holds only while the vector is unchanged.
inline const char* AParcel_stringVectorElementGetter(const void* vectorData, size_t index,
                                                     int32_t* outLength) {
  const auto& vec = *static_cast<const std::vector<std::string>*>(vectorData);
  *outLength = static_cast<int32_t>(vec[index].size());
  return vec[index].c_str();
}

// Element reader and writer of a vector of parcelables: marker, then body.
template <typename P>
binder_status_t AParcel_writeStdVectorParcelableElement(AParcel* parcel, const void* vectorData,
                                                        size_t index) {
  // The void pointer was made from a std::vector<P>, so the template argument must be the same P
  // that the calling overload used.
  const auto& vec = *static_cast<const std::vector<P>*>(vectorData);
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return vec[index].writeToParcel(parcel);
}

template <typename P>
binder_status_t AParcel_readStdVectorParcelableElement(const AParcel* parcel, void* vectorData,
                                                       size_t index) {
  auto* vec = static_cast<std::vector<P>*>(vectorData);
  int32_t marker = 0;
  binder_status_t status = AParcel_readInt32(parcel, &marker);
  if (status != STATUS_OK) return status;
  // A vector of plain P has no way to hold an absent element, so a marker of 0 fails the read. Any
  // other marker counts as present.
  if (marker == 0) return STATUS_UNEXPECTED_NULL;
  return (*vec)[index].readFromParcel(parcel);
}

// Nullable arrays: length -1 stands for an absent array.
template <typename T>
bool AParcel_nullableStdVectorAllocator(void* vectorData, int32_t length, T** outBuffer) {
  auto* vec = static_cast<std::optional<std::vector<T>>*>(vectorData);
  if (length == -1) {
    vec->reset();
    *outBuffer = nullptr;
    return true;
  }
  // Engages a fresh, empty vector, so old contents are dropped and length 0 stays distinct from
  // absent: it yields an engaged optional holding no elements.
  vec->emplace();
  return AParcel_stdVectorAllocator<T>(&**vec, length, outBuffer);
}

inline bool AParcel_nullableStdVectorByteAllocator(void* vectorData, int32_t length,
                                                   int8_t** outBuffer) {
  uint8_t* data = nullptr;
  // For an absent array this succeeds with data still null, and the cast below passes that null on
  // as the buffer.
  if (!AParcel_nullableStdVectorAllocator<uint8_t>(vectorData, length, &data)) return false;
  *outBuffer = reinterpret_cast<int8_t*>(data);
  return true;
}

// A nullable array of nullable parcelables: each element a marker (0 for an
// absent one), then the body.
template <typename P>
bool AParcel_nullableStdVectorOfNullableAllocator(void* vectorData, int32_t length) {
  auto* vec = static_cast<std::optional<std::vector<std::optional<P>>>*>(vectorData);
  if (length == -1) {
    vec->reset();
    return true;
  }
  // Every slot starts disengaged after the resize, so the element reader only has to engage those
  // whose marker is not 0.
  vec->emplace();
  return AParcel_stdVectorSizeAllocator<std::optional<P>>(&**vec, length);
}

// With a body of one int32, an array holding 7 and an absent element goes as the words 2, 1, 7, 0:
// the count, then a marker and body, then a lone marker.
template <typename P>
binder_status_t AParcel_writeNullableVectorNullableElement(AParcel* parcel, const void* vectorData,
                                                           size_t index) {
  const auto& vec = *static_cast<const std::optional<std::vector<std::optional<P>>>*>(vectorData);
  const std::optional<P>& element = (*vec)[index];
  if (!element) return AParcel_writeInt32(parcel, 0);
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return element->writeToParcel(parcel);
}

template <typename P>
binder_status_t AParcel_readNullableVectorNullableElement(const AParcel* parcel, void* vectorData,
                                                          size_t index) {
  auto& vec = *static_cast<std::optional<std::vector<std::optional<P>>>*>(vectorData);
  int32_t marker = 0;
  binder_status_t status = AParcel_readInt32(parcel, &marker);
  if (status != STATUS_OK) return status;
  // An absent element has no body, so reading must stop after the marker or it would consume the
  // next element's bytes.
  if (marker == 0) {
    (*vec)[index].reset();
    return STATUS_OK;
  }
  (*vec)[index].emplace();
  return (*vec)[index]->readFromParcel(parcel);
}

// ---- writers ----

inline binder_status_t AParcel_writeData(AParcel* parcel, int32_t value) {
  return AParcel_writeInt32(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int64_t value) {
  return AParcel_writeInt64(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, float value) {
  return AParcel_writeFloat(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, double value) {
  return AParcel_writeDouble(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, bool value) {
  return AParcel_writeBool(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int8_t value) {
  return AParcel_writeByte(parcel, value);
}

inline binder_status_t AParcel_writeData(AParcel* parcel, char16_t value) {
  return AParcel_writeChar(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<char16_t>& value) {
  return AParcel_writeCharArray(parcel, value.data(), static_cast<int32_t>(value.size()));
}
// The vector is passed by address and read bit by bit through the callback, since
// std::vector<bool> offers no bool array. The lambda captures nothing, which lets it convert to
// the C function pointer.
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<bool>& value) {
  return AParcel_writeBoolArray(parcel, &value, static_cast<int32_t>(value.size()),
                                [](const void* data, size_t i) -> bool {
                                  return (*static_cast<const std::vector<bool>*>(data))[i];
                                });
}

template <typename E>
requires std::is_enum_v<E> binder_status_t AParcel_writeData(AParcel* parcel, E value) {
  // The underlying type selects the scalar overload, so an enum based on int8_t goes as a byte and
  // one based on int64_t takes 8 bytes. Those overloads must be declared above this template,
  // because argument-dependent lookup does not search ndk for built-in types.
  return AParcel_writeData(parcel, static_cast<std::underlying_type_t<E>>(value));
}

inline binder_status_t AParcel_writeData(AParcel* parcel, const std::string& value) {
  // size() is passed instead of relying on a terminator, so embedded zero bytes count towards the
  // string. An empty string goes as length 0 and stays distinct from null.
  return AParcel_writeString(parcel, value.c_str(), static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<std::string>& value) {
  if (!value) return AParcel_writeString(parcel, nullptr, -1);
  return AParcel_writeData(parcel, *value);
}

inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int32_t>& value) {
  return AParcel_writeInt32Array(parcel, value.data(), static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int64_t>& value) {
  return AParcel_writeInt64Array(parcel, value.data(), static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<float>& value) {
  return AParcel_writeFloatArray(parcel, value.data(), static_cast<int32_t>(value.size()));
}
// A vector of 32-bit enumerators goes as an int array.
template <typename E>
requires(std::is_enum_v<E> && sizeof(E) == sizeof(int32_t)) binder_status_t
    AParcel_writeData(AParcel* parcel, const std::vector<E>& value) {
  // The values are copied because a vector of enumerators cannot be viewed as a vector of int32_t.
  // The size constraint keeps the cast from narrowing the value.
  std::vector<int32_t> raw(value.size());
  for (size_t i = 0; i < value.size(); ++i) raw[i] = static_cast<int32_t>(value[i]);
  return AParcel_writeInt32Array(parcel, raw.data(), static_cast<int32_t>(raw.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<uint8_t>& value) {
  return AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(value.data()),
                                static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<std::string>& value) {
  return AParcel_writeStringArray(parcel, &value, static_cast<int32_t>(value.size()),
                                  AParcel_stringVectorElementGetter);
}
inline binder_status_t AParcel_writeData(
    AParcel* parcel, const std::optional<std::vector<std::optional<std::string>>>& value) {
  // The address passed below is that of the optional and is not null even when the array is
  // absent, so -1 is what tells the C writer about absence.
  int32_t length = value ? static_cast<int32_t>(value->size()) : -1;
  return AParcel_writeStringArray(parcel, &value, length,
                                  AParcel_nullableStringVectorElementGetter);
}

// A parcelable whose body is the int32 value 7 goes as the two words 1 and 7. A parcelable field
// nested in a body that is written through this overload adds its own marker.
template <ParcelableType P>
binder_status_t AParcel_writeData(AParcel* parcel, const P& value) {
  binder_status_t status = AParcel_writeInt32(parcel, 1);
  if (status != STATUS_OK) return status;
  return value.writeToParcel(parcel);
}

// A present value produces the same bytes as the non-nullable overload, so either reader can take
// it; only an absent one needs the nullable reader.
template <ParcelableType P>
binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<P>& value) {
  if (!value) return AParcel_writeInt32(parcel, 0);
  return AParcel_writeData(parcel, *value);
}

// The vector itself has no marker, only a count; the markers belong to the elements.
template <ParcelableType P>
binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<P>& value) {
  return AParcel_writeParcelableArray(parcel, &value, static_cast<int32_t>(value.size()),
                                      AParcel_writeStdVectorParcelableElement<P>);
}

inline binder_status_t AParcel_writeData(AParcel* parcel,
                                         const std::optional<std::vector<int32_t>>& value) {
  if (!value) return AParcel_writeInt32Array(parcel, nullptr, -1);
  return AParcel_writeData(parcel, *value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel,
                                         const std::optional<std::vector<uint8_t>>& value) {
  if (!value) return AParcel_writeByteArray(parcel, nullptr, -1);
  return AParcel_writeData(parcel, *value);
}
template <ParcelableType P>
binder_status_t AParcel_writeData(AParcel* parcel,
                                  const std::optional<std::vector<std::optional<P>>>& value) {
  // Absence has two levels here: -1 for the whole array, and a marker 0 for a single element
  // inside a present array.
  const int32_t length = value ? static_cast<int32_t>(value->size()) : -1;
  return AParcel_writeParcelableArray(parcel, &value, length,
                                      AParcel_writeNullableVectorNullableElement<P>);
}

// The conversion from object to binder is left to the interface class, including what a null
// pointer means.
template <InterfaceType I>
binder_status_t AParcel_writeData(AParcel* parcel, const std::shared_ptr<I>& value) {
  return I::writeToParcel(parcel, value);
}

// Lends the raw pointer for the call; value keeps its own reference. A null binder is allowed,
// unlike a null descriptor in the overload below.
inline binder_status_t AParcel_writeData(AParcel* parcel, const SpAIBinder& value) {
  return AParcel_writeStrongBinder(parcel, value.get());
}

inline binder_status_t AParcel_writeData(AParcel* parcel, const ScopedFileDescriptor& value) {
  // The C writer would encode a negative descriptor as null, which the matching reader refuses;
  // checking here reports the error on the sending side and writes nothing.
  if (value.get() < 0) return STATUS_UNEXPECTED_NULL;
  return AParcel_writeParcelFileDescriptor(parcel, value.get());
}

// An array of descriptors: its length, then each descriptor (none may be
// -1: the array is of non-null descriptors).
inline binder_status_t AParcel_writeData(AParcel* parcel,
                                         const std::vector<ScopedFileDescriptor>& value) {
  // The count travels as an int32, so the size is checked before the narrowing cast.
  if (value.size() > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(value.size()));
  for (const ScopedFileDescriptor& fd : value) {
    // Tested before each element, so a failed count write or descriptor stops the loop. What was
    // written up to then stays in the parcel.
    if (status != STATUS_OK) break;
    status = AParcel_writeData(parcel, fd);
  }
  return status;
}

// ---- readers ----

inline binder_status_t AParcel_readData(const AParcel* parcel, int32_t* value) {
  return AParcel_readInt32(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int64_t* value) {
  return AParcel_readInt64(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, float* value) {
  return AParcel_readFloat(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, double* value) {
  return AParcel_readDouble(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, bool* value) {
  return AParcel_readBool(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int8_t* value) {
  return AParcel_readByte(parcel, value);
}

inline binder_status_t AParcel_readData(const AParcel* parcel, char16_t* value) {
  return AParcel_readChar(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<char16_t>* value) {
  return AParcel_readCharArray(parcel, value, AParcel_stdVectorAllocator<char16_t>);
}
// Counterpart of the getter-based writer: the first callback sizes the vector, the second stores
// one flag at a time.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<bool>* value) {
  return AParcel_readBoolArray(
      parcel, value,
      [](void* data, int32_t length) -> bool {
        if (length < 0) return false;
        // Replaces all old contents with exactly length false values, so every index the setter
        // receives below length is valid.
        static_cast<std::vector<bool>*>(data)->assign(static_cast<size_t>(length), false);
        return true;
      },
      [](void* data, size_t i, bool v) { (*static_cast<std::vector<bool>*>(data))[i] = v; });
}

template <typename E>
requires std::is_enum_v<E> binder_status_t AParcel_readData(const AParcel* parcel, E* value) {
  // Read into a local of the underlying type so that the enum overload is not chosen again and
  // value stays unchanged on failure. A number without a named enumerator is passed through as it
  // is.
  std::underlying_type_t<E> raw{};
  binder_status_t status = AParcel_readData(parcel, &raw);
  if (status == STATUS_OK) *value = static_cast<E>(raw);
  return status;
}

inline binder_status_t AParcel_readData(const AParcel* parcel, std::string* value) {
  return AParcel_readString(parcel, value, AParcel_stdStringAllocator);
}
// Null and empty remain distinct: length -1 resets the optional, while an empty string leaves it
// engaged.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::optional<std::string>* value) {
  return AParcel_readString(parcel, value, AParcel_nullableStdStringAllocator);
}

inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int32_t>* value) {
  return AParcel_readInt32Array(parcel, value, AParcel_stdVectorAllocator<int32_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int64_t>* value) {
  return AParcel_readInt64Array(parcel, value, AParcel_stdVectorAllocator<int64_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<float>* value) {
  return AParcel_readFloatArray(parcel, value, AParcel_stdVectorAllocator<float>);
}
template <typename E>
requires(std::is_enum_v<E> && sizeof(E) == sizeof(int32_t)) binder_status_t
    AParcel_readData(const AParcel* parcel, std::vector<E>* value) {
  // The numbers are read into a temporary first, so value is replaced only after the whole array
  // has been read.
  std::vector<int32_t> raw;
  binder_status_t status =
      AParcel_readInt32Array(parcel, &raw, AParcel_stdVectorAllocator<int32_t>);
  if (status != STATUS_OK) return status;
  value->assign(raw.size(), E{});
  for (size_t i = 0; i < raw.size(); ++i) (*value)[i] = static_cast<E>(raw[i]);
  return STATUS_OK;
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<uint8_t>* value) {
  return AParcel_readByteArray(parcel, value, AParcel_stdVectorByteAllocator);
}
// Works in two stages: the size allocator creates the strings, then the element allocator sizes
// each one for its text. A null element fails because the plain string allocator refuses -1.
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<std::string>* value) {
  return AParcel_readStringArray(parcel, value, AParcel_stdVectorSizeAllocator<std::string>,
                                 AParcel_stringVectorElementAllocator);
}
// Both callbacks expect the address of the outer optional, so they must be used as a pair with
// this value type.
inline binder_status_t AParcel_readData(
    const AParcel* parcel, std::optional<std::vector<std::optional<std::string>>>* value) {
  return AParcel_readStringArray(parcel, value, AParcel_nullableStringVectorAllocator,
                                 AParcel_nullableStringVectorElementAllocator);
}

template <ParcelableType P>
binder_status_t AParcel_readData(const AParcel* parcel, P* value) {
  int32_t marker = 0;
  binder_status_t status = AParcel_readInt32(parcel, &marker);
  if (status != STATUS_OK) return status;
  if (marker == 0) return STATUS_UNEXPECTED_NULL;
  // The body is read straight into value, so a failure partway can leave some of its fields
  // changed.
  return value->readFromParcel(parcel);
}

template <ParcelableType P>
binder_status_t AParcel_readData(const AParcel* parcel, std::optional<P>* value) {
  int32_t marker = 0;
  binder_status_t status = AParcel_readInt32(parcel, &marker);
  if (status != STATUS_OK) return status;
  if (marker == 0) {
    value->reset();
    return STATUS_OK;
  }
  // Constructs a new P, so fields that the body does not set hold their defaults and not values
  // from an earlier read. If the body then fails, the optional is still engaged.
  value->emplace();
  return (*value)->readFromParcel(parcel);
}

template <ParcelableType P>
binder_status_t AParcel_readData(const AParcel* parcel, std::vector<P>* value) {
  return AParcel_readParcelableArray(parcel, value, AParcel_stdVectorSizeAllocator<P>,
                                     AParcel_readStdVectorParcelableElement<P>);
}

inline binder_status_t AParcel_readData(const AParcel* parcel,
                                        std::optional<std::vector<int32_t>>* value) {
  return AParcel_readInt32Array(parcel, value, AParcel_nullableStdVectorAllocator<int32_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel,
                                        std::optional<std::vector<uint8_t>>* value) {
  return AParcel_readByteArray(parcel, value, AParcel_nullableStdVectorByteAllocator);
}
// Pairs an allocator that settles the presence of the array with an element reader that settles
// the presence of each parcelable.
template <ParcelableType P>
binder_status_t AParcel_readData(const AParcel* parcel,
                                 std::optional<std::vector<std::optional<P>>>* value) {
  return AParcel_readParcelableArray(parcel, value, AParcel_nullableStdVectorOfNullableAllocator<P>,
                                     AParcel_readNullableVectorNullableElement<P>);
}

// The interface class turns the binder in the parcel into an object; the status it returns is
// passed on unchanged.
template <InterfaceType I>
binder_status_t AParcel_readData(const AParcel* parcel, std::shared_ptr<I>* value) {
  return I::readFromParcel(parcel, value);
}

inline binder_status_t AParcel_readData(const AParcel* parcel, SpAIBinder* value) {
  AIBinder* binder = nullptr;
  binder_status_t status = AParcel_readStrongBinder(parcel, &binder);
  // The C reader returns a strong reference owned by the caller, and set() takes it over, so no
  // further reference is acquired here. On failure value keeps its old binder.
  if (status == STATUS_OK) value->set(binder);
  return status;
}

inline binder_status_t AParcel_readData(const AParcel* parcel, ScopedFileDescriptor* value) {
  int fd = -1;
  binder_status_t status = AParcel_readParcelFileDescriptor(parcel, &fd);
  if (status != STATUS_OK) return status;
  // A null descriptor reads successfully as -1 but cannot fill a non-nullable field. There is
  // nothing to close in this case.
  if (fd < 0) return STATUS_UNEXPECTED_NULL;
  // Hands the new descriptor to value, which closes it later and releases the one it held before.
  value->set(fd);
  return STATUS_OK;
}

// A length beyond what the parcel still holds (8 bytes a descriptor) is
// refused before anything is allocated.
inline binder_status_t AParcel_readData(const AParcel* parcel,
                                        std::vector<ScopedFileDescriptor>* value) {
  int32_t length = 0;
  binder_status_t status = AParcel_readInt32(parcel, &length);
  if (status != STATUS_OK) return status;
  // -1 is the encoding of a null array and gets its own status; other negative counts are
  // malformed.
  if (length == -1) return STATUS_UNEXPECTED_NULL;
  if (length < 0) return STATUS_BAD_VALUE;
  // Measured after the count was read, so it covers just the bytes that can hold the descriptors.
  const int64_t left =
      static_cast<int64_t>(AParcel_getDataSize(parcel)) - AParcel_getDataPosition(parcel);
  // The product is computed in 64 bits, as a count of 300000000 gives 2400000000, beyond an int32.
  // With 20 bytes left, a count of 3 needs 24 and is refused, while 2 needs 16 and passes.
  if (static_cast<int64_t>(length) * 8 > left) return STATUS_NOT_ENOUGH_DATA;
  // Descriptors collect in a local vector: if a later one fails, those already read are closed on
  // return and value is left as it was.
  std::vector<ScopedFileDescriptor> fds(static_cast<size_t>(length));
  for (ScopedFileDescriptor& fd : fds) {
    status = AParcel_readData(parcel, &fd);
    if (status != STATUS_OK) return status;
  }
  *value = std::move(fds);
  return STATUS_OK;
}

}  // namespace ndk
