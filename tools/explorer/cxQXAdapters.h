// The detail routines of the explorer's grids over the library's datasets: whether a dataset's
// parameters already hold a master's values, and reopening it on new ones. The toolkit's grids
// have no detail or filter adapters to plug these into; the grids reach the datasets through the
// dataset model.
#pragma once

#include "RtlString.h"
#include "RtlVariant.h"

namespace Quonix {

class TQXRdbmsDataSet;

// Whether the parameters named (one name, or a list separated by ";", whose values are then an
// array) hold exactly the values; False for a dataset without parameters.
bool IsCurrentQuery(TQXRdbmsDataSet& ADataSet, const String& AParamNames, const Variant& AParamValues);
// Equal values: the dataset only goes to its first row, AReopened untouched. Others: with the
// dataset's controls disabled (enabled again also when this fails), closed, given the values,
// opened again, and AReopened set. A dataset without parameters is left alone.
void ReopenSQL(TQXRdbmsDataSet& ADataSet, const String& AParamNames, const Variant& AParamValues, bool& AReopened);

}  // namespace Quonix
