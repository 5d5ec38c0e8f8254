// The local data engine: in-memory tables of typed columns with a computed row layout, rows with
// original, current and proposed versions, a change journal, constraints, relations, views kept
// sorted and filtered row by row, nested rows and aggregates, under a data-store manager.
//
// The engine's classes refer to each other in cycles, so they are declared together, in part
// headers included here in dependency order:
//   uQXDatSManager_Object.h      enumerations, records, the object model      uQXDatSManager.cpp
//   uQXDatSManager_Column.h      columns, layout, sublists, table data source _Column.cpp
//   uQXDatSManager_Row.h         rows, row lists                              _Row.cpp, _RowValues.cpp,
//                                                                              _RowList.cpp, _RowCompare.cpp
//   uQXDatSManager_View.h        mechanisms, aggregates, views                _Mech.cpp, _Aggregate.cpp,
//                                                                              _View.cpp
//   uQXDatSManager_Constraint.h  unique, foreign-key and check constraints    _Constraint.cpp
//   uQXDatSManager_Table.h       tables, journal, relations, manager          _Table.cpp, _Journal.cpp,
//                                                                              _Relation.cpp, _Manager.cpp
#pragma once

#include "uQXDatSManager_Table.h"

namespace Quonix {

// Registers every storable class of the engine with the process's storage manager, in the
// documented order, and the row's older element name "DatSRow", and gives the data adapter's
// column mappings their access to local columns. The library's start-up calls it once, right
// after the factory registry is made.
void QXDatSManagerInitialize();
// Takes the column mappings' access away again.
void QXDatSManagerFinalize();

}  // namespace Quonix
