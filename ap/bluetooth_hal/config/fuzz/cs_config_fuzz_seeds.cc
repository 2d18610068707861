// Seeds of cs_config_fuzz: calibration files built as messages and written
// in their JSON form by protobuf's own printer.
#include <google/protobuf/util/json_util.h>

#include <string>

#include "cs_config.pb.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using bluetooth_hal::config::proto::CalibrationCommands;

// Protobuf's JSON parser accepts both spellings of a field: packet_type as declared, or packetType
// when the names are not preserved.
vek::fuzz::Seed Json(const CalibrationCommands& commands, bool preserve_names) {
  google::protobuf::util::JsonPrintOptions options;
  options.preserve_proto_field_names = preserve_names;
  std::string text;
  (void)google::protobuf::util::MessageToJsonString(commands, &text, options);
  return vek::fuzz::Seed(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;

  CalibrationCommands one;
  auto* command = one.add_commands();
  command->set_packet_type(1);
  // 258 is 0x0102, so its two bytes differ and their order shows in the packet.
  command->set_opcode(258);
  // Counts one sub-opcode byte and two data bytes.
  command->set_payload_length(3);
  command->add_sub_opcode(7);
  command->add_data(1);
  command->add_data(2);
  writer.Add("one_command", Json(one, true));
  writer.Add("one_command_camel_case", Json(one, false));

  CalibrationCommands several = one;
  auto* vendor = several.add_commands();
  vendor->set_packet_type(1);
  vendor->set_opcode(0xFD8A);
  vendor->set_payload_length(4);
  vendor->add_sub_opcode(0x02);
  vendor->add_sub_opcode(0x11);
  // 0x200 does not fit in one byte, so this seed reaches the narrowing of data values.
  for (uint32_t value : {0x10u, 0x200u}) vendor->add_data(value);
  // A command with nothing but an opcode exercises the defaults of the remaining fields.
  several.add_commands()->set_opcode(0x0C03);
  writer.Add("several_commands", Json(several, true));

  writer.Add("empty", Json(CalibrationCommands(), true));
  return 0;
}
