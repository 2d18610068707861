// Seeds of vsc_registry_fuzz: a valid value of every "/vsc" registry type
// at its own size, arrays longer than the buffer, and near misses (wrong
// sizes, absent nodes, values outside their type).
//   vsc_registry_fuzz_seeds firmware/vud/firmware/vsc/tests/fuzz_corpus/vsc_registry
#include <cstdio>
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "vsc/vsc_types.h"
#include "vsc_registry_fuzz_record.h"

namespace {

using vsc::RegistryValue;
using namespace vsc::fuzz;

// Lays out one input record: the three header bytes, then the text with no closing NUL. The type
// is cut to one byte, which holds because record types stay below 36. Record(0, 0, 0, "256") gives
// six bytes: 0, 0, 0 and the three digits.
vek::fuzz::Seed Record(uint32_t type, uint8_t sizeByte, uint8_t extraWords,
                       const std::string& text) {
  std::string record;
  record += static_cast<char>(type);
  record += static_cast<char>(sizeByte);
  record += static_cast<char>(extraWords);
  record += text;
  return vek::fuzz::Seed(record.begin(), record.end());
}

// A text holding `count` elements of an array kind.
std::string Elements(uint32_t count, bool floats) {
  std::string text;
  char piece[24];
  // Three floats come out as "0.250 1.750 3.250" and three integers as "-3 4 11", so an integer
  // array always begins with a signed element.
  for (uint32_t i = 0; i < count; ++i) {
    if (floats) {
      std::snprintf(piece, sizeof(piece), "%s%.3f", i > 0 ? " " : "", 0.25 + 1.5 * i);
    } else {
      std::snprintf(piece, sizeof(piece), "%s%d", i > 0 ? " " : "", static_cast<int>(i * 7) - 3);
    }
    text += piece;
  }
  return text;
}

// Picks a text within the range of the value's kind. For the array kinds the count is the value's
// byte size over 4, so a 36-byte value gets nine elements and fills its buffer exactly.
std::string ValidText(const RegistryValue& value) {
  switch (value.kind) {
    case RegistryValue::U8:
      return "1";
    case RegistryValue::U32:
      return "5000000";
    case RegistryValue::Int:
      return "-250";
    case RegistryValue::Floats:
      return Elements(value.size / 4, true);
    case RegistryValue::FloatArray:
      return Elements(value.size / 4, true);
    case RegistryValue::IntArray:
      return Elements(value.size / 4, false);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  for (uint32_t type = 0; type < vsc::kVscRegistryTypeCount; ++type) {
    const RegistryValue* value = vsc::getRegistryValue(type);
    char name[32];
    std::snprintf(name, sizeof(name), "valid_%02u", static_cast<unsigned>(type));
    writer.Add(name, Record(type, kSizeExact, 0, ValidText(*value)));
  }
  // Arrays read as many elements as the buffer holds.
  writer.Add("float_array_longer", Record(12, kSizeExtraWords, 3, Elements(6, true)));
  writer.Add("int_array_longer", Record(22, kSizeExtraWords, 1, Elements(3, false)));
  // Mixes number bases: plain hex, negative hex, and a leading zero that reads as 10 in octal but
  // 12 in decimal.
  writer.Add("int_array_hex", Record(19, kSizeExtraWords, 2, "0x10 -0x7fffffff 012"));
  // Near misses.
  writer.Add("rotation_short_buffer", Record(6, kSizeShort, 0, Elements(9, true)));
  // Eight elements where the rotation takes nine.
  writer.Add("rotation_missing_element", Record(6, kSizeExact, 0, Elements(8, true)));
  writer.Add("u8_too_big", Record(0, kSizeExact, 0, "256"));
  writer.Add("u32_negative", Record(25, kSizeExact, 0, "-1"));
  writer.Add("u32_trailing", Record(9, kSizeExact, 0, "40ms"));
  // 2^31, one more than a 32-bit int can hold.
  writer.Add("int_too_big", Record(26, kSizeExact, 0, "2147483648"));
  // The middle element is 2^32 + 1, which would pass for 1 if it were cut to 32 bits.
  writer.Add("int_array_element_too_big", Record(23, kSizeExtraWords, 1, "1 4294967297 3"));
  writer.Add("float_array_partly_numbers", Record(20, kSizeExtraWords, 3, "1.5 2.5 x 4"));
  writer.Add("absent_child", Record(2, kSizeExact | kAbsentFlag, 0, ""));
  writer.Add("absent_key", Record(4, kSizeExact | kAbsentFlag, 0, ""));
  writer.Add("type_outside_table", Record(34, kSizeExact, 0, "1"));
  return writer.Finish();
}
