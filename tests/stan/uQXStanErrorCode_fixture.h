// The library error code an action raises: what most tests of failing calls check.
#pragma once

#include <functional>

#include "RtlString.h"
#include "uQXStanError.h"

namespace QuonixTest {

using namespace Quonix;

// Runs AProc and answers the library error code it raised, 0 when it raised nothing; AMessage,
// when given, receives the error's message. Any other exception passes through.
inline int ErrorCode(const std::function<void()>& AProc, String* AMessage = nullptr) {
  try {
    AProc();
  } catch (const EQXException& e) {
    if (AMessage) *AMessage = e.GetMessage();
    return e.GetQXCode();
  }
  return 0;
}

}  // namespace QuonixTest
