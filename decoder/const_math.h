// Compile-time trigonometry and square roots, so that the transform
// constants of the decoder can be generated from their defining formulas
// into constexpr tables instead of being typed in as rounded literals.
#pragma once

namespace decoder::const_math {

inline constexpr double kPi = 3.14159265358979323846;

// Taylor series after reduction to [-pi, pi]: accurate to a few units in
// the last place of a double, far beyond the single-precision tables.
constexpr double cos(double x) {
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

constexpr double sin(double x) { return cos(x - kPi / 2); }

constexpr double sqrt(double x) {
  if (x <= 0) return 0.0;
  double r = x > 1 ? x : 1.0;
  for (int n = 0; n < 100; ++n) r = 0.5 * (r + x / r);
  return r;
}

}  // namespace decoder::const_math
