// Seeds of wellness_api_fuzz, written as operation streams:
//   wellness_api_fuzz_seeds <corpus-dir>
// (firmware/algorithms/wellness/fuzz/corpus).

#include "api_ops.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using namespace wellness_fuzz;
using vek::fuzz::Seed;

// Builds 8 opening bytes, then 18 bytes for each second: four accelerometer batches of four bytes
// and a two-byte tick. Walk(25, 70) therefore gives 8 + 70 * 18 = 1268 bytes; with zero seconds
// just the opening is left.
Seed Walk(uint8_t amplitude, int seconds) {
  // Both enable requests and a first tick precede the samples. Each opcode has to be followed by
  // exactly the arguments api_ops.h lists for it, since nothing else in the stream marks where an
  // operation ends.
  Seed s = {kEnable, 15, 1, kEnable, 6, 1, kTick, 1};
  for (int sec = 0; sec < seconds; ++sec) {
    for (int b = 0; b < 4; ++b) s.insert(s.end(), {kAccelBatch, 24, amplitude, 10});
    // The nonzero argument selects the 1000 ms period, which is what makes one round stand for one
    // second. With 0 the tick would be 100 ms, and 70 rounds would cover 7 s instead of 70.
    s.insert(s.end(), {kTick, 1});
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // Nothing is added unless the writer accepts the command line; a refusal ends the program with
  // status 1.
  if (!writer.Open(argc, argv)) return 1;
  writer.Add("walk", Walk(25, 70));
  // Amplitude 0 keeps the operations of the walk and changes only the signal; 20 rounds give 368
  // bytes.
  writer.Add("rest", Walk(0, 20));
  // An argument may equal an opcode: in the pair kAppInteraction, 4 the 4 is the interaction,
  // although kAppInteraction is itself 4. Only the position tells them apart.
  writer.Add("run_session", {kAppInteraction, 19, kTick, 1, kAppInteraction, 7, kAppInteraction, 4,
                             kAppInteraction, 8, kAppInteraction, 1, kTick, 1});
  // The algorithm's signals come first and the app's interactions after them, with no tick in
  // between.
  writer.Add("detection", {kAlgoSignal, 3, kAlgoSignal, 6, kAlgoSignal, 14, kAppInteraction, 19,
                           kAppInteraction, 1});
  writer.Add("swim", {kAppInteraction, 22, kAppInteraction, 8, kAppInteraction, 1});
  // The step gaps of 50, 40 and 50 are 500, 400 and 500 ms. The wall clock jumps 11 s forward and,
  // one 100 ms tick later, 11 s back, because 0xF5 read as a signed byte is -11.
  writer.Add("steps",
             {kEnable, 15,    1, kEnable,   37, 1,     kStep, 50,        kStep, 40,    kStep,
              50,      kTick, 1, kWallJump, 11, kTick, 0,     kWallJump, 0xF5,  kTick, 1});
  // The columns do not follow the operations: 23 is the last of the body data bytes 1 to 23, and
  // the kHeartRate beside it opens the next operation. The first kBodyData carries null flag 1 and
  // no data bytes, the second flag 0 and all 23. Count arguments from the opcode when editing.
  writer.Add("settings", {kBodyData,  1,
                          kBodyData,  0,
                          1,          2,
                          3,          4,
                          5,          6,
                          7,          8,
                          9,          10,
                          11,         12,
                          13,         14,
                          15,         16,
                          17,         18,
                          19,         20,
                          21,         22,
                          23,         kHeartRate,
                          70,         2,
                          kHeartRate, 70,
                          4,          kEventCallback,
                          84,         kEventCallback,
                          85,         kOffWrist,
                          1,          kTick,
                          1,          kOffWrist,
                          0,          kResetStats,
                          1,          1,
                          kEnable,    31,
                          1});
  // Registrations are interleaved with the sample batches, so data arrives while the set of
  // clients is still growing. The time step of 50 in the second kPpgSetting is 500 ms. The last
  // operation repeats the pick and id of the first, 1 and 11, with register 0, which takes that
  // registration back.
  writer.Add("clients", {kClient,
                         1,
                         11,
                         1,
                         kClient,
                         1,
                         22,
                         1,
                         kTick,
                         1,
                         kPpgSetting,
                         0,
                         7,
                         kPpgBatch,
                         25,
                         40,
                         0,
                         kPpgSetting,
                         50,
                         9,
                         kPpgBatch,
                         25,
                         40,
                         0,
                         kClient,
                         4,
                         19,
                         1,
                         kPpgBatch,
                         25,
                         10,
                         1,
                         kClient,
                         3,
                         16,
                         1,
                         kImuBatch,
                         0,
                         5,
                         40,
                         kImuBatch,
                         1,
                         5,
                         40,
                         kImuBatch,
                         2,
                         5,
                         40,
                         kClient,
                         2,
                         1,
                         1,
                         kTick,
                         1,
                         kAltimBatch,
                         1,
                         kSleepState,
                         1,
                         1,
                         kClient,
                         0,
                         35,
                         1,
                         kAccelBatch,
                         24,
                         10,
                         10,
                         kClient,
                         1,
                         11,
                         0});
  // Both clients are registered before the tick and the first readings. The first kEdaBatch has
  // parts 30 and 40, in hundreds of ohms 3000 and 4000, a magnitude of 5000 ohm; the second has
  // both parts 0. The kAlertThresholds with null flag 1 still carries its three other arguments.
  writer.Add("skin", {kClient,
                      6,
                      24,
                      1,
                      kClient,
                      7,
                      28,
                      1,
                      kTick,
                      1,
                      kThermBatch,
                      1,
                      1,
                      34,
                      kThermBatch,
                      0,
                      1,
                      30,
                      kEdaBatch,
                      25,
                      30,
                      40,
                      kEdaBatch,
                      1,
                      0,
                      0,
                      kAlertThresholds,
                      0,
                      150,
                      45,
                      3,
                      kAlertThresholds,
                      1,
                      0,
                      0,
                      0,
                      kTimebase,
                      9,
                      kTick,
                      1});
  // The result of Finish becomes the exit status of the generator.
  return writer.Finish();
}
