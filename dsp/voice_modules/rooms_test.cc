// Every voice library with an echo canceller on the room scenes
// (vx_room_scenes.h: rooms of 6, 30 and 60 ms, far references up to -3
// dBFS, talkers from -36 to -16 dBFS), driven as the adapter drives it
// (memory protocol, then frames), at every rate: the echo-cancelled output
// never louder than the microphone where the far end alone talks, no
// clipped sample, and the ERLE the room allows; SpeexDSP's and WebRTC's
// figures on the same frames printed beside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "voice/bs_lib.h"
#include "voice/ef_lib.h"
#include "voice/nn_library.h"
#include "voice/provc_lib.h"
#include "voice/provr_lib.h"
#include "voice/rorira_v2.h"
#include "voice/vx_echo_peers.h"
#include "voice/vx_room_scenes.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace rooms = vx::rooms;
using rooms::Samples;

constexpr sonvyre_lib_api_t kBs = SONVYRE_LIB_API_TABLE(bs_lib);
constexpr sonvyre_lib_api_t kProvc = SONVYRE_LIB_API_TABLE(provc_lib);
constexpr sonvyre_lib_api_t kProvr = SONVYRE_LIB_API_TABLE(provr_lib);
constexpr sonvyre_lib_api_t kEf = SONVYRE_LIB_API_TABLE(ef_lib);
constexpr sonvyre_lib_api_t kNn = SONVYRE_LIB_API_TABLE(nn);
constexpr sonvyre_lib_api_t kRorira = SONVYRE_LIB_API_TABLE(rorira_v2);

struct Module {
  const char* name;
  const sonvyre_lib_api_t* api;
  uint32_t mem_size;
  uint32_t mics;       // near channels fed (each the scene's microphone)
  uint32_t near_ptrs;  // near pointers of the input descriptor
  uint32_t frame_ms;
  uint32_t static_cfg;
  // Records set before the I/O record.
  std::function<void(const sonvyre_lib_api_t&, void*)> tune;
  bool long_filter;  // a canceller longer than the 30 ms room
};

void PrintTo(const Module& m, std::ostream* os) { *os << m.name; }

void NnTune(const sonvyre_lib_api_t& api, void* h) {
  uint8_t r3[12] = {};
  const uint32_t features = NN_FEAT_LEC | NN_FEAT_SPECTRAL;
  std::memcpy(r3, &features, 4);
  EXPECT_EQ(api.set_param(h, 3, r3, sizeof(r3)), 0);
}

const Module kModules[] = {
    {"BS", &kBs, BS_LIB_MEM_SIZE, 2, 2, 20, 0, {}, false},
    {"PROVC", &kProvc, PROVC_LIB_MEM_SIZE, 3, 4, 20, 0, {}, false},
    {"PROVR", &kProvr, PROVR_LIB_MEM_SIZE, 3, 4, 20, 0, {}, false},
    {"EF", &kEf, EF_LIB_MEM_SIZE, 2, 4, 20, 0, {}, true},
    {"NN", &kNn, NN_INSTANCE_SIZE, 1, 2, 20, 0, NnTune, false},
    {"RORIRA", &kRorira, RORIRA_V2_INSTANCE_SIZE, 1, 1, 10, 1, {}, false},
};

struct Outputs {
  Samples primary, echo;
};

// The library as the adapter drives it on the scene: the microphone on
// every near channel, the reference on the first far channel; output 0 and
// the echo-cancelled output (output 2, the I/O record's mode).
Outputs RunModule(const Module& m, const rooms::RoomScene& s) {
  const sonvyre_lib_api_t& api = *m.api;
  std::vector<uint64_t> instance(m.mem_size / 8 + 2, 0);
  void* h = nullptr;
  uint32_t cfg = m.static_cfg;
  Outputs o{Samples(s.mic.size(), 0), Samples(s.mic.size(), 0)};
  if (api.init(&h, instance.data(), m.mem_size, &cfg) != 0) {
    ADD_FAILURE() << m.name << " init";
    return o;
  }
  if (m.tune) m.tune(api, h);
  sonvyre_io_cfg_t io{m.frame_ms, 16, static_cast<uint32_t>(s.spec.rate), m.mics, 1, 3, 2};
  uint32_t size = 0, got = 0;
  EXPECT_EQ(api.set_param(h, SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
  EXPECT_EQ(api.get_param(h, SONVYRE_PID_DATA_SIZE, &size, 4, &got), 0);
  std::vector<uint64_t> data(size / 8 + 1, 0);
  uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())), size};
  EXPECT_EQ(api.set_param(h, SONVYRE_PID_DATA_MEM, rec, sizeof(rec)), 0);
  uint32_t scratch_size = 0;
  std::vector<uint64_t> scratch;
  if (api.get_param(h, SONVYRE_PID_SCRATCH_SIZE, &scratch_size, 4, &got) == 0 && scratch_size > 0) {
    scratch.assign(scratch_size / 8 + 1, 0);
    EXPECT_EQ(api.set_param(h, SONVYRE_PID_SCRATCH_MEM, scratch.data(), scratch_size), 0);
  }
  const uint32_t n = static_cast<uint32_t>(s.spec.rate) * m.frame_ms / 1000;
  std::vector<Samples> mics(m.mics, Samples(n));
  Samples far(n), second(n);
  for (uint32_t at = 0; at + n <= static_cast<uint32_t>(s.total); at += n) {
    sonvyre_in_desc_t in{};
    in.samples = n;
    in.bytes_per_sample = 2;
    for (uint32_t c = 0; c < m.mics; ++c) {
      std::memcpy(mics[c].data(), s.mic.data() + at, 2 * n);  // the libraries work in place
      in.ptrs[c] = mics[c].data();
    }
    std::memcpy(far.data(), s.far.data() + at, 2 * n);
    in.ptrs[m.near_ptrs] = far.data();
    sonvyre_out_desc_t od{n, 2, o.primary.data() + at, second.data(), o.echo.data() + at};
    EXPECT_EQ(api.process(h, &od, sizeof(od), &in, SONVYRE_IN_DESC_SIZE(m.near_ptrs)), 0) << at;
  }
  return o;
}

// The scene as the peers' runners take it.
vx::kit::FarEcho AsFarEcho(const rooms::RoomScene& s) {
  vx::kit::FarEcho f;
  f.rate = s.spec.rate;
  f.far_only = s.far_end;
  f.total = s.total;
  f.far = s.far;
  f.mic = s.mic;
  return f;
}

struct Figure {
  rooms::EchoMeasure echo;
  int32_t lag = 0;
};

// The output's delay from the near talker's part, then its figures.
Figure Score(const rooms::RoomScene& s, const Samples& out) {
  Figure f;
  f.lag = rooms::BestLag(s.mic, out, s.far_end, s.total, s.spec.rate / 100);
  f.echo = rooms::MeasureEcho(s, out, f.lag);
  return f;
}

// The peers' figures on the same frames, printed beside (SpeexDSP's
// canceller with the tree's tail of 3/16 s, WebRTC's).
void PrintPeers(const rooms::RoomScene& s) {
#if defined(VEK_HAVE_SPEEXDSP) || defined(VEK_HAVE_WEBRTC_APM)
  const vx::kit::FarEcho f = AsFarEcho(s);
#endif
#if defined(VEK_HAVE_SPEEXDSP)
  const Figure speex = Score(s, vx::kit::RunSpeexEcho(f, false, s.spec.rate * 3 / 16));
  std::printf("         SpeexDSP: ERLE %5.1f dB worst frame %+5.1f dB clipped %d\n",
              speex.echo.erle_db, speex.echo.worst_frame_db, speex.echo.clipped);
#endif
#if defined(VEK_HAVE_WEBRTC_APM)
  const Figure webrtc = Score(s, vx::kit::RunWebrtcEcho(f, false));
  std::printf("         WebRTC:   ERLE %5.1f dB worst frame %+5.1f dB clipped %d\n",
              webrtc.echo.erle_db, webrtc.echo.worst_frame_db, webrtc.echo.clipped);
#endif
  (void)s;
}

// The ERLE a module's default canceller reaches on the 30 ms room with a
// loud far end (-3 and -6 dBFS). NN runs its 100 taps on the whole 16 kHz
// band: 6.25 ms of a path whose direct sound comes after 4 ms, which leaves
// about 40 % of the echo's energy past the filter (a ceiling of 3.8 dB);
// the floor there is the figure reached.
double ErleFloor(const Module& m, int32_t rate) {
  if (m.long_filter) return 20;
  if (std::string(m.name) == "NN" && rate == 16000) return 4;
  return 10;
}

class RoomsTest : public ::testing::TestWithParam<Module> {};

// Far talker alone, then the near talker alone (-26 dBFS), in rooms of 6,
// 30 and 60 ms with the far end at -3 dBFS, and in the 30 ms room at -6
// and -20 dBFS, at every rate: the echo-cancelled output is never louder
// than the microphone in a frame where the echo stands over the noise, it
// clips nowhere, and it takes something off the echo everywhere (at least
// ErleFloor on the 30 ms room with a loud far end).
TEST_P(RoomsTest, CancellerNeverAddsEcho) {
  const Module& m = GetParam();
  struct Case {
    double room_ms, far_dbfs;
  };
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build runs the libraries some fifteen times slower: there
  // the 30 ms room with the loudest far end checks the memory accesses at
  // every rate, the plain build every figure.
  const Case cases[] = {{30, -3}};
#else
  const Case cases[] = {{6, -3}, {30, -3}, {60, -3}, {30, -6}, {30, -20}};
#endif
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << rate << " Hz, room " << c.room_ms << " ms, far " << c.far_dbfs << " dBFS");
      rooms::RoomSpec spec;
      spec.rate = rate;
      spec.room_ms = c.room_ms;
      spec.far_dbfs = c.far_dbfs;
      const rooms::RoomScene s = rooms::MakeRoomScene(spec);
      ASSERT_EQ(rooms::Clipped(s.mic, 0, s.total), 0);
      const Outputs o = RunModule(m, s);
      const Figure echo = Score(s, o.echo);
      std::printf(
          "%-6s %5d Hz room %2.0f ms far %3.0f dBFS: echo output ERLE %5.1f dB worst frame %+5.1f "
          "dB (%d/%d louder) clipped %d\n",
          m.name, rate, c.room_ms, c.far_dbfs, echo.echo.erle_db, echo.echo.worst_frame_db,
          echo.echo.louder_frames, echo.echo.far_frames, echo.echo.clipped);
      if (c.room_ms == 30 && c.far_dbfs == -3) PrintPeers(s);
      EXPECT_GT(echo.echo.far_frames, 5);
      // The canceller lets a frame come out up to 1 dB over its microphone
      // when that is not persistent (near-end talk over a filter that
      // helps); measured at most +0.3 dB here (NN at 48 kHz in the 60 ms
      // room), against +11 dB without the guard.
      EXPECT_LE(echo.echo.worst_frame_db, 0.5);
      EXPECT_EQ(echo.echo.clipped, 0);
      EXPECT_EQ(rooms::Clipped(o.primary, 0, s.total), 0);
      EXPECT_GT(echo.echo.erle_db, 0.0);
      if (c.room_ms == 30 && c.far_dbfs >= -6) {
        EXPECT_GE(echo.echo.erle_db, ErleFloor(m, rate));
      }
    }
  }
}

// The near talker alone at -36, -26 and -16 dBFS (peak), and one step
// louder at -10 dBFS, with the far end silent, at every rate: the primary
// output clips nowhere, and a level control lifts the speech by no more than
// the level-and-ratio block's largest gain (32767 in Q10 on the energy:
// +15.05 dB on the amplitude).
TEST_P(RoomsTest, LevelControlNeverClips) {
  const Module& m = GetParam();
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
#if defined(__SANITIZE_ADDRESS__)
    const double talkers[] = {-10.0};
#else
    const double talkers[] = {-36.0, -26.0, -16.0, -10.0};
#endif
    for (double talker : talkers) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, talker " << talker << " dBFS");
      rooms::RoomSpec spec;
      spec.rate = rate;
      spec.far_dbfs = -100;
      spec.talker_dbfs = talker;
      spec.far_s = 0.5;
      spec.near_s = 4.0;
      const rooms::RoomScene s = rooms::MakeRoomScene(spec);
      const Outputs o = RunModule(m, s);
      const int32_t lag = rooms::BestLag(s.mic, o.primary, s.far_end, s.total, rate / 100);
      const int32_t from = s.far_end + 2 * rate;  // after the level control has settled
      const double in = rooms::TalkerLevelDb(s, s.mic, 0, from, s.total);
      const double out = rooms::TalkerLevelDb(s, o.primary, lag, from, s.total);
      const double out_peak = rooms::PeakDbfs(o.primary, 0, s.total);
      std::printf(
          "%-6s %5d Hz talker %3.0f dBFS: in %6.1f dBFS, out %6.1f dBFS (%+5.1f dB), out peak "
          "%6.1f, clipped %d\n",
          m.name, rate, talker, in, out, out - in, out_peak, rooms::Clipped(o.primary, 0, s.total));
      EXPECT_EQ(rooms::Clipped(o.primary, 0, s.total), 0);
      EXPECT_LE(out - in, 15.05);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, RoomsTest, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<Module>& i) { return i.param.name; });

}  // namespace
