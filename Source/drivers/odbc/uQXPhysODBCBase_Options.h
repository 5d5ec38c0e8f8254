// What an ODBC connection found its driver able to do when it connected: the catalog functions
// it implements and the array work it accepts. The bridge's connection fills the set once per
// connect; its commands read it.
#pragma once

#include "uQXStanIntf.h"

namespace Quonix {

// soPKFunction, soFKFunction: the primary-keys and foreign-keys catalog functions exist.
// soParamSet: arrays of parameter sets can be bound. soRowSet: several rows per fetch call.
// soMoney: NUMERIC(19,4) and NUMERIC(10,4) columns are currency columns. soArrayBatch: an array
// execution may answer result sets and output parameters.
QX_ENUM(TQXPhysODBCSupportedOption, soPKFunction, soFKFunction, soParamSet, soRowSet, soMoney, soArrayBatch)
using TQXPhysODBCSupportedOptions = TQXSet<TQXPhysODBCSupportedOption>;

}  // namespace Quonix
