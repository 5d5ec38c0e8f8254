// Descriptors (every field set is logged and reads back; the statement's array and binding
// attributes are their header fields), parameter descriptions and data at execution.
#include <cstring>

#include "odbc_standin_driver.h"

namespace QXStandin {

namespace {

// Resolves the handle and announces the call through EnterCall; when EnterCall answers true the
// entry point must stop, which is also reported as null. The field and record functions therefore
// look at AHandle again to choose between SQL_INVALID_HANDLE for a null handle and SQL_ERROR.
TDesc* Desc(SQLHDESC AHandle, const char* ACall) {
  auto* d = As<TDesc>(AHandle, SQL_HANDLE_DESC);
  if (d != nullptr && EnterCall(d, ACall)) return nullptr;
  return d;
}

// Tells the descriptors whose records describe the statement from those holding the application's
// bindings. SQLGetDescFieldW uses it to refuse record numbers past the end.
bool Implementation(const TDesc* ADesc) { return ADesc->FKind == TDesc::IRD || ADesc->FKind == TDesc::IPD; }

// The implementation row descriptor's records follow the current result's columns.
void FillIRD(TDesc* ADesc) {
  // Other kinds are left untouched, so the readers can call this on whatever descriptor they were
  // given.
  if (ADesc->FKind != TDesc::IRD || ADesc->FStmt == nullptr) return;
  TStmt* s = ADesc->FStmt;
  const std::vector<TColumn>* columns = nullptr;
  // An open result wins over the prepared columns; with neither, the pointer stays null.
  if (TResult* r = s->Current(); r != nullptr && s->FOpen) columns = &r->FColumns;
  else if (s->FPrepared) columns = &s->FPrepColumns;
  // Cleared before the null check, so a statement without columns reads as zero records and not as
  // those of its previous result. The rebuild also invalidates references into FRecs taken
  // earlier.
  ADesc->FRecs.clear();
  if (columns == nullptr) return;
  for (const TColumn& c : *columns) {
    TDescRec rec;
    rec.FType = rec.FConciseType = c.FSqlType;
    // The column size goes into both length and precision: a VARCHAR(12) column reads back 12 from
    // either.
    rec.FLength = c.FSize;
    rec.FPrecision = static_cast<SQLSMALLINT>(c.FSize);
    rec.FScale = c.FDigits;
    rec.FNullable = c.FNullable;
    rec.FName = c.FName;
    rec.FUnnamed = c.FName.empty();
    ADesc->FRecs.push_back(rec);
  }
}

// An attribute value is held as a pointer or as an integer. An integer is taken as the address
// itself, so 0 becomes the null handle that SetAppDesc looks for.
SQLPOINTER AsPtr(const TAttrValue& AValue) {
  return AValue.FKind == TAttrValue::Ptr ? AValue.FPtr : reinterpret_cast<SQLPOINTER>(AValue.FInt);
}

}  // namespace

}  // namespace QXStandin

using namespace QXStandin;

extern "C" {

QX_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC AHandle, SQLSMALLINT ARecord, SQLSMALLINT AField,
                                             SQLPOINTER AValue, SQLINTEGER ALength) {
  TDesc* d = Desc(AHandle, "SQLSetDescFieldW");
  if (d == nullptr) return AHandle ? SQL_ERROR : SQL_INVALID_HANDLE;
  TAttrValue v;
  if (AField == SQL_DESC_NAME) {
    v.FKind = TAttrValue::Text;
    // The length arrives in bytes but InText is given characters, so 10 bytes become 5. SQL_NTS is
    // a negative marker, not a length, and must skip the division, which would turn -3 into -1.
    v.FText = InText(static_cast<SQLWCHAR*>(AValue),
                     ALength == SQL_NTS ? SQL_NTS : ALength / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)));
  } else {
    v = ReadAttr(0, AValue, ALength);
  }
  // Logged before any check, so a write that is refused below still appears in the log.
  LogAttr(d, "desc", AField, v, true, ARecord);
  if (d->FKind == TDesc::IRD) return d->Error("HY016", "Cannot modify an implementation row descriptor");
  // Integer fields travel in the pointer argument itself; the cases below use n for those and
  // AValue for real addresses.
  const auto n = reinterpret_cast<SQLLEN>(AValue);
  switch (AField) {
    // Values below 1 are raised to 1, so the array has at least one row.
    case SQL_DESC_ARRAY_SIZE: d->FArraySize = static_cast<SQLULEN>(std::max<SQLLEN>(n, 1)); return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR: d->FArrayStatusPtr = static_cast<SQLUSMALLINT*>(AValue); return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR: d->FBindOffsetPtr = static_cast<SQLLEN*>(AValue); return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE: d->FBindType = static_cast<SQLULEN>(n); return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR: d->FRowsProcessedPtr = static_cast<SQLULEN*>(AValue); return SQL_SUCCESS;
    // Shrinking drops the records above the new count together with their bindings: with three
    // records, a count of 1 keeps only the first. Growing adds default records, and a negative
    // count acts as 0.
    case SQL_DESC_COUNT: d->FRecs.resize(static_cast<size_t>(std::max<SQLLEN>(n, 0))); return SQL_SUCCESS;
    default: break;
  }
  // Records are numbered from 1. The header fields have returned by now, which is why they accept
  // any record number.
  if (ARecord < 1) return d->Error("07009", "Invalid descriptor index");
  TDescRec& rec = d->Rec(ARecord);
  switch (AField) {
    // Type and concise type are set together here and in the next case, so whichever the
    // application sets, both read back the same. SQLPutData looks at the concise type and
    // SQLDescribeParam at the type.
    case SQL_DESC_TYPE: rec.FType = rec.FConciseType = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_CONCISE_TYPE: rec.FConciseType = rec.FType = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: rec.FDateTimeSub = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: rec.FIntervalPrecision = static_cast<SQLINTEGER>(n); break;
    case SQL_DESC_OCTET_LENGTH: rec.FOctetLength = n; break;
    case SQL_DESC_DATA_PTR: rec.FDataPtr = AValue; break;
    case SQL_DESC_OCTET_LENGTH_PTR: rec.FOctetLengthPtr = static_cast<SQLLEN*>(AValue); break;
    case SQL_DESC_INDICATOR_PTR: rec.FIndicatorPtr = static_cast<SQLLEN*>(AValue); break;
    case SQL_DESC_LENGTH: rec.FLength = static_cast<SQLULEN>(n); break;
    case SQL_DESC_PRECISION: rec.FPrecision = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_SCALE: rec.FScale = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_PARAMETER_TYPE: rec.FParameterType = static_cast<SQLSMALLINT>(n); break;
    case SQL_DESC_NULLABLE: rec.FNullable = static_cast<SQLSMALLINT>(n); break;
    // Takes the text decoded above, since AValue is still the application's wide buffer.
    case SQL_DESC_NAME: rec.FName = v.FText; rec.FUnnamed = v.FText.empty(); break;
    case SQL_DESC_UNNAMED: rec.FUnnamed = n == SQL_UNNAMED; break;
    default: return d->Error("HY091", "Invalid descriptor field identifier " + std::to_string(AField));
  }
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC AHandle, SQLSMALLINT ARecord, SQLSMALLINT AField,
                                             SQLPOINTER AValue, SQLINTEGER ABytes, SQLINTEGER* ALength) {
  TDesc* d = Desc(AHandle, "SQLGetDescFieldW");
  if (d == nullptr) return AHandle ? SQL_ERROR : SQL_INVALID_HANDLE;
  // Refreshed on each read, because the statement may have been prepared or run again since the
  // last one.
  FillIRD(d);
  // The three helpers differ in the width they write, which has to match the variable the
  // application passes for that field: a wider write would run over its neighbours. A null AValue
  // writes nothing and still succeeds.
  auto small = [&](SQLSMALLINT AInt) {
    if (AValue) *static_cast<SQLSMALLINT*>(AValue) = AInt;
    return SQL_SUCCESS;
  };
  auto len = [&](SQLLEN AInt) {
    if (AValue) *static_cast<SQLLEN*>(AValue) = AInt;
    return SQL_SUCCESS;
  };
  auto ptr = [&](const void* APtr) {
    if (AValue) *static_cast<const void**>(AValue) = APtr;
    return SQL_SUCCESS;
  };
  switch (AField) {
    case SQL_DESC_ARRAY_SIZE: return len(static_cast<SQLLEN>(d->FArraySize));
    case SQL_DESC_ARRAY_STATUS_PTR: return ptr(d->FArrayStatusPtr);
    case SQL_DESC_BIND_OFFSET_PTR: return ptr(d->FBindOffsetPtr);
    case SQL_DESC_BIND_TYPE:
      // Held as SQLULEN but handed out as SQLINTEGER, a width none of the helpers writes.
      if (AValue) *static_cast<SQLINTEGER*>(AValue) = static_cast<SQLINTEGER>(d->FBindType);
      return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR: return ptr(d->FRowsProcessedPtr);
    case SQL_DESC_COUNT:
      // Application descriptors leave the answer to Count(); implementation descriptors report the
      // records they hold, so a result of two columns answers 2.
      return small(d->FKind == TDesc::ARD || d->FKind == TDesc::APD ? d->Count()
                                                                    : static_cast<SQLSMALLINT>(d->FRecs.size()));
    case SQL_DESC_ALLOC_TYPE: return small(d->FExplicit ? SQL_DESC_ALLOC_USER : SQL_DESC_ALLOC_AUTO);
    default: break;
  }
  // With two result columns, record 3 is an error, while a descriptor without records answers
  // SQL_NO_DATA. Application descriptors have no upper bound here and go on to Rec().
  if (ARecord < 1 || (Implementation(d) && static_cast<size_t>(ARecord) > d->FRecs.size()))
    return d->FRecs.empty() ? SQL_NO_DATA : d->Error("07009", "Invalid descriptor index");
  const TDescRec& rec = d->Rec(ARecord);
  switch (AField) {
    case SQL_DESC_TYPE: return small(rec.FType);
    case SQL_DESC_CONCISE_TYPE: return small(rec.FConciseType);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return small(rec.FDateTimeSub);
    case SQL_DESC_OCTET_LENGTH: return len(rec.FOctetLength);
    case SQL_DESC_DATA_PTR: return ptr(rec.FDataPtr);
    case SQL_DESC_OCTET_LENGTH_PTR: return ptr(rec.FOctetLengthPtr);
    case SQL_DESC_INDICATOR_PTR: return ptr(rec.FIndicatorPtr);
    case SQL_DESC_LENGTH: return len(static_cast<SQLLEN>(rec.FLength));
    case SQL_DESC_PRECISION: return small(rec.FPrecision);
    case SQL_DESC_SCALE: return small(rec.FScale);
    case SQL_DESC_PARAMETER_TYPE: return small(rec.FParameterType);
    case SQL_DESC_NULLABLE: return small(rec.FNullable);
    case SQL_DESC_UNNAMED: return small(rec.FUnnamed ? SQL_UNNAMED : SQL_NAMED);
    case SQL_DESC_NAME: {
      SQLLEN full = 0;
      const bool fits = OutWideBytes(rec.FName, AValue, ABytes, &full);
      // The length is in bytes and is stored whether or not the name fitted, so that a caller told
      // SQL_SUCCESS_WITH_INFO can size a larger buffer.
      if (ALength) *ALength = static_cast<SQLINTEGER>(full);
      return fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    }
    default: return d->Error("HY091", "Invalid descriptor field identifier " + std::to_string(AField));
  }
}

QX_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC AHandle, SQLSMALLINT ARecord, SQLWCHAR* AName, SQLSMALLINT AChars,
                                           SQLSMALLINT* ALength, SQLSMALLINT* AType, SQLSMALLINT* ASubType,
                                           SQLLEN* AOctets, SQLSMALLINT* APrecision, SQLSMALLINT* AScale,
                                           SQLSMALLINT* ANullable) {
  TDesc* d = Desc(AHandle, "SQLGetDescRecW");
  if (d == nullptr) return AHandle ? SQL_ERROR : SQL_INVALID_HANDLE;
  FillIRD(d);
  if (ARecord < 1) return d->Error("07009", "Invalid descriptor index");
  // Past the last record the answer is SQL_NO_DATA for every kind of descriptor, so a caller can
  // count up from 1 until it sees it. The check also keeps the direct index below within range.
  if (static_cast<size_t>(ARecord) > d->FRecs.size()) return SQL_NO_DATA;
  const TDescRec& rec = d->FRecs[ARecord - 1];
  OutWideChars(rec.FName, AName, AChars, ALength);
  if (AType) *AType = rec.FType;
  if (ASubType) *ASubType = rec.FDateTimeSub;
  if (AOctets) *AOctets = rec.FOctetLength;
  if (APrecision) *APrecision = rec.FPrecision;
  if (AScale) *AScale = rec.FScale;
  if (ANullable) *ANullable = rec.FNullable;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC AHandle, SQLSMALLINT ARecord, SQLSMALLINT AType,
                                          SQLSMALLINT ASubType, SQLLEN AOctets, SQLSMALLINT APrecision,
                                          SQLSMALLINT AScale, SQLPOINTER AData, SQLLEN* AOctetsPtr, SQLLEN* AInd) {
  TDesc* d = Desc(AHandle, "SQLSetDescRec");
  if (d == nullptr) return AHandle ? SQL_ERROR : SQL_INVALID_HANDLE;
  // Both refusals come before the logging, unlike in SQLSetDescFieldW, so a refused call adds no
  // field entries to the log.
  if (d->FKind == TDesc::IRD) return d->Error("HY016", "Cannot modify an implementation row descriptor");
  if (ARecord < 1) return d->Error("07009", "Invalid descriptor index");
  // The five integer values are logged as if each had been set by its own SQLSetDescFieldW call,
  // in this order. The three addresses are stored below but not logged.
  for (const auto& [field, value] : std::initializer_list<std::pair<int, SQLLEN>>{
           {SQL_DESC_TYPE, AType}, {SQL_DESC_DATETIME_INTERVAL_CODE, ASubType}, {SQL_DESC_OCTET_LENGTH, AOctets},
           {SQL_DESC_PRECISION, APrecision}, {SQL_DESC_SCALE, AScale}}) {
    TAttrValue v;
    v.FInt = static_cast<SQLULEN>(value);
    LogAttr(d, "desc", field, v, true, ARecord);
  }
  TDescRec& rec = d->Rec(ARecord);
  rec.FType = rec.FConciseType = AType;
  rec.FDateTimeSub = ASubType;
  rec.FOctetLength = AOctets;
  rec.FPrecision = APrecision;
  rec.FScale = AScale;
  rec.FDataPtr = AData;
  rec.FOctetLengthPtr = AOctetsPtr;
  rec.FIndicatorPtr = AInd;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC ASource, SQLHDESC ATarget) {
  TDesc* from = Desc(ASource, "SQLCopyDesc");
  // The target is only resolved; EnterCall runs once, on the source.
  auto* to = As<TDesc>(ATarget, SQL_HANDLE_DESC);
  if (from == nullptr || to == nullptr) return SQL_INVALID_HANDLE;
  if (to->FKind == TDesc::IRD) return to->Error("HY016", "Cannot modify an implementation row descriptor");
  // Must come before the records are copied, so that a source describing a result hands over its
  // current columns.
  FillIRD(from);
  // Header fields and records are copied, while the target keeps its own kind, statement and
  // allocation type. Addresses are copied as addresses, so both descriptors then refer to the same
  // application buffers.
  to->FArraySize = from->FArraySize;
  to->FArrayStatusPtr = from->FArrayStatusPtr;
  to->FBindOffsetPtr = from->FBindOffsetPtr;
  to->FBindType = from->FBindType;
  to->FRowsProcessedPtr = from->FRowsProcessedPtr;
  to->FRecs = from->FRecs;
  return SQL_SUCCESS;
}

QX_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT AStmt, SQLUSMALLINT AParam, SQLSMALLINT* AType, SQLULEN* ASize,
                                             SQLSMALLINT* ADigits, SQLSMALLINT* ANullable) {
  auto* s = As<TStmt>(AStmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(s, "SQLDescribeParam")) return SQL_ERROR;
  // The parameter count checked next belongs to the prepared text, so there is nothing to describe
  // without one.
  if (!s->FPrepared) return s->Error("HY010", "Function sequence error");
  if (AParam < 1 || AParam > s->FPrepParams) return s->Error("07009", "Invalid descriptor index");
  // The engine does not type its parameters: a bound one tells its own, others are texts.
  const bool bound = AParam <= s->FIPD.FRecs.size() && s->FIPD.FRecs[AParam - 1].FType != SQL_C_DEFAULT;
  const TDescRec* rec = bound ? &s->FIPD.FRecs[AParam - 1] : nullptr;
  // A parameter bound as SQL_INTEGER answers SQL_INTEGER; one with no binding answers SQL_VARCHAR
  // of size 255 and scale 0.
  if (AType) *AType = rec ? rec->FType : SQL_VARCHAR;
  if (ASize) *ASize = rec ? rec->FLength : 255;
  if (ADigits) *ADigits = rec ? rec->FScale : 0;
  if (ANullable) *ANullable = SQL_NULLABLE_UNKNOWN;
  return SQL_SUCCESS;
}

// Data at execution: SQLExecute answered SQL_NEED_DATA; each SQLParamData names the next
// parameter (by its bound data address) and the SQLPutData calls after it gather its value; the
// last SQLParamData runs the statement.
QX_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT AStmt, SQLPOINTER* AToken) {
  auto* s = As<TStmt>(AStmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(s, "SQLParamData")) return SQL_ERROR;
  {
    // SQLCancel from another thread may end the data-at-execution state: changed under its lock.
    std::lock_guard lock(s->FCancelLock);
    // The list is non-empty only while values are still being gathered, so an empty one means the
    // call came out of turn.
    if (s->FNeedData.empty()) return s->Error("HY010", "Function sequence error");
    // The first call only opens the first parameter; later ones close the current one and move on.
    // With two parameters and the index starting at 0, the calls see index 0, then 1, then 2, and
    // the last falls through to the execution.
    if (s->FPutStarted) ++s->FNeedIndex;
    s->FPutStarted = true;
    if (s->FNeedIndex < s->FNeedData.size()) {
      const auto [row, param] = s->FNeedData[s->FNeedIndex];
      s->FPutValues[{row, param}];  // a parameter given no data is empty
      const TDescRec& rec = s->FAPD->FRecs[param - 1];
      // Distance between rows: the octet length of one element when bound by column, the size of
      // the whole row structure otherwise. Bound by column with an octet length of 20, row 2 lies
      // 40 bytes after the bound address.
      const SQLLEN step = s->FAPD->FBindType == SQL_BIND_BY_COLUMN ? rec.FOctetLength
                                                                    : static_cast<SQLLEN>(s->FAPD->FBindType);
      if (AToken) *AToken = rec.FDataPtr ? static_cast<char*>(rec.FDataPtr) + static_cast<SQLLEN>(row) * step : nullptr;
      return SQL_NEED_DATA;
    }
    // The gathering state ends before the statement runs, so another SQLParamData or SQLPutData
    // gets a sequence error even if the execution fails.
    s->FNeedData.clear();
    s->FPutStarted = false;
  }
  // Runs with the lock released by the block above, so a SQLCancel that needs it does not wait for
  // the whole execution. The gathered values are still in FPutValues at this point and are dropped
  // only once the run has returned, whatever its result.
  const SQLRETURN rc = ExecuteText(s);
  std::lock_guard lock(s->FCancelLock);
  s->FPutValues.clear();
  return rc;
}

QX_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT AStmt, SQLPOINTER AData, SQLLEN ALength) {
  auto* s = As<TStmt>(AStmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (EnterCall(s, "SQLPutData")) return SQL_ERROR;
  std::lock_guard lock(s->FCancelLock);  // as in SQLParamData
  // A value is accepted only between two SQLParamData calls: the first must already have named a
  // parameter, and the index must still point at one.
  if (s->FNeedData.empty() || !s->FPutStarted || s->FNeedIndex >= s->FNeedData.size())
    return s->Error("HY010", "Function sequence error");
  const auto key = s->FNeedData[s->FNeedIndex];
  const SQLSMALLINT ctype = s->FAPD->FRecs[key.second - 1].FConciseType;
  // The clamp keeps a negative marker from turning into a huge unsigned size; the size for SQL_NTS
  // is worked out below.
  size_t bytes = static_cast<size_t>(std::max<SQLLEN>(ALength, 0));
  if (ALength == SQL_NTS) {
    if (ctype == SQL_C_WCHAR) {
      // Counts bytes two at a time up to a 16-bit zero, so "ab" gives 4. A plain strlen would stop
      // inside the first character, where one byte is already zero.
      bytes = 0;
      while (static_cast<const SQLWCHAR*>(AData)[bytes / 2] != 0) bytes += 2;
    } else {
      bytes = std::strlen(static_cast<const char*>(AData));
    }
  }
  // Chunks are joined as raw bytes in the order they arrive: wide texts of 12 and 11 characters
  // make one value of 46 bytes. Conversion is not done here, so a chunk need not end at a
  // meaningful place.
  s->FPutValues[key].append(static_cast<const char*>(AData), bytes);
  return SQL_SUCCESS;
}

}  // extern "C"

namespace QXStandin {

// The parameters given at execution, by row and number; empty when all values are bound.
std::vector<std::pair<SQLULEN, SQLUSMALLINT>> DataAtExecution(TStmt* AStmt) {
  std::vector<std::pair<SQLULEN, SQLUSMALLINT>> need;
  const TDesc& apd = *AStmt->FAPD;
  // Rows are the outer loop, and SQLParamData asks in this order: two rows with parameters 1 and 3
  // open give (0,1), (0,3), (1,1), (1,3). An array size of 0 counts as one row.
  for (SQLULEN row = 0; row < std::max<SQLULEN>(apd.FArraySize, 1); ++row)
    for (size_t p = 0; p < apd.FRecs.size(); ++p) {
      const TDescRec& rec = apd.FRecs[p];
      // The request for data at execution is made through the indicator, so a parameter without
      // one is bound in full.
      if (rec.FIndicatorPtr == nullptr) continue;
      // Bound by column, the indicators form an array of SQLLEN of their own; bound by row, they
      // sit inside the row structure. With 8-byte SQLLEN, row 2 is 16 bytes on, and with a 48-byte
      // structure 96 bytes on.
      const SQLLEN step = apd.FBindType == SQL_BIND_BY_COLUMN ? static_cast<SQLLEN>(sizeof(SQLLEN))
                                                              : static_cast<SQLLEN>(apd.FBindType);
      // Read through the pointer at each execution, so the application can move its bindings to
      // other memory without binding again. It counts bytes and is added once, whatever the row.
      const SQLLEN offset = apd.FBindOffsetPtr ? *apd.FBindOffsetPtr : 0;
      const SQLLEN ind =
          *reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(rec.FIndicatorPtr) + offset + static_cast<SQLLEN>(row) * step);
      // Two forms ask for data: SQL_DATA_AT_EXEC itself, and SQL_LEN_DATA_AT_EXEC(n), which is
      // -100 - n. A length of 0 gives -100 and 500 gives -600, both caught by the comparison,
      // while SQL_NULL_DATA (-1) and SQL_NTS (-3) are not.
      if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET)
        need.emplace_back(row, static_cast<SQLUSMALLINT>(p + 1));
    }
  return need;
}

// A statement attribute naming an application descriptor: the application's own, or back to
// the statement's implicit one for a null handle.
bool SetAppDesc(TStmt* AStmt, SQLINTEGER AAttr, const TAttrValue& AValue) {
  // False means the attribute is not one of these two and nothing was changed, so the caller still
  // has to handle it.
  if (AAttr != SQL_ATTR_APP_ROW_DESC && AAttr != SQL_ATTR_APP_PARAM_DESC) return false;
  auto* d = static_cast<TDesc*>(AsPtr(AValue));
  const bool row = AAttr == SQL_ATTR_APP_ROW_DESC;
  // Either implicit descriptor also leads back to the default for the side being set, so an
  // implicit descriptor never has its kind changed by the branch below.
  if (d == nullptr || d == &AStmt->FImpARD || d == &AStmt->FImpAPD) {
    (row ? AStmt->FARD : AStmt->FAPD) = row ? &AStmt->FImpARD : &AStmt->FImpAPD;
  } else {
    // An application's descriptor takes its kind from the role it is given, and the latest role
    // wins. The statement stores only the pointer, so later changes to the descriptor are seen by
    // the statement.
    d->FKind = row ? TDesc::ARD : TDesc::APD;
    (row ? AStmt->FARD : AStmt->FAPD) = d;
  }
  return true;
}

}  // namespace QXStandin
