/*
 * Forwards the math names to <cmath>, so its rules hold for arguments out of range, and keeps one
 * random engine for the whole process. The random functions share that engine, and each holds its
 * mutex for the whole draw or seeding.
 */
#include "RtlMath.h"

#include <cmath>
#include <mutex>
#include <random>

#include "RtlOS.h"

namespace Quonix {

double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double Round(double x) { return std::nearbyint(x); }  // the default rounding mode is half to even
double Power(double base, double exponent) { return std::pow(base, exponent); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
// The quotient of two rounded logarithms can miss a whole number by its last digit, so the result
// should not be truncated.
double LogN(double base, double x) { return std::log(x) / std::log(base); }
double ArcSin(double x) { return std::asin(x); }
double ArcCos(double x) { return std::acos(x); }
double ArcTan(double x) { return std::atan(x); }
double ArcTan2(double y, double x) { return std::atan2(y, x); }
double Cot(double x) { return 1.0 / std::tan(x); }
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }

namespace {

struct TRandomState {
  std::mutex Lock;
  std::mt19937_64 Engine;
};

TRandomState& RandomState() {
  static TRandomState state;
  return state;
}

}  // namespace

int64_t Random(int64_t n) {
  if (n <= 0) return 0;
  TRandomState& s = RandomState();
  std::lock_guard<std::mutex> guard(s.Lock);
  // The distribution includes its upper bound, hence n - 1; with n = 1 the result is 0.
  return std::uniform_int_distribution<int64_t>(0, n - 1)(s.Engine);
}

double RandomFloat() {
  TRandomState& s = RandomState();
  std::lock_guard<std::mutex> guard(s.Lock);
  return std::generate_canonical<double, 53>(s.Engine);
}

void Randomize() {
  uint64_t seed = 0;
  // The seed is fetched before locking, so other threads wait only for the reseeding.
  RandomBytes(&seed, sizeof(seed));
  TRandomState& s = RandomState();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.Engine.seed(seed);
}

}  // namespace Quonix
