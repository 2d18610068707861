// Differential fuzz target of the health nanoapp schemas: the first byte
// picks a request or response, the rest is parsed by the service's protobuf
// classes and decoded by the nanoapps' nanopb code. Where both accept it and
// protobuf found nothing it does not know (no unknown field numbers, no
// value outside a closed enumeration), the two must have read the same
// fields: nanopb's reading, written again and parsed by protobuf, serialises
// to the same bytes as protobuf's own reading.
#include <pb_decode.h>
#include <pb_encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "health_proto_schemas.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

bool HasUnknownData(const Message& m) {
  const auto* reflection = m.GetReflection();
  if (!reflection->GetUnknownFields(m).empty()) return true;
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(m, &fields);
  for (const FieldDescriptor* f : fields) {
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(m, f); ++i) {
        if (HasUnknownData(reflection->GetRepeatedMessage(m, f, i))) return true;
      }
    } else if (HasUnknownData(reflection->GetMessage(m, f))) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void Disagree(const char* what, const Message& m) {
  std::fprintf(stderr, "%s: %s\n", m.GetTypeName().c_str(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto& schema = health_proto_fuzz::Schemas()[data[0] % health_proto_fuzz::kSchemaCount];
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;

  std::unique_ptr<Message> service(schema.prototype->New());
  const bool service_ok = service->ParseFromArray(body, static_cast<int>(body_size));

  std::vector<uint8_t> storage(schema.struct_size + 16);
  void* nanoapp = storage.data();
  pb_istream_t in = pb_istream_from_buffer(body, body_size);
  const bool nanoapp_ok = pb_decode(&in, schema.fields, nanoapp);
  if (!service_ok || !nanoapp_ok || HasUnknownData(*service)) return 0;

  std::vector<uint8_t> written(body_size * 4 + 64);
  pb_ostream_t out = pb_ostream_from_buffer(written.data(), written.size());
  if (!pb_encode(&out, schema.fields, nanoapp)) Disagree("nanopb cannot write what it read", *service);

  std::unique_ptr<Message> reread(schema.prototype->New());
  if (!reread->ParseFromArray(written.data(), static_cast<int>(out.bytes_written))) {
    Disagree("protobuf cannot parse what nanopb wrote", *service);
  }
  if (reread->SerializeAsString() != service->SerializeAsString()) {
    Disagree("the two read different fields", *service);
  }
  return 0;
}
