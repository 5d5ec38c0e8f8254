// The form converter's program entry: QXFormConverter {<mask>} [-s] [-i] [-a] -f <rule file>.
#include <iostream>
#include <string>
#include <vector>

#include "QXFormConverter.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int exitCode = Quonix::RunConversion(args, std::cout, std::cerr);
  std::cout.flush();
  return exitCode;
}
