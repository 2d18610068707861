// The wear score: one compiled decision tree over the 16 chunk features.

#include "vek/sensors/obd/llob_algo.h"

namespace vek::sensors::obd::algos::v2::model_v2 {
namespace {

// A child is a node index (>= 0) or a leaf (kLeaf, value in the table).
constexpr int kLeaf = -1;
struct Child {
  int node;
  double value;
};
constexpr Child N(int index) { return {index, 0.0}; }
constexpr Child L(double value) { return {kLeaf, value}; }

struct Node {
  int feature;
  double threshold;
  Child left;
  Child right;
};

// Node 1 sends equality to the right (x < t); every other node to the left
// (x <= t).
constexpr int kStrictNode = 1;

constexpr Node kTree[] = {
    /*N0*/ {4, 30000, N(1), N(31)},
    /*N1*/ {0, 0.5, N(16), N(2)},
    /*N2*/ {3, 102182.0977, N(3), N(9)},
    /*N3*/ {3, 98050.07422, N(4), N(7)},
    /*N4*/ {3, 91522.51562, N(5), N(6)},
    /*N5*/ {0, 0.6176945865, L(0.0165043), L(0.000632648)},
    /*N6*/ {1, -1316.960022, L(0.935837), L(0.00246979)},
    /*N7*/ {2, -1140, L(1), N(8)},
    /*N8*/ {2, 1480, L(0.356183), L(0)},
    /*N9*/ {8, 208349, N(10), N(13)},
    /*N10*/ {3, 252440.8281, N(11), N(12)},
    /*N11*/ {8, 2536.46582, L(0.0327987), L(0.977382)},
    /*N12*/ {3, 281753.8906, L(0.394592), L(0.0322301)},
    /*N13*/ {0, 2.213804603, N(14), N(15)},
    /*N14*/ {1, 4537.359863, L(0.454614), L(0.0427639)},
    /*N15*/ {8, 228665.3906, L(0.15194), L(0.00529413)},
    /*N16*/ {12, 33.5, N(17), N(24)},
    /*N17*/ {2, 4748, N(18), N(21)},
    /*N18*/ {3, 99189.55078, N(19), N(20)},
    /*N19*/ {15, 0.02880774438, L(0.437063), L(0.0337187)},
    /*N20*/ {3, 328258.2812, L(0.99397), L(0.0378682)},
    /*N21*/ {8, 34291.7168, N(22), N(23)},
    /*N22*/ {8, 28554.11133, L(0.00268542), L(0.111498)},
    /*N23*/ {1, 7447.839844, L(0.756477), L(0.166259)},
    /*N24*/ {2, 3300, N(25), N(28)},
    /*N25*/ {1, 344.8000031, N(26), N(27)},
    /*N26*/ {12, 46.5, L(0.214466), L(0.0140268)},
    /*N27*/ {14, 18.5, L(0.81365), L(0.083151)},
    /*N28*/ {12, 43.5, N(29), N(30)},
    /*N29*/ {1, 4499.76001, L(0.159163), L(0.0176763)},
    /*N30*/ {9, 3923.8125, L(0.00123971), L(0.0327381)},
    /*N31*/ {1, 3293.599976, N(32), N(39)},
    /*N32*/ {3, 104976.4844, N(33), N(36)},
    /*N33*/ {3, 86950.14453, N(34), N(35)},
    /*N34*/ {8, 88095.65234, L(0.0112953), L(0.207547)},
    /*N35*/ {11, 10.5, L(0.542781), L(0.109375)},
    /*N36*/ {3, 312785.4062, N(37), N(38)},
    /*N37*/ {8, 4424.112549, L(0.347297), L(0.962459)},
    /*N38*/ {6, 2170.399902, L(0.0338471), L(0.541499)},
    /*N39*/ {0, 9.804903984, N(40), N(43)},
    /*N40*/ {3, 139949.6641, N(41), N(42)},
    /*N41*/ {4, 204267.3594, L(0.0593877), L(0.564095)},
    /*N42*/ {3, 305014.9375, L(0.713914), L(0.0838666)},
    /*N43*/ {0, 14.00267315, N(44), N(45)},
    /*N44*/ {14, 5.5, L(0.322381), L(0.0880134)},
    /*N45*/ {7, 2136484, L(0.0280432), L(0.97351)},
};
static_assert(sizeof(kTree) / sizeof(kTree[0]) == 46);

}  // namespace

double ScoreCalculation(const std::array<double, kScoreInputs>& x) {
  int node = 0;
  while (true) {
    const Node& n = kTree[node];
    const double v = x[static_cast<size_t>(n.feature)];
    const bool left = node == kStrictNode ? v < n.threshold : v <= n.threshold;
    const Child& next = left ? n.left : n.right;
    if (next.node == kLeaf) return next.value;
    node = next.node;
  }
}

}  // namespace vek::sensors::obd::algos::v2::model_v2
