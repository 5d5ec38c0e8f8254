// The catalog-procedure queries: the statements that fill the metadata tables from a server's
// sp_Get... procedures (sp_GetCatalogs, sp_GetTables, sp_GetColumns, sp_GetIndexInfo,
// sp_GetPrimaryKeys, sp_GetImportedKeys, sp_GetProcedures, sp_GetProcedureColumns) and from its
// system.packages and system.functions tables. The Advantage and the NexusDB dialects both speak
// to such servers; they differ in the details a style describes.
//
// Every value reaches the text as a named marker (":CAT", ":OBJ", ":BAS", ":WIL") with a string
// parameter of its own added to the list for each placing, or as a literal when it is empty: no
// value of a caller is ever written into the text.
#pragma once

#include "uQXPhysIntf.h"

namespace Quonix {

class TQXParams;

// How one dialect writes the catalog-procedure queries.
struct TQXPhysCatalogProcStyle {
  // Each call wrapped in a SELECT over its rows (alias A) that renames and converts the columns
  // into those of the metadata tables and applies the filters; else the bare call, whose rows
  // keep the procedure's column names and are not filtered.
  bool Wrapped = true;
  // The opening of the CASE expressions over type names and table types, with the blank run the
  // dialect has always written.
  const char16_t* CaseWhen = u"CASE WHEN ";
  // The size of each string parameter.
  int ParamSize = 200;
  // The catalog argument of sp_GetTables when no catalog is given.
  const char16_t* NoTablesCatalog = u"NULL";
  // The prefix of the foreign-key table's columns of sp_GetImportedKeys ("FK": FKTABLE_CAT ...).
  const char16_t* ForeignTablePrefix = u"FK";
  // The delete and update rules turned from the procedure's codes into cascade-rule ordinals;
  // else passed on as the procedure gives them.
  bool MapRules = true;
  // Written after the size column for the precision of a NUMERIC column.
  const char16_t* NumericPrecisionAdjust = u"";
  // The attributes of procedure parameters include caBase, as those of table columns do.
  bool ParamAttrsBase = false;
  // mkCatalogs from sp_GetCatalogs; mkSchemas from #SCHEMAS.
  bool Catalogs = true;
  bool Schemas = false;
};

// The text of the metadata query AKind (empty when the style has none for it); its parameters are
// appended to AParams when it is given.
String CatalogProcQuery(const TQXPhysCatalogProcStyle& AStyle, TQXParams* AParams, TQXPhysMetaInfoKind AKind,
                        const String& ACatalog, const String& ABaseObject, const String& AObject,
                        const String& AWildcard, TQXPhysObjectScopes AObjectScopes, TQXPhysTableKinds ATableKinds);

}  // namespace Quonix
