// PostgreSQL statements with their parameters and result fields.
#include <algorithm>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

namespace {

using K = TQXCommandExceptionKind;

// The type whose parameters are announced to the server as untyped, in GetValueTypes and in the
// PREPARE text alike.
constexpr Oid CPgVarcharOid = 1043;

// Being noreturn, it lets a function with a result, such as AllocBuffer below, end in this call.
[[noreturn]] void InternalError(const char* AWhat) { QXAssertionFailed(AWhat, __FILE__, __LINE__); }

// Strings and blobs have no fixed size, so such values are handed out by reference instead of
// being copied to a sized buffer.
bool IsTextLike(TPgType* AType) {
  const TPgTypeAttrs attrs = AType->GetAttrs();
  return attrs.Contains(TPgTypeAttr::paString) || attrs.Contains(TPgTypeAttr::paBlob);
}

// The failure a SELECT of a void function gives in binary results; retried with text results.
bool IsVoidOutputFailure(const EPgNativeException& AError) {
  if (AError.GetErrorCount() == 0) return false;
  const TQXPgError* item = AError.GetPgErrors(0);
  // Both are compared because 42883 also stands for an ordinary call of an unknown function, which
  // must be reported and not executed again.
  return item->GetSQLState() == u"42883" && item->GetMessage() == u"no binary output function available for type void";
}

// A name in double quotes, its own quotes doubled: a cursor's name comes from the server's data (a
// refcursor value) and must stay one name in CLOSE and FETCH.
String Quoted(const String& AName) { return u"\"" + StringReplace(AName, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u"\""; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPgVariable, TPgVariables

TPgVariable::TPgVariable(TPgVariables* AOwner) : FOwner(AOwner), FStatement(AOwner->GetStatement()) {}

// Setting the same type again costs nothing and keeps what was derived from it. The stored OID is
// that of the type found.
void TPgVariable::SetTypeOid(uint32_t AOid) {
  if (FTypeRef && AOid == FTypeOid) return;
  FTypeRef = FStatement->GetConnection()->GetTypesManager()->GetTypes(AOid);
  FTypeOid = FTypeRef->GetId();
}

// Copies the settings of the connection and the statement into this variable's conversion state.
// It runs before each conversion because encoding and time zone can change between calls. It sets
// WireFormat from FFormat, so a field that reads a result has to override that afterwards.
void TPgVariable::BindContext() {
  TPgConnection* connection = FStatement->GetConnection();
  Encoder = connection->GetEncoder();
  IntegerDateTimes = connection->GetIntegerDateTimes();
  TimeZoneOffset = connection->GetTimeZoneOffset();
  LocalTimeZone = connection->GetLocalTimeZone();
  StrsTrim = FStatement->GetStrsTrim();
  StrsEmpty2Null = FStatement->GetStrsEmpty2Null();
  Encoding = FEncoding;
  WireFormat = FFormat;
  OwningObj = FStatement->GetOwningObj();
}

// A field's value is read in place from the result, so a conversion that wants a buffer here is a
// programming error; TPgParam overrides it.
void* TPgVariable::AllocBuffer(uint32_t) { InternalError("a field asked for a value buffer"); }

// Converts wire bytes back to a native value and formats that for the trace. BindContext must have
// run, and WireFormat must match the bytes.
String TPgVariable::DumpWireValue(const void* ApData, uint32_t ALen) {
  uint32_t len = 0;
  if (IsTextLike(FTypeRef)) {
    void* ref = nullptr;
    if (!Pg2QXData(FTypeRef, ApData, true, len, ref, ALen)) return u"NULL";
    return DumpQXValue(FTypeRef, ref, len);
  }
  // Scratch space for a fixed-size value: the larger of native size and wire length, plus 64
  // bytes. A native size of 8 and 4 wire bytes give 72. A negative size counts as 0.
  std::vector<uint8_t> value(std::max<size_t>(static_cast<size_t>(std::max(FTypeRef->GetQXSize(), 0)), ALen) + 64);
  void* dest = value.data();
  if (!Pg2QXData(FTypeRef, ApData, false, len, dest, ALen)) return u"NULL";
  return DumpQXValue(FTypeRef, value.data(), len);
}

TPgVariables::~TPgVariables() = default;

// Shrinking destroys variables from the end and keeps the rest; a negative count empties the list.
void TPgVariables::SetCount(int ACount) {
  if (ACount < GetCount()) FList.resize(static_cast<size_t>(std::max(ACount, 0)));
  while (GetCount() < ACount) Add();
}

TPgVariable* TPgVariables::Add() {
  FList.push_back(CreateVariable());
  // The index is the position in the list. For top-level fields it is also the column number
  // passed to the client.
  FList.back()->FIndex = GetCount() - 1;
  return FList.back().get();
}

// ---------------------------------------------------------------------------------------------
// TPgParam, TPgParams

TPgParam::~TPgParam() { FreeBuffer(); }

// The buffer was sized for the old type, so a change of type drops it together with the value in
// it.
void TPgParam::SetTypeOid(uint32_t AOid) {
  const TPgType* before = FTypeRef;
  TPgVariable::SetTypeOid(AOid);
  if (FTypeRef != before) FreeBuffer();
}

// Replaces the buffer without keeping its contents. Size 0 leaves both pointers null; GetValueRefs
// later gives such a value an address if it is not NULL.
void* TPgParam::AllocBuffer(uint32_t ASize) {
  FreeBuffer();
  if (ASize > 0) {
    FBuffer = new uint8_t[ASize];
    FDataSize = ASize;
  }
  FValueRef = FBuffer;
  return FBuffer;
}

void TPgParam::FreeBuffer() {
  // Compared before the buffer is deleted: a value passed by reference points at memory this
  // parameter does not own, and that pointer is kept.
  if (FValueRef == FBuffer) FValueRef = nullptr;
  delete[] FBuffer;
  FBuffer = nullptr;
  FDataSize = 0;
}

// Fits the buffer to type and size, and allocates only when the size in bytes changes, so repeated
// executions reuse it.
void TPgParam::CheckBuffer() {
  uint32_t size;
  if (FTypeRef->GetAttrs().Contains(TPgTypeAttr::paString)) {
    // A string without a size gets 4000 characters, hence 16001 bytes below; a size of 10 gives
    // 41.
    if (FSize == 0) FSize = 4000;
    // "ANSI" is UTF-8 here too: a character (the size counts characters) may take four bytes in
    // either mode; and a byte for the NUL that ends a value sent as text.
    size = FSize * 4 + 1;
  } else {
    // A type of variable length has a negative wire size and gets no buffer.
    size = static_cast<uint32_t>(std::max(FTypeRef->GetPGSize(), 0));
  }
  if (size != FDataSize || (size > 0 && !FBuffer)) AllocBuffer(size);
}

// Converts a native value to its wire form, ready for the next execution. With AByRef the
// conversion may leave dest pointing at the caller's data, which must then stay alive and
// unchanged until the statement has been sent.
void TPgParam::SetData(const void* ApData, uint32_t ALen, bool AByRef) {
  QX_ASSERT(FTypeRef);
  BindContext();
  CheckBuffer();
  void* dest = FBuffer;
  uint32_t destLen = FDataSize;
  // Binary is the starting choice; the conversion may change it, and the final value goes to the
  // server with this parameter.
  int format = 1;
  // The conversion returns false for NULL, and the parameter then gets length 0.
  FIsNull = !QX2PgData(FTypeRef, ApData, ALen, dest, destLen, format, AByRef);
  FValueRef = FIsNull ? FBuffer : dest;
  FValueSize = FIsNull ? 0 : destLen;
  FFormat = format;
}

// Decodes the bytes that will be sent, so the trace shows the converted value and not the caller's
// input.
String TPgParam::DumpValue() {
  if (FIsNull || !FTypeRef) return u"NULL";
  BindContext();
  return DumpWireValue(FValueRef, FValueSize);
}

// The arrays passed to the client are built from the parameters, so a new count makes them stale;
// the getters below fill them again on demand.
void TPgParams::SetCount(int ACount) {
  if (ACount == GetCount()) return;
  TPgVariables::SetCount(ACount);
  FValueTypes.clear();
  FValueRefs.clear();
  FValueLengths.clear();
  FValueFormats.clear();
}

std::unique_ptr<TPgVariable> TPgParams::CreateVariable() { return std::make_unique<TPgParam>(this); }

// Like the three getters after it, fills a member array and returns its address: the pointer stays
// good until the next call or a change of count. No parameters give null, which the client accepts
// with a count of 0.
const Oid* TPgParams::GetValueTypes() {
  if (GetCount() == 0) return nullptr;
  FValueTypes.resize(static_cast<size_t>(GetCount()));
  // A varchar parameter is left to the server to type, as an untyped literal (it comes as text).
  for (int i = 0; i < GetCount(); ++i) {
    const Oid type = GetItems(i)->GetTypeOid();
    // Type 0 asks the server to infer the type from the context of the parameter.
    FValueTypes[i] = type == CPgVarcharOid ? 0 : type;
  }
  return FValueTypes.data();
}

const char* const* TPgParams::GetValueRefs() {
  if (GetCount() == 0) return nullptr;
  FValueRefs.resize(static_cast<size_t>(GetCount()));
  for (int i = 0; i < GetCount(); ++i) {
    const TPgParam* param = GetItems(i);
    // The client takes a null value pointer for NULL: an empty value needs an address.
    const void* ref = param->GetIsNull() ? nullptr : param->GetValueRef() ? param->GetValueRef() : "";
    FValueRefs[i] = static_cast<const char*>(ref);
  }
  return FValueRefs.data();
}

const int* TPgParams::GetValueLengths() {
  if (GetCount() == 0) return nullptr;
  FValueLengths.resize(static_cast<size_t>(GetCount()));
  // The client uses lengths for binary values only. One sent as text ends at its NUL, for which
  // CheckBuffer reserves a byte.
  for (int i = 0; i < GetCount(); ++i) FValueLengths[i] = static_cast<int>(GetItems(i)->GetValueSize());
  return FValueLengths.data();
}

const int* TPgParams::GetValueFormats() {
  if (GetCount() == 0) return nullptr;
  FValueFormats.resize(static_cast<size_t>(GetCount()));
  for (int i = 0; i < GetCount(); ++i) FValueFormats[i] = GetItems(i)->GetFormat();
  return FValueFormats.data();
}

// ---------------------------------------------------------------------------------------------
// TPgField, TPgFields

TPgField::TPgField(TPgVariables* AOwner)
    : TPgVariable(AOwner), FFields(std::make_unique<TPgFields>(AOwner->GetStatement(), this)) {}

TPgField::~TPgField() = default;

std::unique_ptr<TPgVariable> TPgFields::CreateVariable() { return std::make_unique<TPgField>(this); }

// Drops the selected elements at every depth. Deselecting only clears pointers and reads no data,
// so it may run while the old row is going away.
void TPgFields::ResetArrayIndexes() {
  for (int i = 0; i < GetCount(); ++i) {
    TPgField* field = GetItems(i);
    if (field->FArrayIndex >= 0) field->SetArrayIndex(-1);
    if (field->FFields->GetCount() > 0) field->FFields->ResetArrayIndexes();
  }
}

// The cast holds because fields are created by TPgFields alone. The result is null for a top-level
// column, whose list was built without a parent.
TPgField* TPgField::GetParentField() const { return static_cast<TPgFields*>(FOwner)->GetParentField(); }

// Builds the tree of member fields for the type: an array's element is member 0, a composite has
// one member per attribute. The recursion goes down through nested types. An unchanged type
// returns early and keeps the tree.
void TPgField::SetTypeOid(uint32_t AOid) {
  if (FTypeRef && AOid == FTypeOid) return;
  TPgVariable::SetTypeOid(AOid);
  const auto& members = FTypeRef->GetMembers();
  FFields->SetCount(static_cast<int>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    TPgField* field = FFields->GetItems(static_cast<int>(i));
    const TPgMember* member = members[i].get();
    field->FName = member->GetName();
    field->FLen = member->GetLen();
    field->FPrec = member->GetPrec();
    field->FScale = member->GetScale();
    field->SetTypeOid(member->GetTypeOid());
  }
}

// Finds the wire bytes of this field without copying them. A column asks the result, an array
// element takes what SetArrayIndex stored, and an attribute first finds its parent's bytes by
// recursion. False means NULL or no value, with the outputs zeroed. The pointer lives as long as
// the result it points into.
bool TPgField::GetPgData(const uint8_t*& ApData, uint32_t& ALen) {
  ApData = nullptr;
  ALen = 0;
  TPgField* parent = GetParentField();
  if (!parent) {
    PGresult* result = FStatement->GetHandle();
    if (!result) return false;
    TPgLib* lib = FStatement->GetLib();
    // The result holds only part of the rows: with 100 rows before it, current row 120 is its row
    // 20. A row outside it, such as -1 before the first Fetch, has no value.
    const int64_t row = FStatement->GetCurrentRow() - FStatement->GetRowsetOffset();
    if (row < 0 || row >= lib->FPQntuples(result)) return false;
    const int r = static_cast<int>(row);
    if (lib->FPQgetisnull(result, r, FIndex)) return false;
    ApData = reinterpret_cast<const uint8_t*>(lib->FPQgetvalue(result, r, FIndex));
    ALen = static_cast<uint32_t>(lib->FPQgetlength(result, r, FIndex));
    return true;
  }
  auto* list = static_cast<TPgFields*>(FOwner);
  if (parent->FArrayIndex >= 0) {
    // A length of -1 marks a NULL element; 0 is an empty but present value.
    if (list->FPgDataLen < 0) return false;
    ApData = list->FPgData;
    ALen = static_cast<uint32_t>(list->FPgDataLen);
    return true;
  }
  // An attribute of a composite value; an array without a selected element has none.
  const uint8_t* value;
  uint32_t len;
  if (!parent->FTypeRef->GetAttrs().Contains(TPgTypeAttr::paRecord) || !parent->GetPgData(value, len)) return false;
  // The parent's call prepared the parent's own conversion state, so this field needs its own
  // before it parses the record.
  BindContext();
  return GetRecordAttr(value, len, FIndex, ApData, ALen);
}

void TPgField::BeginWireReads() {
  BindContext();
  // The whole result has one format, chosen at execution; it replaces the one BindContext took
  // from FFormat.
  WireFormat = FStatement->GetResultFormat();
}

// Reads the value in native form, by reference or into the memory at ApData. It returns false for
// NULL, and ApData and ALen keep their old values if no bytes were found. A reference can point
// into the result, so it must not be used after the next one replaces it.
bool TPgField::GetData(void*& ApData, uint32_t& ALen, bool AByRef) {
  const uint8_t* value;
  uint32_t len;
  if (!GetPgData(value, len)) return false;
  BindContext();
  // Has to follow BindContext, which would otherwise overwrite it with FFormat.
  WireFormat = FStatement->GetResultFormat();
  return Pg2QXData(FTypeRef, value, AByRef, ALen, ApData, len);
}

// The pointer is passed on as a local copy: the conversion fills the caller's memory, and the
// caller's own pointer does not change.
bool TPgField::GetData(void* ABuff, uint32_t& ALen) { return GetData(ABuff, ALen, false); }

bool TPgField::GetData(void* ABuff) {
  uint32_t len;
  return GetData(ABuff, len);
}

// NULL and an empty value both come back as an empty string; a caller who must tell them apart
// uses GetData.
String TPgField::GetAsString() {
  if (!IsTextLike(FTypeRef)) InternalError("the text of a field that is neither a string nor a blob");
  void* ref = nullptr;
  uint32_t len = 0;
  if (!GetData(ref, len, true)) return String();
  // In UTF-8 mode a text value has been converted to UTF-16 and len counts its units; in the other
  // cases len counts bytes.
  if (Encoder->GetEncoding() == TQXEncoding::ecUTF8 && PgIsTextValue(FTypeRef))
    return String(static_cast<const char16_t*>(ref), len);
  // 8-bit text, or the bytes of a binary value (bytea, inet) taken as such.
  return Utf8ToString(std::string_view(static_cast<const char*>(ref), len));
}

bool TPgField::GetArrayBounds(int& ALBound, int& AHBound, bool& AClosed) {
  // The preset bounds 0 and -1 make a loop from lower to upper run zero times when there is no
  // array to read.
  ALBound = 0;
  AHBound = -1;
  AClosed = false;
  const uint8_t* value;
  uint32_t len;
  if (!FTypeRef->GetAttrs().Contains(TPgTypeAttr::paArray) || !GetPgData(value, len)) return false;
  BindContext();
  TPgArrayInfo info;
  GetArrayInfo(FTypeRef, value, len, info);
  ALBound = info.LBound;
  AHBound = info.HBound;
  AClosed = info.Closed;
  return true;
}

// Selects one element, so that the member field reads it, or deselects with a negative index. The
// element's address is kept and not its contents, so a selection must not outlive the row; Fetch
// and Close reset it.
void TPgField::SetArrayIndex(int AIndex) {
  if (AIndex == FArrayIndex) return;
  if (AIndex < 0) {
    FArrayIndex = -1;
    FFields->FPgData = nullptr;
    FFields->FPgDataLen = -1;
    return;
  }
  const uint8_t* value;
  uint32_t len;
  // These are the bytes of the array itself, found through the parent and independent of the
  // element selected so far.
  const bool notNull = GetPgData(value, len);
  BindContext();
  if (!notNull) ArrayError(1504, {GetDumpLabel(), AIndex, -1, -1});
  TPgArrayInfo info;
  GetArrayInfo(FTypeRef, value, len, info);
  const uint8_t* element;
  uint32_t elementLen;
  const bool elementNotNull = GetArrayElement(FTypeRef, info, AIndex, element, elementLen);
  // Assigned only after the element has been looked up: if the index is refused by an exception,
  // the former selection stays.
  FArrayIndex = AIndex;
  // Tells Fetch that there is something to reset, which spares it the walk over the fields for
  // rows where no element was selected.
  FStatement->FElementsSelected = true;
  FFields->FPgData = element;
  // The length is kept in 64 bits so that -1 for NULL stays apart from every 32-bit length.
  FFields->FPgDataLen = elementNotNull ? int64_t{elementLen} : -1;
}

void TPgField::SetDefaults() {
  TPgTypesManager::GetDefaults(FTypeOid, FLen, FPrec, FScale);
  for (int i = 0; i < FFields->GetCount(); ++i) FFields->GetItems(i)->SetDefaults();
}

// Formats the value for the trace by recursion: an array as {1,NULL,3}, a composite as (1,abc). It
// returns NULL when there are no bytes.
String TPgField::DumpValue() {
  const uint8_t* value;
  uint32_t len;
  if (!GetPgData(value, len)) return u"NULL";
  const TPgTypeAttrs attrs = FTypeRef->GetAttrs();
  if (attrs.Contains(TPgTypeAttr::paArray)) {
    int lower, upper;
    bool closed;
    GetArrayBounds(lower, upper, closed);
    String text = u"{";
    for (int i = lower; i <= upper; ++i) {
      if (i > lower) text += u",";
      // The walk moves the array's own selection, and the reset after the loop leaves none, so
      // dumping an array discards an element selected before.
      SetArrayIndex(i);
      text += FFields->GetItems(0)->DumpValue();
    }
    SetArrayIndex(-1);
    return text + u"}";
  }
  if (attrs.Contains(TPgTypeAttr::paRecord)) {
    String text = u"(";
    for (int i = 0; i < FFields->GetCount(); ++i) {
      if (i > 0) text += u",";
      text += FFields->GetItems(i)->DumpValue();
    }
    return text + u")";
  }
  BindContext();
  WireFormat = FStatement->GetResultFormat();
  return DumpWireValue(value, len);
}

// ---------------------------------------------------------------------------------------------
// TPgStatement

TPgStatement::TPgStatement(TPgConnection* AConnection, TObject* AOwningObj)
    : TPgObject(AConnection->GetEnv(), AOwningObj),
      FConnection(AConnection),
      FParams(std::make_unique<TPgParams>(this)),
      FFields(std::make_unique<TPgFields>(this, nullptr)) {}

// Close and Unprepare may send commands, so the connection must still exist here.
TPgStatement::~TPgStatement() {
  try {
    Close();
    Unprepare();
  } catch (...) {  // a destructor cannot report it; the server drops both with the session
  }
  // Results are memory of the client library and are freed even when the commands above failed.
  ClearResult();
  ClearKeptFailure();
}

// Returns the statement to its unexecuted state but keeps the prepared names and the parameters.
// Callers free the current result themselves. The field descriptions go too, so DescribeFields has
// to follow the next execution.
void TPgStatement::Reset() {
  // A session cannot take a new command while results are unread, so the rest of a stream is read
  // first.
  if (FStreaming) DropStreamedRows();
  ClearKeptFailure();
  // -1 stands before the first row; Fetch increments it before it looks at a row.
  FCurrentRow = -1;
  FRowsSelected = 0;
  FRowsetOffset = 0;
  FRowsAffected = -1;
  FClosed = true;
  FEOF = true;
  FLastRowset = true;
  FResultFormat = 1;
  FFields->SetCount(0);
}

// Frees the result and the retired row together: values handed out from either end their life
// here.
void TPgStatement::ClearResult() {
  if (FRetiredRow) {
    GetLib()->FPQclear(FRetiredRow);
    FRetiredRow = nullptr;
  }
  if (!FHandle) return;
  GetLib()->FPQclear(FHandle);
  FHandle = nullptr;
}

void TPgStatement::ClearKeptFailure() {
  if (!FKeptFailure) return;
  GetLib()->FPQclear(FKeptFailure);
  FKeptFailure = nullptr;
}

void TPgStatement::Check(PGresult* AResult, int ATextOffset) { FConnection->CheckResult(AResult, FOwningObj, ATextOffset); }

// Picks the name a trace entry is filed under. A SELECT read through a cursor has all three names,
// and the first in this order wins.
void TPgStatement::GetStmtName(String& ALabel, String& AName) const {
  if (!FStmtName.empty()) {
    ALabel = u"stmtName";
    AName = FStmtName;
  } else if (!FRowsetStmtName.empty()) {
    ALabel = u"rowsetStmtName";
    AName = FRowsetStmtName;
  } else if (!FCursorName.empty()) {
    ALabel = u"crsName";
    AName = FCursorName;
  } else {
    ALabel = u"<direct>";
    AName.clear();
  }
}

// Prepares APrefix + ASQL under a new name and returns that name, which the caller must store so
// that Unprepare can release it. The two texts come separately so that error positions can be
// given relative to ASQL.
String TPgStatement::InternalPrepare(const String& APrefix, const String& ASQL, bool AWithParams) {
  const String name = FConnection->GenerateName();
  const String text = APrefix + ASQL;
  TPgLib* lib = GetLib();
  PGconn* conn = FConnection->GetHandle();
  const int count = AWithParams ? FParams->GetCount() : 0;
  if (lib->FPQprepare) {
    TQXEncoder* encoder = FConnection->GetEncoder();
    if (FEnv->GetTracing())
      FEnv->Trace(u"PQprepare",
                  {u"ppgconn", static_cast<const void*>(conn), u"stmtname", name, u"sql", text, u"nParams", count});
    TPgResultHolder result(lib, lib->FPQprepare(conn, encoder->Encode(name).c_str(), encoder->Encode(text).c_str(),
                                                count, count ? FParams->GetValueTypes() : nullptr));
    // With the prefix DECLARE "5STM" CURSOR FOR and its final space, 26 characters, an error the
    // server puts at 30 is reported at 4.
    Check(result.Get(), static_cast<int>(APrefix.size()));
    return name;
  }
  // PREPARE "name" (type, ...) AS sql: without parameter types the server infers them.
  String sql = u"PREPARE " + Quoted(name);
  if (count > 0) {
    sql += u" (";
    for (int i = 0; i < count; ++i) {
      TPgType* type = FParams->GetItems(i)->GetTypeRef();
      if (i > 0) sql += u", ";
      sql += type && type->GetId() != CPgVarcharOid ? type->DumpType() : String(u"unknown");
    }
    sql += u")";
  }
  sql += u" AS " + APrefix;
  // Measured before ASQL is added, so it covers the PREPARE clause as well as the prefix.
  const int offset = static_cast<int>(sql.size());
  sql += ASQL;
  if (FEnv->GetTracing())
    FEnv->Trace(u"PREPARE", {u"ppgconn", static_cast<const void*>(conn), u"stmtname", name, u"sql", sql});
  FConnection->ExecuteQuery(sql, sql, offset);
  return name;
}

void TPgStatement::PrepareSQL(const String& ASQL) {
  Reset();
  try {
    // Only the first characters are compared, so a query that starts with a blank or a comment is
    // prepared as a plain statement and its rows are not read in sets.
    const bool selectLike = SameText(StringView(ASQL).substr(0, 6), u"SELECT") ||
                            SameText(StringView(ASQL).substr(0, 4), u"WITH");
    // The SQL command PREPARE does not accept DECLARE CURSOR, so row sets need the client's own
    // prepare function.
    if (selectLike && FRowsetSize > 0 && GetLib()->FPQprepare) {
      // FStmtName will open the cursor and FRowsetStmtName will read one set from it at each call.
      // Both texts contain the cursor's name, so it is made first.
      FCursorName = FConnection->GenerateName();
      FStmtName = InternalPrepare(
          u"DECLARE " + Quoted(FCursorName) + u" CURSOR" + (FWithHold ? u" WITH HOLD " : u" ") + u"FOR ", ASQL, true);
      FRowsetStmtName = InternalPrepare(
          String(), Format(u"FETCH FORWARD %d FROM %s", {FRowsetSize, Quoted(FCursorName)}), false);
    } else {
      FStmtName = InternalPrepare(String(), ASQL, true);
    }
  } catch (...) {
    // If the second prepare fails, the first is already on the server and is released here.
    Unprepare();
    throw;
  }
}

// Reads a cursor that already exists on the server. With a row set size only FRowsetStmtName is
// filled, and InternalExecute goes straight to the first set; otherwise one FETCH ALL serves as
// the statement.
void TPgStatement::PrepareCursor(const String& ACursorName) {
  Reset();
  FCursorName = ACursorName;
  try {
    if (FRowsetSize <= 0)
      FStmtName = InternalPrepare(String(), u"FETCH ALL FROM " + Quoted(FCursorName), false);
    else
      FRowsetStmtName =
          InternalPrepare(String(), Format(u"FETCH FORWARD %d FROM %s", {FRowsetSize, Quoted(FCursorName)}), false);
  } catch (...) {
    Unprepare();
    throw;
  }
}

// Runs the prepared statement, or the DECLARE of a cursor, and then reads the first row set if
// there is one. Without FStmtName there is nothing to run first, as with an existing cursor.
void TPgStatement::InternalExecute(int AResultFormat) {
  Reset();
  FConnection->ClearNotices();
  DumpInVars();
  if (!FStmtName.empty()) {
    ClearResult();
    FResultFormat = AResultFormat;
    TPgLib* lib = GetLib();
    PGconn* conn = FConnection->GetHandle();
    const int count = FParams->GetCount();
    if (FEnv->GetTracing())
      FEnv->Trace(u"PQexecPrepared", {u"ppgconn", static_cast<const void*>(conn), u"stmtname", FStmtName,
                                      u"nParams", count, u"resultFormat", AResultFormat});
    FHandle = lib->FPQexecPrepared(conn, FConnection->GetEncoder()->Encode(FStmtName).c_str(), count,
                                   FParams->GetValueRefs(), FParams->GetValueLengths(), FParams->GetValueFormats(),
                                   AResultFormat);
    CheckExecuted();
  }
  // Set only after success: a failed execution leaves the statement closed and at its end, so
  // Fetch returns false and Close sends no CLOSE for a cursor that was not opened.
  FEOF = false;
  FClosed = false;
  FLastRowset = false;
  GetNextRowset();
}

// Reads the command's information on both paths, so that counts and trace describe a failed result
// too, and then lets the error go on.
void TPgStatement::CheckExecuted() {
  try {
    Check(FHandle);
  } catch (...) {
    GetResultInfo();
    throw;
  }
  GetResultInfo();
}

// Starts an execution without waiting; FinishExecute collects it. Returns false when that is
// impossible, with nothing sent: the client lacks the call, nothing is prepared, or row sets would
// need a second command.
bool TPgStatement::SendExecute() {
  if (!GetLib()->FPQsendQueryPrepared || FStmtName.empty() || !FRowsetStmtName.empty()) return false;
  SendPrepared(false);
  return true;
}

// Sends the prepared statement and returns before any result has arrived. The session then stays
// busy until its results are read to the end.
void TPgStatement::SendPrepared(bool ASingleRow) {
  TPgLib* lib = GetLib();
  Reset();
  FConnection->ClearNotices();
  DumpInVars();
  ClearResult();
  FResultFormat = 1;
  PGconn* conn = FConnection->GetHandle();
  const int count = FParams->GetCount();
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQsendQueryPrepared", {u"ppgconn", static_cast<const void*>(conn), u"stmtname", FStmtName,
                                         u"nParams", count, u"resultFormat", FResultFormat, u"singleRow", ASingleRow});
  // A refused send leaves the reason in the connection's message, which a missing result reads.
  if (!lib->FPQsendQueryPrepared(conn, FConnection->GetEncoder()->Encode(FStmtName).c_str(), count,
                                 FParams->GetValueRefs(), FParams->GetValueLengths(), FParams->GetValueFormats(),
                                 FResultFormat))
    Check(nullptr);
  // Refused only when nothing was sent: the results then come whole, which the stream's reads
  // take too.
  if (ASingleRow) lib->FPQsetSingleRowMode(conn);
}

// Accepts a single streamed row, which CheckResult does not. A missing result counts as failed, as
// its status is a fatal error.
bool TPgStatement::Failed(PGresult* AResult) const {
  const ExecStatusType status = GetLib()->FPQresultStatus(AResult);
  return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE;
}

// Takes ownership of AFirst, which may be null, and returns one result for the caller to free, or
// null if there was none. Of success, error A and error B it keeps A; of two successes, the first.
PGresult* TPgStatement::ReadRemainingResults(PGconn* AConn, PGresult* AFirst) {
  TPgLib* lib = GetLib();
  // Every result of the statement is read, so that the session is free again; the first
  // failure is the one kept.
  PGresult* last = AFirst;
  while (PGresult* result = lib->FPQgetResult(AConn)) {
    if (!last || (Failed(result) && !Failed(last))) {
      if (last) lib->FPQclear(last);
      last = result;
    } else {
      lib->FPQclear(result);
    }
  }
  return last;
}

// Second half of SendExecute: waits for the results and leaves the same state as InternalExecute.
// No row set is read, because SendExecute refuses statements that have them.
void TPgStatement::FinishExecute() {
  PGconn* conn = FConnection->GetHandle();
  ClearResult();
  FHandle = ReadRemainingResults(conn, nullptr);
  CheckExecuted();
  FEOF = false;
  FClosed = false;
  FLastRowset = false;
}

void TPgStatement::Execute(bool AStreamRows) {
  try {
    if (AStreamRows && CanStreamRows())
      ExecuteStreamed();
    else
      InternalExecute(1);
  } catch (const EPgNativeException& e) {
    if (!IsVoidOutputFailure(e)) throw;
    InternalExecute(0);
  }
}

// Runs SQL without preparing it, in one call with the parameters. The state is set as in
// InternalExecute.
void TPgStatement::InternalExecuteDirect(const String& ASQL, int AResultFormat) {
  Reset();
  FConnection->ClearNotices();
  ClearResult();
  FResultFormat = AResultFormat;
  DumpInVars();
  TPgLib* lib = GetLib();
  PGconn* conn = FConnection->GetHandle();
  const int count = FParams->GetCount();
  const RawByteString sql = FConnection->GetEncoder()->Encode(ASQL);
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQexecParams", {u"ppgconn", static_cast<const void*>(conn), u"sql", ASQL, u"nParams", count,
                                  u"resultFormat", AResultFormat});
  if (lib->FPQexecParams) {
    FHandle = lib->FPQexecParams(conn, sql.c_str(), count, FParams->GetValueTypes(), FParams->GetValueRefs(),
                                 FParams->GetValueLengths(), FParams->GetValueFormats(), AResultFormat);
  } else if (count == 0) {
    // A client without parameterised execution: plain execution, whose results are text.
    FResultFormat = 0;
    FHandle = lib->FPQexec(conn, sql.c_str());
  } else {
    // Plain execution has no way to carry parameters, so this is refused and not sent with the
    // values missing.
    QXException(FOwningObj, PgLayers(), 303);
    return;
  }
  CheckExecuted();
  FEOF = false;
  FClosed = false;
  FLastRowset = false;
  GetNextRowset();
}

void TPgStatement::ExecuteDirect(const String& ASQL) {
  try {
    InternalExecuteDirect(ASQL, 1);
  } catch (const EPgNativeException& e) {
    if (!IsVoidOutputFailure(e)) throw;
    InternalExecuteDirect(ASQL, 0);
  }
}

bool TPgStatement::CanStreamRows() const {
  const TPgLib* lib = GetLib();
  // The copy functions are not used while rows simply stream, but KeepStreamedRows needs them once
  // the session is wanted for something else. A client without them therefore does not stream at
  // all.
  return lib->FPQsendQueryPrepared && lib->FPQsetSingleRowMode && lib->FPQcopyResult && lib->FPQsetvalue &&
         !FStmtName.empty() && FRowsetStmtName.empty() && !FConnection->GetShared();
}

void TPgStatement::ExecuteStreamed() {
  SendPrepared(true);
  // Marked only after the send succeeded, and before the first read, since that read may already
  // end the stream. The connection is told as well, so that it can have the remaining rows kept.
  FStreaming = true;
  FConnection->SetStreaming(this);
  // The first row or the end: a statement that fails at once fails here, as a whole result does.
  NextStreamedRow();
  FEOF = false;
  FClosed = false;
  FLastRowset = false;
}

// Replaces the current result by the next row, or ends the stream and returns false. Each result
// of a stream holds one row, so tuple 0 is the current row.
bool TPgStatement::NextStreamedRow() {
  TPgLib* lib = GetLib();
  PGresult* result = lib->FPQgetResult(FConnection->PeekHandle());
  if (result && lib->FPQresultStatus(result) == PGRES_SINGLE_TUPLE) {
    ClearResult();
    FHandle = result;
    // For the third row the offset becomes 2 and the count 3, so current row 2 maps to tuple 0.
    FRowsetOffset = FRowsSelected++;
    return true;
  }
  PGresult* last = EndStream(result);
  // Saved because GetResultInfo overwrites FRowsSelected with the row count of the final result.
  const int64_t rows = FRowsSelected;
  ClearResult();
  FHandle = last;
  FRowsetOffset = rows;
  try {
    Check(FHandle);
  } catch (...) {
    GetResultInfo();
    // Rows delivered before the failure still count, and the statement is put at its end so that
    // Fetch does not read on.
    FRowsSelected = rows;
    FLastRowset = true;
    FEOF = true;
    throw;
  }
  // The final result holds no rows, or all of them where the client sent them whole.
  GetResultInfo();
  // After three streamed rows the final result adds 0, and Fetch sees the end at 3. If the client
  // sent 500 rows whole, rows is 0 and the count becomes 500 with offset 0.
  FRowsSelected += rows;
  return false;
}

// Reads the session free and only then unregisters the stream on both sides. The caller owns the
// result returned, which may be a failure.
PGresult* TPgStatement::EndStream(PGresult* AFirst) {
  PGresult* last = ReadRemainingResults(FConnection->PeekHandle(), AFirst);
  FStreaming = false;
  FConnection->SetStreaming(nullptr);
  return last;
}

// Gathers the rest of the stream into one result, so that the session can be used for other
// commands while Fetch goes on from memory.
void TPgStatement::KeepStreamedRows() {
  TPgLib* lib = GetLib();
  PGconn* conn = FConnection->PeekHandle();
  if (FEnv->GetTracing()) {
    String label, name;
    GetStmtName(label, name);
    FEnv->Trace(u"KeepRows", {u"ppgresult", static_cast<const void*>(FHandle), label, name});
  }
  // The current result's row (the current one, or the next Fetch's) is the first one kept.
  PGresult* kept = lib->FPQcopyResult(FHandle, PG_COPYRES_ATTRS | PG_COPYRES_TUPLES);
  const int fields = lib->FPQnfields(FHandle);
  // Turns false when a copy fails for lack of memory. The loop still reads every row then, because
  // the session has to be drained in any case.
  bool whole = kept != nullptr;
  int tuple = whole ? lib->FPQntuples(kept) : 0;
  PGresult* result;
  while ((result = lib->FPQgetResult(conn)) && lib->FPQresultStatus(result) == PGRES_SINGLE_TUPLE) {
    for (int i = 0; i < fields && whole; ++i) {
      const bool null = lib->FPQgetisnull(result, 0, i) != 0;
      whole = lib->FPQsetvalue(kept, tuple, i, null ? nullptr : lib->FPQgetvalue(result, 0, i),
                               null ? -1 : lib->FPQgetlength(result, 0, i)) != 0;
    }
    // Writing to the tuple just past the last one makes the client append a row, so the index
    // grows by one for each row read.
    ++tuple;
    lib->FPQclear(result);
  }
  PGresult* last = EndStream(result);
  // The stream has already ended here, so the rows not copied are lost, and that is reported as an
  // exception. FHandle still holds the current row.
  if (!whole) {
    if (kept) lib->FPQclear(kept);
    lib->FPQclear(last);
    throw std::bad_alloc();
  }
  // Values of the current row handed out by reference stay where they are until the next result.
  if (FRetiredRow) lib->FPQclear(FRetiredRow);
  FRetiredRow = FHandle;
  FHandle = kept;
  // With the current row at offset 4 and three more read, tuple is 4 and the count 8. The offset
  // stays, so rows 4 to 7 map to tuples 0 to 3.
  FRowsSelected = FRowsetOffset + tuple;
  if (Failed(last)) {
    // Not raised yet: the rows received before it can still be fetched, and Fetch raises it after
    // the last of them.
    FKeptFailure = last;
  } else {
    // GetResultInfo would replace the row count just computed by that of the empty final result.
    ReadCommandInfo(last);
    lib->FPQclear(last);
  }
}

// Discards the remaining rows and a failure among them; Reset uses it when a new execution
// replaces the old one.
void TPgStatement::DropStreamedRows() { GetLib()->FPQclear(EndStream(nullptr)); }

// Sets the row count to that of the current result alone, so code that counts over several results
// corrects it afterwards.
void TPgStatement::GetResultInfo() {
  if (!FHandle) return;
  ReadCommandInfo(FHandle);
  TPgLib* lib = GetLib();
  FRowsSelected = lib->FPQntuples(FHandle);
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQntuples", {u"ppgresult", static_cast<const void*>(FHandle), u"rowsselected", FRowsSelected});
}

void TPgStatement::ReadCommandInfo(PGresult* AResult) {
  TPgLib* lib = GetLib();
  TQXEncoder* encoder = FConnection->GetEncoder();
  const String status = encoder->Decode(std::string_view(lib->FPQcmdStatus(AResult)));
  // The first word of the command tag: "INSERT 0 5" gives INSERT, and a tag without a space is
  // taken whole.
  FSQLStmtType = status.substr(0, status.find(u' '));
  // The client gives an empty text for commands that affect no rows, which becomes 0.
  FRowsAffected = StrToInt64Def(encoder->Decode(std::string_view(lib->FPQcmdTuples(AResult))), 0);
  FLastInsertOid = lib->FPQoidValue(AResult);
  FConnection->SetLastInsertOid(FLastInsertOid);
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQcmdStatus", {u"ppgresult", static_cast<const void*>(AResult), u"stmttype", FSQLStmtType,
                                 u"rowsaffected", FRowsAffected, u"oid", static_cast<int64_t>(FLastInsertOid)});
}

// Reads the next set from the cursor in place of the current one; without row sets it does
// nothing, so callers need not ask.
void TPgStatement::GetNextRowset() {
  if (FRowsetStmtName.empty()) return;
  TPgLib* lib = GetLib();
  PGconn* conn = FConnection->GetHandle();
  ClearResult();
  // Row sets always come binary.
  FResultFormat = 1;
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQexecPrepared", {u"ppgconn", static_cast<const void*>(conn), u"stmtname", FRowsetStmtName,
                                    u"nParams", 0, u"resultFormat", 1});
  FHandle = lib->FPQexecPrepared(conn, FConnection->GetEncoder()->Encode(FRowsetStmtName).c_str(), 0, nullptr, nullptr,
                                 nullptr, 1);
  try {
    Check(FHandle);
  } catch (...) {
    // After a failed read the statement counts as finished, so a further Fetch returns false
    // instead of asking again.
    FLastRowset = true;
    FEOF = true;
    throw;
  }
  // Taken before the new rows are added: with sets of 50, a second set of 20 has offset 50 and
  // brings the count to 70.
  FRowsetOffset = FRowsSelected;
  const int rows = lib->FPQntuples(FHandle);
  FRowsSelected += rows;
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQntuples", {u"ppgresult", static_cast<const void*>(FHandle), u"rowsselected", FRowsSelected});
  // A short set is the last one. When the total is an exact multiple of the size, one more read
  // returns 0 rows and ends it.
  FLastRowset = rows < FRowsetSize;
}

// Index of the current row within the result held now, or -1 before the first row, at the end or
// without a result.
int TPgStatement::GetTuple() const {
  if (!FHandle || FEOF) return -1;
  const int64_t row = FCurrentRow - FRowsetOffset;
  return row >= 0 && row < GetLib()->FPQntuples(FHandle) ? static_cast<int>(row) : -1;
}

// Moves to the next row and gets more rows when those held are used up. At the end it closes the
// statement itself, which also frees the result and closes the cursor.
bool TPgStatement::Fetch() {
  if (FEOF) return false;
  if (FEnv->GetTracing()) {
    String label, name;
    GetStmtName(label, name);
    FEnv->Trace(u"FETCH", {u"ppgresult", static_cast<const void*>(FHandle), label, name});
  }
  ++FCurrentRow;
  // An element selected in the last row points into that row's value.
  if (FElementsSelected) {
    FFields->ResetArrayIndexes();
    FElementsSelected = false;
  }
  // The row wanted is just past those held, so the source is chosen: the stream, a failure kept
  // from one, or the next set. If none adds a row, the count is unchanged and the next line finds
  // the end.
  if (FCurrentRow == FRowsSelected) {
    if (FStreaming)
      NextStreamedRow();
    else if (FKeptFailure)
      RaiseKeptFailure();
    else if (FRowsSelected > 0 && !FLastRowset)
      GetNextRowset();
  }
  FEOF = FCurrentRow >= FRowsSelected;
  if (FEOF) {
    FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"EOF", {});
    Close();
  } else {
    DumpOutVars();
  }
  return !FEOF;
}

// Runs a CLOSE or DEALLOCATE when the session can take it.
void TPgStatement::CleanupQuery(const String& ASQL) {
  const int status = FConnection->GetTransactionStatus();
  // In a failed transaction the server refuses the command, and on a broken connection there is
  // nobody to send it to; both are passed over.
  if (status == PQTRANS_INERROR || status == PQTRANS_UNKNOWN) return;
  try {
    FConnection->ExecuteQuery(ASQL);
  } catch (const EPgNativeException& e) {
    // With the server gone, the cursor or statement has gone too, so that error is dropped; others
    // are passed on.
    if (e.GetErrorCount() == 0 || e.GetErrors(0)->GetKind() != K::ekServerGone) throw;
  }
}

// The failure becomes the current result, so ClearResult will free it. The end state is set before
// Check, which raises.
void TPgStatement::RaiseKeptFailure() {
  ClearResult();
  FHandle = FKeptFailure;
  FKeptFailure = nullptr;
  FLastRowset = true;
  FEOF = true;
  Check(FHandle);
}

void TPgStatement::Close() {
  // Rows not fetched are read and dropped; the statement's failure among them is raised at the
  // end, as the whole result's would have been at its execution.
  PGresult* failure = FKeptFailure;
  // Taken out of the field first, so that the failure is raised once even if Close runs again.
  FKeptFailure = nullptr;
  if (FStreaming) {
    PGresult* last = EndStream(nullptr);
    if (!failure && Failed(last))
      failure = last;
    else
      GetLib()->FPQclear(last);
  }
  // Frees the failure however this method is left, also when the CLOSE below raises.
  TPgResultHolder failed(GetLib(), failure);
  // Makes a second call harmless: Fetch closes at the end of the rows, and the owner or the
  // destructor may close again.
  if (!FClosed) {
    if (FEnv->GetTracing()) {
      String label, name;
      GetStmtName(label, name);
      FEnv->Trace(u"PQclear", {u"ppgresult", static_cast<const void*>(FHandle), label, name});
    }
    FFields->ResetArrayIndexes();
    ClearResult();
    FClosed = true;
    FEOF = true;
    FLastRowset = true;
    // The flags are already set, so a CLOSE that fails is not repeated. The name is kept, because
    // executing again declares the same cursor.
    if (!FCursorName.empty()) CleanupQuery(u"CLOSE " + Quoted(FCursorName));
  }
  // Raised last, when the result and the cursor have been dealt with.
  if (failure) Check(failure);
}

// Releases both prepared statements on the server. The cursor's name is simply forgotten, so Close
// has to come first, or its CLOSE is not sent.
void TPgStatement::Unprepare() {
  FCursorName.clear();
  for (String* stmtName : {&FStmtName, &FRowsetStmtName}) {
    if (stmtName->empty()) continue;
    const String name = *stmtName;
    // Cleared before the command, so that a failing DEALLOCATE leaves no name to be released
    // twice.
    stmtName->clear();
    if (FEnv->GetTracing())
      FEnv->Trace(u"DEALLOCATE", {u"ppgconn", static_cast<const void*>(FConnection->GetHandle()), u"stmtname", name});
    CleanupQuery(u"DEALLOCATE " + Quoted(name));
  }
}

// Builds the fields from the current result, so it has to follow an execution; without a result
// the list becomes empty.
void TPgStatement::DescribeFields() {
  TPgLib* lib = GetLib();
  const int count = FHandle ? lib->FPQnfields(FHandle) : 0;
  if (FEnv->GetTracing()) {
    String label, name;
    GetStmtName(label, name);
    FEnv->Trace(u"DescribeFields",
                {u"ppgconn", static_cast<const void*>(FConnection->PeekHandle()), label, name, u"nFields", count});
  }
  FFields->SetCount(count);
  TQXEncoder* encoder = FConnection->GetEncoder();
  for (int i = 0; i < count; ++i) {
    TPgField* field = FFields->GetItems(i);
    field->FName = encoder->Decode(std::string_view(lib->FPQfname(FHandle, i)));
    // Creates the member fields as well, so SetDefaults below can reach them.
    field->SetTypeOid(lib->FPQftype(FHandle, i));
    field->FTableOid = lib->FPQftable(FHandle, i);
    field->FTableCol = lib->FPQftablecol(FHandle, i);
    // The defaults come first because the column's modifier, decoded next, is to override them.
    field->SetDefaults();
    const TPgTypeAttrs attrs = field->FTypeRef->GetAttrs();
    if (!attrs.Contains(TPgTypeAttr::paArray) && !attrs.Contains(TPgTypeAttr::paRecord))
      TPgTypesManager::DecodeModifier(field->FTypeOid, lib->FPQfmod(FHandle, i), field->FLen, field->FPrec,
                                      field->FScale);
  }
}

// Called before the statement is sent, so the values appear in the trace even if the execution
// fails.
void TPgStatement::DumpInVars() {
  if (!FEnv->GetTracing() || FParams->GetCount() == 0) return;
  FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esStart, u"Sent", {});
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TPgParam* param = FParams->GetItems(i);
    const String type = param->GetTypeRef() ? param->GetTypeRef()->DumpType() : String(u"unknown");
    FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esProgress, u"Var",
                {u"N", i, u"Name", param->GetDumpLabel(), u"@Type", type, u"Size", static_cast<int64_t>(param->GetSize()),
                 u"@Data(0)", param->DumpValue()});
  }
  FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esEnd, u"Sent", {});
}

// Dumps the row just fetched. Without DescribeFields the list is empty and nothing is written.
void TPgStatement::DumpOutVars() {
  if (!FEnv->GetTracing() || FFields->GetCount() == 0) return;
  FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esStart, u"Fetched", {});
  for (int i = 0; i < FFields->GetCount(); ++i) {
    TPgField* field = FFields->GetItems(i);
    FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"Field",
                {u"N", i, u"Name", field->GetDumpLabel(), u"@Type", field->GetTypeRef()->DumpType(), u"Prec",
                 field->GetPrec(), u"Scale", field->GetScale(), u"Size", field->GetLen(), u"@Data",
                 field->DumpValue()});
  }
  FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esEnd, u"Fetched", {});
}

}  // namespace Quonix
