// The library error code an action raises, for the driver tests' tables of failures.
#pragma once

#include "uQXStanError.h"

namespace QuonixTest {

// The code of the EQXException AAction raises; 0 when it raises none.
template <class F>
int QXCode(F AAction) {
  try {
    AAction();
  } catch (const Quonix::EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// The same, with the error's message in AMessage.
template <class F>
int QXCode(F AAction, Quonix::String& AMessage) {
  try {
    AAction();
  } catch (const Quonix::EQXException& e) {
    AMessage = e.GetMessage();
    return e.GetQXCode();
  }
  return 0;
}

}  // namespace QuonixTest
