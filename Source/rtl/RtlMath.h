// Math over <cmath> with the names the library uses, and the process-wide random generator.
#pragma once

#include <cstdint>

namespace Quonix {

double Ceil(double x);
double Floor(double x);
// Halves go to the even neighbour: Round(2.5) = 2, Round(3.5) = 4.
double Round(double x);
double Power(double base, double exponent);
double Ln(double x);
double Log10(double x);
// Logarithm of x to the base.
double LogN(double base, double x);
double ArcSin(double x);
double ArcCos(double x);
double ArcTan(double x);
double ArcTan2(double y, double x);
double Cot(double x);
double Sinh(double x);
double Cosh(double x);
double Tanh(double x);

// One std::mt19937_64 for the process behind a mutex. Random(n): an integer in [0, n) (0 for n
// of 0 or below); RandomFloat: a float in [0, 1). Randomize seeds it from the system's random
// bytes; until then it runs from a fixed seed.
int64_t Random(int64_t n);
double RandomFloat();
void Randomize();

}  // namespace Quonix
