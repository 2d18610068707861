// Fuzz target: one model flatbuffer (any bytes) into a worker's start -
// verification, schema version, the kit's reading of the tensors and the
// arena - and, when the worker starts, one inference and one reset on it.
// Inputs whose first byte is odd get resource variables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "test/model_builder.h"
#include "vek/mf_services/ml/ml_worker.h"

namespace {

using vek::mf_services::ml::MlRequest;
using vek::mf_services::ml::MlWorker;
using vek::mf_services::ml::SharedMlRequest;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vek::mf_services::ml::test::AlignedModel model(std::vector<uint8_t>(data, data + size));
  static tflite::MicroMutableOpResolver<1> resolver;
  const uint32_t variables = size > 0 && (data[0] & 1) != 0 ? 3 : 0;
  const std::array<vek::ml::ModelConfig, 1> models{
      {{7, "fuzz", model.data(), model.size(), variables}}};
  std::array<MlWorker::InterpreterSlot, 1> slots;
  alignas(16) static std::array<uint8_t, 16384> arena;
  MlWorker worker({"Fuzz", nullptr, slots, &resolver, arena, models});
  if (!worker.StartWorker().ok()) return 0;

  tflite::MicroInterpreter& interpreter = worker.GetInterpreter(7);
  size_t input_bytes = 0;
  for (size_t i = 0; i < interpreter.inputs_size(); ++i) input_bytes += interpreter.input(i)->bytes;
  std::vector<uint8_t> output(worker.GetOutputSizeBytes(7));
  auto request = MlRequest::CreateInference(
      7, static_cast<uint32_t>(input_bytes), output, [](void*, bool) {}, nullptr);
  if (request == nullptr) return 0;
  for (size_t i = 0; i < input_bytes; ++i) request->input()[i] = static_cast<uint8_t>(i);
  worker.SubmitRequest(SharedMlRequest(request.release()));
  worker.SubmitRequest(SharedMlRequest(MlRequest::CreateReset(
                                           7, [](void*, bool) {}, nullptr)
                                           .release()));
  while (worker.ProcessOneRequest()) {
  }
  return 0;
}
