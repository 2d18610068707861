// Prints the library's transfer curves as a table: linear input (fraction of
// full scale) and the ST 2084, HLG, BT.709 and sRGB encodings, one line per
// input from 1e-6 to 1 on a log scale. Read by plot_transfer.py.
#include <cmath>
#include <cstdio>
#include <vector>

#include "hdr/transforms.h"

int main() {
  constexpr int kPoints = 241;
  std::vector<float> linear(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    linear[i] = static_cast<float>(std::pow(10.0, -6.0 + 6.0 * i / (kPoints - 1)));
  }
  using Fn = void (*)(float**, int, int, uint16_t, uint16_t);
  Fn curves[] = {st2084_forward_tf, HLG_forward_tf, bt709_forward_tf, sRGB_forward_tf};
  std::vector<std::vector<float>> encoded;
  for (Fn curve : curves) {
    std::vector<float> plane = linear;
    float* planes[3] = {plane.data(), plane.data(), plane.data()};
    curve(planes, kPoints, 1, 1, 1);
    encoded.push_back(plane);
  }
  printf("# linear\tst2084\thlg\tbt709\tsrgb\n");
  for (int i = 0; i < kPoints; ++i) {
    printf("%.9g\t%.9g\t%.9g\t%.9g\t%.9g\n", linear[i], encoded[0][i], encoded[1][i], encoded[2][i],
           encoded[3][i]);
  }
  return 0;
}
