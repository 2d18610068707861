// Seeds of ml_model_fuzz: small models of the kit's schema, as the model
// builder writes them.
//   ml_model_fuzz_seeds firmware/services/ml/test/corpus

#include "fuzz_testing/seed_writer.h"
#include "test/model_builder.h"

int main(int argc, char** argv) {
  using tflite::TensorType;
  using vek::mf_services::ml::test::BuildModel;
  vek::fuzz::SeedWriter seeds;
  if (!seeds.Open(argc, argv)) return 2;
  seeds.Add("one_in_one_out", BuildModel({{{1, 8}}}, {{{1, 2}}}));
  seeds.Add("float_model",
            BuildModel({{{1, 32, 3}, TensorType::FLOAT32}}, {{{1, 2}, TensorType::FLOAT32}}));
  seeds.Add("two_inputs_two_outputs",
            BuildModel({{{4}, TensorType::INT16}, {{2, 2}, TensorType::INT8}},
                       {{{3}, TensorType::INT32}, {{1}, TensorType::INT64}}));
  seeds.Add("schema_version_2", BuildModel({{{2}}}, {{{2}}}, 2));
  seeds.Add("too_large_for_the_arena", BuildModel({{{64, 64, 8}}}, {{{1}}}));
  return seeds.Finish();
}
