// The memory table (uQXCompClient_MemTable.h): its defaults, the client dataset's names over the
// options, XML data, appending data, optional parameters and the form data rule.
#include "uQXCompClient.h"

#include "RtlEncoding.h"
#include "RtlVarCustom.h"
#include "uQXStanSQLTimeInt.h"

namespace Quonix {

namespace {

// The optional parameters live in the dataset's own manager as one extra table of this name, with
// a column per parameter and a single row of values.
const String C_OptionalParams = u"_QX_OPTIONAL_PARAMS";

// The column type a parameter gets from its first value.
TQXDataType OptionalParamType(const Variant& AValue) {
  using DT = TQXDataType;
  const TVarType type = VarType(AValue);
  // Tested before the mask, which strips the array flag: a byte array, 0x2011, would become 0x11
  // and be taken for a single byte.
  if (type == (varArray | varByte)) return DT::dtBlob;
  switch (type & varTypeMask) {
    case varSmallint: return DT::dtInt16;
    case varInteger: return DT::dtInt32;
    case varSingle: return DT::dtSingle;
    case varDouble: return DT::dtDouble;
    case varCurrency: return DT::dtCurrency;
    case varDate: return DT::dtDateTime;
    case varOleStr: case varString: case varUString: return DT::dtWideMemo;
    case varBoolean: return DT::dtBoolean;
    case varShortInt: return DT::dtSByte;
    case varByte: return DT::dtByte;
    case varWord: return DT::dtUInt16;
    case varLongWord: return DT::dtUInt32;
    // Unsigned 64-bit values too: the parameter table keeps them signed.
    case varInt64: case varUInt64: return DT::dtInt64;
    default: break;
  }
  // Custom variant types get their codes at run time, so they can't be case labels and are
  // compared here. What matches nothing, an empty or null value included, ends as a blob.
  if (type == VarFMTBcd()) return DT::dtFmtBCD;
  if (type == VarSQLTimeStamp()) return DT::dtDateTimeStamp;
  if (type == QXVarSQLTimeInterval()) return DT::dtTimeIntervalFull;
  return DT::dtBlob;
}

}  // namespace

TQXCustomMemTable::TQXCustomMemTable(TComponent* AOwner) : TQXAdaptedDataSet(AOwner) {
  GetFetchOptions()->SetMode(TQXFetchMode::fmAll);
  GetResourceOptions()->SetSilentMode(true);
  GetUpdateOptions()->SetCheckRequired(false);
}

// =============================================================================================
// Properties

String TQXCustomMemTable::GetCommandText() {
  // Without a command the text reads as empty, and the setter drops the value it is given.
  TQXCustomCommand* cmd = GetCommand();
  return cmd ? cmd->GetCommandText()->GetText() : String();
}

void TQXCustomMemTable::SetCommandText(const String& AValue) {
  if (TQXCustomCommand* cmd = GetCommand()) cmd->SetCommandText(AValue, false);
}

void TQXCustomMemTable::SetFetchOnDemand(bool AValue) {
  // False selects manual fetching, not the fmAll mode that the constructor sets.
  GetFetchOptions()->SetMode(AValue ? TQXFetchMode::fmOnDemand : TQXFetchMode::fmManual);
}

// A nested dataset is a clone when its outermost dataset is one, so the loop climbs through the
// dataset fields first. It stops early at a field that has no dataset.
bool TQXCustomMemTable::GetIsClone() const {
  const TDataSet* top = this;
  while (TDataSetField* field = top->GetDataSetField()) {
    if (!field->GetDataSet()) break;
    top = field->GetDataSet();
  }
  const auto* dataSet = dynamic_cast<const TQXDataSet*>(top);
  return dataSet && dataSet->GetCloneSource() != nullptr;
}

String TQXCustomMemTable::GetXMLData() {
  TStringStream stream(TEncoding::UTF8());
  SaveToStream(&stream, TQXStorageFormat::sfXML);
  return stream.GetDataString();
}

void TQXCustomMemTable::SetXMLData(const String& AValue) {
  // The encoding must match the one GetXMLData uses, so that text taken from one table loads into
  // another.
  TStringStream stream(AValue, TEncoding::UTF8());
  LoadFromStream(&stream, TQXStorageFormat::sfXML);
}

// An inactive table takes AData as its whole content; an active one keeps its rows and adds those
// of the view. An active table given no reference or no view imports nothing, but AHitEOF still
// counts.
void TQXCustomMemTable::AppendData(IQXDataSetReference* AData, bool AHitEOF) {
  if (!GetActive()) {
    SetData(AData);
  } else if (TQXDatSView* view = AData ? AData->GetDataView() : nullptr) {
    // A pending edit has to be finished before rows are added underneath it.
    CheckBrowseMode();
    GetTable()->Import(view);
    // Import writes to the table directly, so the record buffers must be read again.
    Resync({});
  }
  // False leaves the end-of-data state as it was; it doesn't clear it.
  if (AHitEOF) SetSourceEOF(true);
}

// =============================================================================================
// Optional parameters

Variant TQXCustomMemTable::GetOptionalParam(const String& AParamName) {
  TQXDatSManager* manager = GetDatSManager();
  const int index = manager ? manager->GetTables()->IndexOfName(C_OptionalParams) : -1;
  if (index < 0) return Variant();
  TQXDatSTable* table = manager->GetTables()->GetItemsI(index);
  const int column = table->GetColumns()->IndexOfName(AParamName);
  // An unknown name and a parameter table without its single row both give an empty Variant, not
  // an error.
  if (column < 0 || table->GetRows()->GetCount() != 1) return Variant();
  return table->GetRows()->GetItemsI(0)->GetData(column);
}

void TQXCustomMemTable::SetOptionalParam(const String& AParamName, const Variant& AValue, bool) {
  TQXDatSManager* manager = GetDatSManager();
  TQXDatSTableList* tables = manager->GetTables();
  const int index = tables->IndexOfName(C_OptionalParams);
  TQXDatSTable* table = index >= 0 ? tables->GetItemsI(index) : tables->Add(C_OptionalParams);
  if (table->GetColumns()->IndexOfName(AParamName) < 0) {
    if (table->GetRows()->GetCount() > 0) {
      // A table with rows takes no new column: a new table with one more column takes the row.
      auto* wider = new TQXDatSTable();
      // Until it is added to the list, the new table belongs to this method, which must free it on
      // failure; the old table is then still in place. Example: with A = 1 stored, setting B
      // builds columns A and B and imports the row with A = 1; B gets its value further down.
      try {
        wider->GetColumns()->Assign(table->GetColumns());
        wider->GetColumns()->Add(AParamName, OptionalParamType(AValue));
        wider->Import(table);
      } catch (...) {
        delete wider;
        throw;
      }
      // The old table leaves first, so that the name is never in the list twice.
      tables->Remove(table);
      wider->SetName(C_OptionalParams);
      tables->Add(wider);
      table = wider;
    } else {
      table->GetColumns()->Add(AParamName, OptionalParamType(AValue));
    }
  }
  if (table->GetRows()->GetCount() == 0) table->GetRows()->Add(table->NewRow(true));
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  row->BeginEdit();
  row->SetData(table->GetColumns()->IndexOfName(AParamName), AValue);
  row->EndEdit();
  // A parameter is no change of the data: nothing to apply, nothing in the change log.
  row->AcceptChanges();
}

void TQXCustomMemTable::AttachTable(TQXDatSTable* ATable, TQXDatSView* AView) {
  TQXAdaptedDataSet::AttachTable(ATable, AView);
  TQXDatSManager* manager = GetDatSManager();
  if (!ATable || !manager) return;
  TQXDatSTableList* tables = manager->GetTables();
  const int index = tables->IndexOfName(C_OptionalParams);
  // Keeps the parameter table behind the data tables: at index 0 of 3 it moves to 2, and when
  // already last it stays.
  if (index >= 0 && index < tables->GetCount() - 1) tables->Move(index, tables->GetCount() - 1);
}

// =============================================================================================
// Streaming

bool TQXCustomMemTable::SaveToDFM() {
  TQXBottomResourceOptions* res = GetResourceOptions();
  // Only a top-level, active, persistent table goes into the form, and only when no file is named
  // to hold its data.
  return !GetDataSetField() && !GetParentDataSet() && GetDatSManager() && GetActive() && res->GetPersistent() &&
         res->GetPersistentFileName().empty();
}

void TQXCustomMemTable::DefChanged(TObject* ASender) {
  TQXAdaptedDataSet::DefChanged(ASender);
  // Once a definition has changed, the definitions are marked for storing.
  FStoreDefs = true;
}

}  // namespace Quonix
