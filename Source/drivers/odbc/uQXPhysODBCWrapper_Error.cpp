// The ODBC failures: the item of a diagnostic record (TQXODBCNativeError) and the exception made
// of a handle's records (EODBCNativeException).
#include <algorithm>
#include <vector>

#include "uQXPhysODBCWrapper.h"
#include "uQXStanStorage.h"

namespace Quonix {

// The array is built on the first call and shared by every later one, so callers get a reference
// and must not expect a copy of their own.
const TQXStringArray& ODBCLayers() {
  static const TQXStringArray layers = {u"Phys", u"ODBC"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// TQXODBCNativeError

void TQXODBCNativeError::Assign(const TQXDBError& ASource) {
  TQXDBError::Assign(ASource);
  // For a source of another error class the cast gives null: the base fields are copied and these
  // two keep what they held.
  if (auto* source = dynamic_cast<const TQXODBCNativeError*>(&ASource)) {
    FSQLState = source->FSQLState;
    FDiagMessage = source->FDiagMessage;
  }
}

void TQXODBCNativeError::LoadFromStorage(TQXStorage* AStorage) {
  TQXDBError::LoadFromStorage(AStorage);
  // The names must stay the same as in SaveToStorage, and the base part comes first in both, so
  // that a stored item reads back whole.
  FSQLState = AStorage->ReadString(u"SQLState", String());
  FDiagMessage = AStorage->ReadString(u"DiagMessage", String());
}

void TQXODBCNativeError::SaveToStorage(TQXStorage* AStorage) const {
  TQXDBError::SaveToStorage(AStorage);
  AStorage->WriteString(u"SQLState", FSQLState, String());
  AStorage->WriteString(u"DiagMessage", FDiagMessage, String());
}

// ---------------------------------------------------------------------------------------------
// EODBCNativeException

EODBCNativeException::EODBCNativeException() : EQXDBEngineException(1200, QXExceptionLayers(ODBCLayers())) {}

// The caller owns the object returned. Until the load is through, the unique_ptr holds it, so an
// exception while reading frees it.
TObject* EODBCNativeException::StorageLoad(TQXStorage* AStorage) {
  auto result = std::make_unique<EODBCNativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

// A status outside the list gives an empty string, and the message made by Build then ends after
// the layer prefix.
String EODBCNativeException::StatusName(SQLRETURN AStatus) {
  switch (AStatus) {
    case SQL_SUCCESS: return u"SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return u"SQL_SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return u"SQL_STILL_EXECUTING";
    case SQL_NEED_DATA: return u"SQL_NEED_DATA";
    case SQL_NO_DATA: return u"SQL_NO_DATA";
    case SQL_INVALID_HANDLE: return u"SQL_INVALID_HANDLE";
    case SQL_ERROR: return u"SQL_ERROR";
    default: return String();
  }
}

// Changes the kind and the row of an item already added; its code, state and texts stay. AIndex
// counts from 0, unlike the record numbers of Build.
void EODBCNativeException::ReplaceError(int AIndex, TQXCommandExceptionKind AKind, int ARowIndex) {
  TQXDBError* item = GetErrors(AIndex);
  item->SetKind(AKind);
  item->SetRowIndex(ARowIndex);
}

// The states common to all drivers are tried first, then those of one driver. So 57P01 gives
// ekServerGone from PostgreSQL but ekOther from any other driver.
TQXCommandExceptionKind EODBCNativeException::KindOfState(const String& ASQLState, int ANativeError,
                                                          TODBCDriverKind ADriverKind) {
  using K = TQXCommandExceptionKind;
  if (ASQLState == u"HY008") return K::ekCmdAborted;
  for (const char16_t* gone : {u"08S01", u"08S02", u"08007", u"08001", u"08003", u"08004"})
    if (ASQLState == gone) return K::ekServerGone;
  // Here the native code decides and the SQLSTATE does not matter. The number has this meaning for
  // Informix alone, so the driver kind is tested with it.
  if (ADriverKind == TODBCDriverKind::dkInformix && ANativeError == -25580) return K::ekServerGone;
  if (ADriverKind == TODBCDriverKind::dkPostgreSQL)
    for (const char16_t* gone : {u"08006", u"57P01", u"57P02", u"57P03"})
      if (ASQLState == gone) return K::ekServerGone;
  if (ASQLState == u"07001" || ASQLState == u"07002") return K::ekInvalidParams;
  return K::ekOther;
}

// Reads all records into memory, makes the message, then adds one item for each record. With
// SQL_SUCCESS it sets the message and adds nothing, which is how CheckInfo gets an empty
// collection.
void EODBCNativeException::Build(SQLRETURN AStatus, TODBCHandle* AOwner) {
  struct TRecord {
    String SQLState;
    SQLINTEGER Native = 0;
    String Text;
  };
  // The records are read first: asking the connection for its driver's name would clear the
  // records of the connection's own calls.
  std::vector<TRecord> records;
  // A handle that could not be allocated is still null, and its records lie with the handle it was
  // to be allocated from. The walk goes up to the nearest owner that has a handle; if there is
  // none, no record is read.
  TODBCHandle* source = AOwner;
  while (source && source->GetHandle() == SQL_NULL_HANDLE) source = source->GetOwner();
  if (source && AStatus != SQL_SUCCESS) {
    TODBCLib* lib = source->GetLib();
    // Diagnostic records are numbered from 1. There is no count to ask for here: the first number
    // without a record ends the loop.
    for (SQLSMALLINT n = 1;; ++n) {
      // Five characters of SQLSTATE and the terminator. The zeros let the length be taken even
      // when the driver writes no state.
      SQLWCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLWCHAR text[4096];
      SQLSMALLINT length = 0;
      const SQLRETURN rc = lib->FSQLGetDiagRec(source->GetHandleType(), source->GetHandle(), n, state, &native, text,
                                               static_cast<SQLSMALLINT>(std::size(text)), &length);
      // SQL_SUCCESS_WITH_INFO says that the text was cut. Such a record still counts: a text of
      // 6000 characters is kept as its first 4095.
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      // A driver may answer the length of a longer text than the buffer holds.
      const size_t chars = std::clamp<SQLSMALLINT>(length, 0, static_cast<SQLSMALLINT>(std::size(text) - 1));
      const auto* stateText = reinterpret_cast<const char16_t*>(state);
      records.push_back({String(stateText, std::char_traits<char16_t>::length(stateText)), native,
                         String(reinterpret_cast<const char16_t*>(text), chars)});
    }
  }

  const String status = StatusName(AStatus);
  // ekNoDataFound is final for every record, whereas ekOther lets AppendError choose the kind from
  // the SQLSTATE.
  const TQXCommandExceptionKind kind =
      AStatus == SQL_NO_DATA ? TQXCommandExceptionKind::ekNoDataFound : TQXCommandExceptionKind::ekOther;
  TODBCConnection* connection = AOwner ? AOwner->GetConnection() : nullptr;
  String word = u"CLI";
  String commandText;
  // GetInfoBase hands back its status unchecked, so a failure here raises nothing and the word
  // stays CLI.
  if (connection && connection->GetConnected()) {
    String name;
    if (SQL_SUCCEEDED(connection->GetInfoBase(SQL_DRIVER_NAME, name)) && !name.empty()) word = name;
    commandText = connection->GetLastCommandText();
  }
  // This message lasts only when no record follows; otherwise the first record's text replaces it
  // below.
  SetMessage(QXExceptionLayers({u"Phys", u"ODBC", word}) + u" " + status);
  if (AStatus == SQL_SUCCESS) return;

  int n = 0;
  for (TRecord& record : records) {
    ++n;
    if (record.SQLState.empty()) record.SQLState = u"<undef>";
    const String result = Format(AStatus == SQL_SUCCESS_WITH_INFO ? u"SQL state: %s. Native code: %d. Message: \r\n%s"
                                                                  : u"SQL state: %s. Native error: %d. Error message: \r\n%s",
                                 {record.SQLState, static_cast<int>(record.Native), record.Text});
    if (n == 1) SetMessage(QXExceptionLayers(ODBCLayers()) + record.Text);
    // The item goes with source, not AOwner, because n numbers the records of that handle. The two
    // -1 leave the command offset and the row open, and AppendError then tries to find the row.
    AppendError(source, n, record.SQLState, static_cast<int>(record.Native), record.Text, result, commandText,
                String(), kind, -1, -1);
    if (source->GetTracing())
      source->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, record.Text,
                    {u"SQLState", record.SQLState, u"NativeError", static_cast<int>(record.Native), u"RecNum", n});
  }
  // Without records, as after SQL_INVALID_HANDLE, the status itself becomes the code and the text.
  // So each status but SQL_SUCCESS leaves at least one item.
  if (records.empty()) EQXDBEngineException::AppendError(1, AStatus, status, String(), kind, -1, -1);
}

TQXODBCNativeError* EODBCNativeException::AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                                      int ANativeError, const String& ADiagMessage,
                                                      const String& AResultMessage, const String&,
                                                      const String& AObject, TQXCommandExceptionKind AKind,
                                                      int ACmdOffset, int ARowIndex) {
  TQXCommandExceptionKind kind = AKind;
  // A kind chosen by the caller, such as ekServerOutput, is kept; ekOther alone is refined.
  if (kind == TQXCommandExceptionKind::ekOther) {
    TODBCConnection* connection = AHandle ? AHandle->GetConnection() : nullptr;
    kind = KindOfState(ASQLState, ANativeError, connection ? connection->GetDriverKind() : TODBCDriverKind::dkOther);
  }
  int rowIndex = ARowIndex;
  int shift = 0;
  // The row is asked for only when the caller gave none and the handle has parameter rows. The
  // base GetParamArrayShift answers false, which leaves -1.
  if (rowIndex == -1 && AHandle && AHandle->GetParamArrayShift(shift)) {
    SQLLEN row = 0;
    const SQLRETURN rc = AHandle->GetLib()->FSQLGetDiagField(AHandle->GetHandleType(), AHandle->GetHandle(),
                                                             static_cast<SQLSMALLINT>(ARecNum), SQL_DIAG_ROW_NUMBER,
                                                             &row, SQL_IS_INTEGER, nullptr);
    // A number beyond the rows of the call is none (SQLite's driver leaves garbage there).
    SQLLEN rows = C_ODBCUnlimited;
    if (auto* stmt = dynamic_cast<TODBCStatementBase*>(AHandle))
      if (TODBCPageBuffer* buffer = stmt->GetParamList() ? stmt->GetParamList()->GetBuffer() : nullptr)
        rows = static_cast<SQLLEN>(buffer->GetRowCount()) - shift;
    // The driver counts rows from 1 within the call, the item from 0 within the whole buffer. With
    // a shift of 10, row 3 becomes 2 + 10 = 12. If the buffer has 15 rows, the call had 5, so row
    // 6 becomes -1.
    rowIndex = !SQL_SUCCEEDED(rc) || row < 1 || row > rows ? -1 : static_cast<int>(row - 1) + shift;
  }
  // The cast needs the base method to create its items as TQXODBCNativeError.
  auto* item = static_cast<TQXODBCNativeError*>(
      EQXDBEngineException::AppendError(ARecNum, ANativeError, AResultMessage, AObject, kind, ACmdOffset, rowIndex));
  item->SetSQLState(ASQLState);
  item->SetDiagMessage(ADiagMessage);
  return item;
}

}  // namespace Quonix
