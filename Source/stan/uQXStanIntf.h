// Shared identifiers, enumerations and the foundation's interfaces.
#pragma once

#include "RtlIntf.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Constants

inline constexpr int64_t C_QX_MaxInt64 = 9223372036854775807LL;
inline constexpr int64_t C_QX_MinInt64 = -9223372036854775807LL;

// ---------------------------------------------------------------------------------------------
// Enumerations

// ---------------------------------------------------------------------------------------------
// Interfaces

// Links a factory-made object to a component, so that queries the object cannot answer go to it.
struct IQXStanComponentReference : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2029}");
  virtual void SetComponentReference(IInterfaceComponentReference* value) = 0;
};

}  // namespace Quonix
