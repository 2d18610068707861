// Stack walking over code and stacks laid out in the simulated memories.

#include "hardware/fault/backtrace.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/fault/memory.h"
#include "snapshot/coredump.h"
#include "snapshot/snapshot_collector.h"

namespace vek::crash {
namespace {

constexpr uint32_t kNop = 0xBF00;
constexpr uint32_t kStackTop = 0x20010000;

void Code(uint32_t address, std::initializer_list<uint16_t> halfwords) {
  for (uint16_t h : halfwords) {
    std::memcpy(am_sim::MapAddress(address, 2), &h, 2);
    address += 2;
  }
}

void Word(uint32_t address, uint32_t value) {
  std::memcpy(am_sim::MapAddress(address, 4), &value, 4);
}

class BacktraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    for (uint32_t a = 0x0F00; a < 0x1600; a += 2) Code(a, {kNop});
    // A: push {r4, r7, lr}; sub sp, #8; ...; bl (returns to 0x1014).
    Code(0x1000, {0xB590, 0xB082});
    Code(0x1010, {0xF000, 0xF800});
    // B: push.w {r4-r11, lr}; sub.w sp, sp, #256; subw sp, sp, #16; ...; bl
    // (returns to 0x1124).
    Code(0x1100, {0xE92D, 0x4FF0, 0xF5AD, 0x7D80, 0xF2AD, 0x0D10});
    Code(0x1120, {0xF000, 0xF800});
    // C: a leaf without a prologue, faulting at 0x1208.
    // D: push.w {r8-r11}; push {r4-r7, lr}; sub sp, #4; faulting at 0x1410.
    Code(0x1400, {0xE92D, 0x0F00, 0xB5F0, 0xB081});
    SetTaskExitAddress(0x1305);
  }
  void TearDown() override { SetTaskExitAddress(0); }
};

TEST_F(BacktraceTest, LeafWithoutLrIsWalkedThroughTheLinkRegister) {
  // Stack at the fault (sp = S): B's 68 words of locals, r4-r11 and LR,
  // then A's 2 words of locals, r4, r7 and LR.
  const uint32_t s = kStackTop - 0x200;
  Word(s + 4 * 76, 0x1015);       // B's return into A
  Word(s + 4 * 77 + 16, 0x1305);  // A's return into the task exit
  uint32_t out[60];
  const size_t n = BacktraceWithLr(0x1209, 0x1125, s, kStackTop, out, 60);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(out[0], 0x1209u);
  EXPECT_EQ(out[1], 0x1125u);
  EXPECT_EQ(out[2], 0x1015u);
  EXPECT_EQ(out[3], 0x1305u);
  // From the pc alone the walk misses B (the leaf pushed nothing).
  EXPECT_EQ(Backtrace(0x1209, s, kStackTop, out, 60), 3u);
  EXPECT_EQ(out[1], 0x1015u);
  // The limit on entries holds.
  EXPECT_EQ(BacktraceWithLr(0x1209, 0x1125, s, kStackTop, out, 2), 2u);
}

TEST_F(BacktraceTest, PushesBeforeTheLrPushCompleteTheFrame) {
  // D's frame: 1 local word, r4-r7 and LR, then r8-r11 pushed first.
  const uint32_t s = kStackTop - 0x100;
  Word(s + 20, 0x1015);  // D's return into A
  Word(s + 40 + 16, 0x1305);
  uint32_t out[8];
  ASSERT_EQ(Backtrace(0x1411, s, kStackTop, out, 8), 3u);
  EXPECT_EQ(out[1], 0x1015u);
  EXPECT_EQ(out[2], 0x1305u);
}

TEST_F(BacktraceTest, StopsAtReturnAddressesOffTheStackOrOutsideCode) {
  const uint32_t s = kStackTop - 0x100;
  uint32_t out[8];
  Word(s + 20, 0x40000000);  // not code
  EXPECT_EQ(Backtrace(0x1411, s, kStackTop, out, 8), 1u);
  // The slot lies above the stack's limit.
  Word(s + 20, 0x1015);
  EXPECT_EQ(Backtrace(0x1411, s, s + 16, out, 8), 1u);
  // A pc outside code: just the pc.
  EXPECT_EQ(Backtrace(0x30000000, s, kStackTop, out, 8), 1u);
  EXPECT_TRUE(IsAddressValidForCode(0x00450000));
  EXPECT_FALSE(IsAddressValidForCode(0x00000200));  // ITCM starts at 0x400
  EXPECT_TRUE(IsAddressValidForStack(0x20000100));
  EXPECT_FALSE(IsAddressValidForStack(0x20080100));  // non-cacheable SRAM
  EXPECT_FALSE(CheckSP(0x20000102));
}

TEST_F(BacktraceTest, ImpreciseBacktraceCollectsCodeAddressesOnTheStack) {
  const uint32_t s = kStackTop - 0x40;
  for (uint32_t i = 0; i < 16; ++i) Word(s + 4 * i, 0xDEAD0000 + i);
  Word(s + 8, 0x1015);
  Word(s + 24, 0x00450101);
  uint32_t out[8];
  const size_t n = snapshot::SnapshotCollector::ThreadBacktrace(std::nullopt, std::nullopt, s,
                                                                kStackTop, out, 8);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(out[0], 0x1015u);
  EXPECT_EQ(out[1], 0x00450101u);
  // With pc and lr but no frames to unwind: both first, then the scan.
  const size_t m =
      snapshot::SnapshotCollector::ThreadBacktrace(0x30000000, 0x30000004, s, kStackTop, out, 8);
  ASSERT_EQ(m, 4u);
  EXPECT_EQ(out[0], 0x30000000u);
  EXPECT_EQ(out[1], 0x30000004u);
}

TEST_F(BacktraceTest, CoreDumpRegistersOfASavedContext) {
  using hardware::ambiq::apollo5::ElfThreadInfo;
  // PSPLIM, EXC_RETURN (basic frame), R4-R11, R0-R3, R12, LR, PC, xPSR.
  const uint32_t ctx = kStackTop - 0x200;
  Word(ctx, 0x20008000);
  Word(ctx + 4, 0xFFFFFFFD);
  for (uint32_t r = 4; r <= 11; ++r) Word(ctx + 8 + 4 * (r - 4), 0x0404 * r);
  const uint32_t frame[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xAC, 0x1015, 0x1208, 0x01000200};
  for (uint32_t i = 0; i < 8; ++i) Word(ctx + 40 + 4 * i, frame[i]);
  const pw_cpu_exception_State no_state = {};
  ElfThreadInfo info(&no_state);
  info.SetRegisters(ctx);
  const uint32_t* r = info.registers();
  EXPECT_EQ(r[0], 0xA0u);
  EXPECT_EQ(r[3], 0xA3u);
  EXPECT_EQ(r[4], 0x1010u);
  EXPECT_EQ(r[11], 0x2C2Cu);
  EXPECT_EQ(r[12], 0xACu);
  EXPECT_EQ(r[14], 0x1015u);
  EXPECT_EQ(r[15], 0x1208u);
  EXPECT_EQ(r[16], 0x01000200u);
  // Above the 8-word frame, plus the padding word xPSR bit 9 reports.
  EXPECT_EQ(r[13], ctx + 40 + 32 + 4);

  // With the floating-point registers: S16-S31 before the frame, and an
  // extended hardware frame.
  Word(ctx + 4, 0xFFFFFFED);
  for (uint32_t i = 0; i < 8; ++i) Word(ctx + 40 + 64 + 4 * i, frame[i] + 1);
  info.SetRegisters(ctx);
  EXPECT_EQ(r[0], 0xA1u);
  EXPECT_EQ(r[15], 0x1209u);
  EXPECT_EQ(r[13], ctx + 40 + 64 + 26 * 4 + 4);
  EXPECT_EQ(ElfThreadInfo::GetThreadNoteHeaderSize("abc"), 2u * (12 + 4) + 124 + 148);
  EXPECT_EQ(ElfThreadInfo::GetThreadNoteHeaderSize("abcd"), 2u * (12 + 8) + 124 + 148);
}

}  // namespace
}  // namespace vek::crash
