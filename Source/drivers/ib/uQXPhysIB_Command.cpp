// The InterBase/Firebird command: prepare (or immediate execution), the SQL type mapping, column
// and parameter descriptions in marker order with retyping, values both ways (a blob per value),
// execution of one row and of rows one by one, the cursor's open, fetch and close.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysIB.h"

namespace Quonix {

namespace {

// A blob identifier as the client wrote it into a variable's data, which need not be aligned for
// the identifier's type.
ISC_QUAD BlobIDAt(const void* AData) {
  ISC_QUAD id;
  std::memcpy(&id, AData, sizeof id);
  return id;
}

using T = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;

// The SQL types the command tells apart (the null flag removed).
enum : int {
  // The codes are even because the lowest bit of a descriptor's type says that the value may be
  // null: 448 | 1 = 449 is a nullable CSqlVarying. Code that writes a type back therefore sets |
  // 1, while comparisons use the type without the bit.
  CSqlVarying = 448, CSqlText = 452, CSqlDouble = 480, CSqlFloat = 482, CSqlLong = 496, CSqlShort = 500,
  CSqlTimestamp = 510, CSqlBlob = 520, CSqlDFloat = 530, CSqlArray = 540, CSqlQuad = 550, CSqlTime = 560,
  CSqlDate = 570, CSqlInt64 = 580, CSqlBooleanIB = 590, CSqlBooleanFB = 32764, CSqlNull = 32766
};
// For CSqlText and CSqlVarying the subtype is a character set, for CSqlBlob a kind of content, so
// the equal values of these two constants mean different things and depend on the SQL type beside
// them.
constexpr int CSubTypeOctets = 1;
constexpr int CSubTypeText = 1;
// Statement types of the server's statement information.
constexpr int CStmtSelectForUpdate = 12;
constexpr int CStmtExecProcedure = 8;
// Firebird 2.0: the first client that counts the rows of a DML statement that reports as a
// procedure (one with RETURNING).
constexpr int64_t CFirebird20 = 200000000;
// Firebird 3.0: identity columns.
constexpr int64_t CFirebird30 = 300000000;
// InterBase 7.5: the first server whose metadata queries compute their columns themselves.
constexpr int64_t CInterBase75 = 705000000;
// The argument directions of the procedure-argument rows.
constexpr int CArgInput = 1, CArgOutput = 2;

// A range test: it holds only as long as the string types stand together between dtAnsiString and
// dtByteString in the enumeration. A type inserted between them becomes a string type here, which
// changes how values are read and written.
bool IsStringType(T AType) { return AType >= T::dtAnsiString && AType <= T::dtByteString; }

// Decides whether a blob is written with the text subtype or with subtype 0, see WriteBlob.
bool IsTextType(T AType) {
  return AType == T::dtAnsiString || AType == T::dtWideString || AType == T::dtMemo || AType == T::dtWideMemo ||
         AType == T::dtXML || AType == T::dtHMemo || AType == T::dtWideHMemo;
}

// An undeclared direction counts as input, so a parameter nobody described still gets its value
// sent. ptInputOutput passes both this test and IsOutput.
bool IsInput(TParamType AType) {
  return AType == TParamType::ptUnknown || AType == TParamType::ptInput || AType == TParamType::ptInputOutput;
}
bool IsOutput(TParamType AType) {
  return AType == TParamType::ptOutput || AType == TParamType::ptInputOutput || AType == TParamType::ptResult;
}

// A scope from the system flag: any flag but 0 is the system's.
Variant ScopeOf(const Variant& ARaw) {
  using S = TQXPhysObjectScope;
  // Null counts as not system, so a catalog row without the flag lands in osMy.
  const bool system = !VarIsNull(ARaw) && ARaw.AsInteger() != 0;
  return Variant(static_cast<int16_t>(system ? S::osSystem : S::osMy));
}

// A library data type from a catalog field type code.
Variant DataTypeOf(const Variant& ARaw) {
  // A null or a code not listed below stays dtUnknown; null is turned into 0, which has no case.
  T type = T::dtUnknown;
  switch (VarIsNull(ARaw) ? 0 : ARaw.AsInteger()) {
    case 7: type = T::dtInt16; break;
    case 8: type = T::dtInt32; break;
    case 9: case 16: type = T::dtInt64; break;
    case 10: type = T::dtSingle; break;
    case 11: case 27: type = T::dtDouble; break;
    case 12: type = T::dtDate; break;
    case 13: type = T::dtTime; break;
    case 14: case 37: case 40: type = T::dtAnsiString; break;
    case 17: type = T::dtBoolean; break;
    case 35: type = T::dtDateTimeStamp; break;
    case 45: type = T::dtBlob; break;
    case 261: type = T::dtMemo; break;
    default: break;
  }
  return Variant(static_cast<int16_t>(type));
}

// Null and unlisted words both give ckNone. The text is trimmed first, since a blank-padded
// catalog value would otherwise match none of the words.
Variant RuleOf(const Variant& ARaw) {
  using R = TQXPhysCascadeRuleKind;
  const String rule = VarIsNull(ARaw) ? String() : Trim(VarToStr(ARaw));
  R kind = R::ckNone;
  if (SameText(rule, u"CASCADE"))
    kind = R::ckCascade;
  else if (SameText(rule, u"RESTRICT"))
    kind = R::ckRestrict;
  else if (SameText(rule, u"SET NULL"))
    kind = R::ckSetNull;
  else if (SameText(rule, u"SET DEFAULT"))
    kind = R::ckSetDefault;
  return Variant(static_cast<int16_t>(kind));
}

}  // namespace

// Computes one column of a metadata row from the raw catalog value, for servers whose queries
// cannot do it. True means AValue was set and is to be stored; false leaves AValue alone, and
// StoreMetaRow then stores the fetched value as it is. APKeyName matters only to the index rows.
bool QXIBOldServerMetaValue(TQXPhysMetaInfoKind AKind, const String& AColumn, const Variant& ARaw,
                            const Variant& APKeyName, Variant& AValue) {
  auto is = [&](const char16_t* AName) { return SameText(AColumn, AName); };
  switch (AKind) {
    case MK::mkTables:
      if (is(u"TABLE_TYPE")) {
        using K = TQXPhysTableKind;
        // The raw value is tested for presence only: null makes a table, anything else a view.
        // This is why RawMetaValue may answer a plain 1 for a blob.
        AValue = Variant(static_cast<int16_t>(VarIsNull(ARaw) ? K::tkTable : K::tkView));
        return true;
      }
      if (is(u"TABLE_SCOPE")) {
        AValue = ScopeOf(ARaw);
        return true;
      }
      return false;
    case MK::mkTableFields:
      if (!is(u"COLUMN_DATATYPE")) return false;
      AValue = DataTypeOf(ARaw);
      return true;
    case MK::mkIndexes: {
      if (!is(u"INDEX_TYPE")) return false;
      using K = TQXPhysIndexKind;
      const int flag = VarIsNull(ARaw) ? 0 : ARaw.AsInteger();
      const bool pkey = !VarIsNull(APKeyName) && !VarToStr(APKeyName).empty();
      // Flag 0 is non-unique whatever the constraint name says; flag 1 with a constraint name is
      // the primary key, flag 1 without one is merely unique. Any other flag also ends as unique.
      AValue = Variant(static_cast<int16_t>(flag == 0 ? K::ikNonUnique : flag == 1 && pkey ? K::ikPrimaryKey
                                                                                         : K::ikUnique));
      return true;
    }
    case MK::mkForeignKeys:
      if (!is(u"DELETE_RULE") && !is(u"UPDATE_RULE")) return false;
      AValue = RuleOf(ARaw);
      return true;
    case MK::mkProcs:
      if (!is(u"PROC_SCOPE")) return false;
      AValue = ScopeOf(ARaw);
      return true;
    case MK::mkProcArgs:
      if (!is(u"PARAM_DATATYPE")) return false;
      AValue = DataTypeOf(ARaw);
      return true;
    case MK::mkGenerators:
      if (!is(u"GENERATOR_SCOPE")) return false;
      AValue = ScopeOf(ARaw);
      return true;
    case MK::mkResultSetFields:
      if (!is(u"ISCOMPUTED") && !is(u"HASDEFAULT")) return false;
      // Both columns are yes/no answers made from presence: a source text of any content gives 1,
      // null gives 0. ReadExtendedMetadata compares them with 1.
      AValue = Variant(static_cast<int16_t>(VarIsNull(ARaw) ? 0 : 1));
      return true;
    default:
      return false;
  }
}

TQXPhysIBCommand::TQXPhysIBCommand(TQXPhysIBConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysIBCommand::~TQXPhysIBCommand() = default;

// The cast is unchecked; it holds because the constructor accepts nothing but a
// TQXPhysIBConnection.
TQXPhysIBConnection* TQXPhysIBCommand::GetIBConnection() const {
  return static_cast<TQXPhysIBConnection*>(FConnectionObj);
}

// Needs an assigned transaction object, as FTransactionObj is dereferenced without a test.
// InternalPrepare comes through here when it creates the statement.
TIBTransaction* TQXPhysIBCommand::GetIBTransaction() const {
  return static_cast<TQXPhysIBTransaction*>(FTransactionObj)->GetIBTransaction();
}

// =============================================================================================
// Monitor items

int TQXPhysIBCommand::GetItemCount() { return TQXPhysCommand::GetItemCount() + (FStmt ? 4 : 0); }

// The inherited items come first and the four counters follow, so with 5 inherited items index 7
// is "Rows deleted" (7 - 5 = 2). Indexes past the inherited ones need an existing statement, which
// GetItemCount ensures by adding the 4 only when FStmt is set.
void TQXPhysIBCommand::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = TQXPhysCommand::GetItemCount();
  if (AIndex < base) {
    TQXPhysCommand::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  AKind = TQXMoniAdapterItemKind::ikStat;
  switch (AIndex - base) {
    case 0: AName = u"Rows inserted"; AValue = FStmt->GetRowsInserted(); break;
    case 1: AName = u"Rows updated"; AValue = FStmt->GetRowsUpdated(); break;
    case 2: AName = u"Rows deleted"; AValue = FStmt->GetRowsDeleted(); break;
    case 3: AName = u"Rows selected"; AValue = FStmt->GetRowsSelected(); break;
    default: break;
  }
}

// =============================================================================================
// Types

void TQXPhysIBCommand::SQLType2DataType(int ASQLType, int ASQLSubType, int ASQLLen, int ASQLScale, T& AType,
                                        uint32_t& ALen, int16_t& APrec, int16_t& AScale, TQXDataAttributes& AAttrs) {
  // Only these three attributes are reset. Others that the caller put in before the call survive,
  // which CreateColInfos relies on for caAllowNull and caROWID.
  AAttrs.Exclude(A::caFixedLen).Exclude(A::caBlobData).Include(A::caSearchable);
  ALen = 0;
  APrec = 0;
  AScale = 0;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  // The connection's encoding, not the column's, decides between wide and narrow memo; for short
  // strings the column's own character set decides.
  const bool wideConn = GetIBConnection()->GetIBDatabase()->GetEncoder()->GetEncoding() == TQXEncoding::ecUTF8;
  // A scaled integer: currency up to 4 decimals, else a BCD as wide as the options allow.
  auto scaled = [&](int16_t APrecision, bool ACurrency) {
    APrec = APrecision;
    // The server gives the scale as a negative power of ten, the library counts decimals:
    // NUMERIC(9,2) arrives as -2 and becomes 2. A 32-bit column of that kind ends as currency,
    // while one with 6 decimals fails the test against 4 and becomes BCD or FmtBCD.
    AScale = static_cast<int16_t>(-ASQLScale);
    if (ACurrency && AScale <= 4)
      AType = T::dtCurrency;
    else if (format->GetMaxBcdPrecision() >= APrecision && format->GetMaxBcdScale() >= AScale)
      AType = T::dtBCD;
    else
      AType = T::dtFmtBCD;
  };
  switch (ASQLType) {
    case CSqlVarying:
    case CSqlText:
    case CSqlNull:
      // The limit is compared with the byte length the server declared, before the tripling
      // further down. A string over the limit is treated as a memo or blob and leaves ALen at 0.
      // The clamp keeps a negative length from turning into a huge unsigned one.
      if (static_cast<uint32_t>(std::max(ASQLLen, 0)) > format->GetMaxStringSize()) {
        AType = ASQLSubType == CSubTypeOctets ? T::dtBlob : wideConn ? T::dtWideMemo : T::dtMemo;
        AAttrs.Include(A::caBlobData);
        break;
      }
      // The character set sits in the low byte of the subtype and the collation above it, hence
      // the mask before IsUTF8. Without it a column with a non-default collation would not be
      // recognised as UTF-8.
      AType = ASQLSubType == CSubTypeOctets                             ? T::dtByteString
              : GetIBConnection()->GetLib()->IsUTF8(ASQLSubType & 0xFF) ? T::dtWideString
                                                                        : T::dtAnsiString;
      ALen = static_cast<uint32_t>(std::max(ASQLLen, 0));
      // The text of an 8-bit set arrives in its UTF-8 form: up to three bytes a character.
      if (AType == T::dtAnsiString && GetIBConnection()->GetIBDatabase()->GetEncoder()->HasCharset()) ALen *= 3;
      // CSqlText is blank-padded to its full length by the server; CSqlNull shares this branch and
      // gets the attribute as well.
      if (ASQLType != CSqlVarying) AAttrs.Include(A::caFixedLen);
      break;
    case CSqlDouble:
    case CSqlDFloat: AType = T::dtDouble; APrec = 16; break;
    case CSqlFloat: AType = T::dtSingle; APrec = 8; break;
    case CSqlShort:
      if (ASQLScale == 0)
        AType = T::dtInt16;
      else
        scaled(4, true);
      break;
    case CSqlLong:
      if (ASQLScale == 0)
        AType = T::dtInt32;
      else
        scaled(9, true);
      break;
    case CSqlInt64:
    case CSqlQuad:
      // Unlike the 16- and 32-bit integers, a scaled 64-bit one is not offered currency, even at 4
      // decimals or fewer: it becomes BCD if the options allow 18 digits and the scale, else
      // FmtBCD.
      if (ASQLScale == 0)
        AType = T::dtInt64;
      else
        scaled(18, false);
      break;
    case CSqlTimestamp: AType = T::dtDateTimeStamp; break;
    case CSqlTime: AType = T::dtTime; break;
    case CSqlDate: AType = T::dtDate; break;
    case CSqlBlob:
      // Only the text subtype becomes a memo; every other subtype is delivered as plain bytes.
      AType = ASQLSubType == CSubTypeText ? (wideConn ? T::dtWideMemo : T::dtMemo) : T::dtBlob;
      AAttrs.Include(A::caBlobData).Exclude(A::caSearchable);
      break;
    case CSqlArray: AType = T::dtArrayRef; AAttrs.Exclude(A::caSearchable); break;
    case CSqlBooleanIB:
    case CSqlBooleanFB: AType = T::dtBoolean; break;
    default: AType = T::dtUnknown; break;
  }
}

// =============================================================================================
// Prepare, unprepare

bool TQXPhysIBCommand::IsImmediate() const {
  // These kinds skip PrepareStatement during InternalPrepare, and ExecuteOneRow sends their text
  // with ExecuteImmediate. InternalOpen still prepares them, because it has to learn whether they
  // return columns.
  switch (FCommandKind) {
    case CK::skCreate: case CK::skAlter: case CK::skDrop: case CK::skStartTransaction: case CK::skCommit:
    case CK::skRollback: case CK::skSet: case CK::skSetSchema:
      return true;
    default:
      return false;
  }
}

// Covers all three procedure kinds. Code that compares with skStoredProc alone means the undecided
// kind, whose call text is still to be generated for opening or executing.
bool TQXPhysIBCommand::IsStoredProc() const {
  return FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
         FCommandKind == CK::skStoredProcNoCrs;
}

// The brand is tested first because version numbers of the two brands are not comparable: a
// Firebird 2.0 server reports 200000000, which is below the InterBase 7.5 limit.
bool TQXPhysIBCommand::IsOldInterBase() const {
  return GetIBConnection()->GetServerBrand() == TQXPhysIBBrand::ibInterbase &&
         GetIBConnection()->GetServerVersion() < CInterBase75;
}

// Resets the descriptions, builds the final command text and creates the statement. After it the
// command is in one of three states: prepared, created but not yet prepared (immediate kinds and
// skStoredProc), or without a statement at all when a metadata kind has no query.
void TQXPhysIBCommand::InternalPrepare() {
  FColInfos.clear();
  FParInfos.clear();
  FInParCount = 0;
  FOutMarker = 0;
  FOutParsDone = false;
  FCursorClosed = true;
  const bool meta = FMetaInfoKind != MK::mkNone;
  if (meta) {
    TQXPhysParsedName name;
    GetSelectMetaInfoParams(name);
    GenerateSelectMetaInfo(name);
    // A kind this server has no query for opens no rows.
    if (FDbCommandText.empty()) return;
  } else if (IsStoredProc()) {
    IPtr<IQXPhysConnectionMetadata> metadata;
    FConnection->CreateMetadata(metadata);
    FSPName = TQXPhysParsedName();
    metadata->DecodeObjName(Trim(FCommandText), FSPName, this, {});
    // Cleared so that the test for an empty text below tells whether GenerateStoredProcParams
    // already supplied one; otherwise the text of an earlier preparation would be taken for the
    // new call.
    FDbCommandText.clear();
    if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) GenerateStoredProcParams(FSPName, 0);
    // With skStoredProcWithCrs or skStoredProcNoCrs the usage is known now, so the call can be
    // generated at once. For skStoredProc it waits for PrepareStoredProcCall.
    if (FDbCommandText.empty() && FCommandKind != CK::skStoredProc) GenerateStoredProcCall(FSPName, FCommandKind);
  }
  GenerateLimitSelect();
  GenerateParamMarkers();
  FStmt = std::make_unique<TIBStatement>(GetIBConnection()->GetIBDatabase(), GetIBTransaction(), this);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  // Catalog names are blank-padded CHARs: trimmed, and empty ones are none.
  FStmt->SetStrsTrim(meta || format->GetStrsTrim());
  // Trimming and this setting work together: a name column holding nothing but blanks is trimmed
  // to an empty string and then reported as null, which the metadata code tests with VarIsNull.
  FStmt->SetStrsEmpty2Null(meta || format->GetStrsEmpty2Null());
  FStmt->SetDialect(GetIBConnection()->GetDialect());
  // A plain stored procedure is prepared once it is known whether it is opened or executed.
  if (!IsImmediate() && FCommandKind != CK::skStoredProc) PrepareStatement();
}

// AUsage selects the form of the call: InternalOpen passes skStoredProcWithCrs, InternalExecute
// skStoredProcNoCrs. It uses the name that InternalPrepare decoded into FSPName, so it cannot run
// before that.
void TQXPhysIBCommand::PrepareStoredProcCall(TQXPhysCommandKind AUsage) {
  GenerateStoredProcCall(FSPName, AUsage);
  PrepareStatement();
}

// The descriptions can be read only from a prepared statement, so Prepare comes first. The input
// descriptions are then appended to FParInfos, and FInParCount marks where they end; output
// descriptions are added behind that mark later, by InternalExecute.
void TQXPhysIBCommand::PrepareStatement() {
  FStmt->Prepare(FDbCommandText);
  FStmt->DescribeSelect();
  FStmt->DescribeBind();
  // The returned marker is where the search for output parameters goes on. Without input variables
  // FOutMarker stays 0 as set by InternalPrepare, so outputs are looked for from the first marker.
  if (FStmt->GetInVars()->GetVarCount() > 0) FOutMarker = CreateParamInfos(FStmt->GetInVars(), 0, false);
  FInParCount = static_cast<int>(FParInfos.size());
}

// The column and parameter descriptions hold pointers to the statement's variables, so they are
// emptied before the statement is destroyed. Without a statement there is nothing to release and
// the call returns.
void TQXPhysIBCommand::InternalUnprepare() {
  if (!FStmt) return;
  FStmt->Unprepare();
  FColInfos.clear();
  FParInfos.clear();
  FInParCount = 0;
  FOutParsDone = false;
  FStmt.reset();
}

// =============================================================================================
// Parameter descriptions

int TQXPhysIBCommand::CreateParamInfos(TIBVariables* AVars, int AFirstMarker, bool AOutput) {
  // Pairs the variables with the markers in order and appends one description per variable to
  // FParInfos, also for a variable without a parameter. For markers A (in), B (in), C (out) and
  // two input variables, A and B are paired and 2 is returned; the output pass starts at 2 and
  // finds C. A description holds the parameter's type as source and the variable's type as
  // destination.
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  TStrings* markers = FParams->GetMarkers();
  // By name, one parameter may serve several markers, since each marker is looked up by its text.
  // By position, marker 0 belongs to the parameter at position 1.
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  const int utf8 = GetIBConnection()->GetLib()->GetIDUTF8();
  int marker = AFirstMarker;
  for (int v = 0; v < AVars->GetVarCount(); ++v) {
    // The next marker's parameter of the right direction; cursors take no variable.
    TQXParam* param = nullptr;
    while (!param && marker < markers->GetCount()) {
      TQXParam* p = byName ? FParams->FindParam(markers->GetStrings(marker)) : FParams->FindParam(marker + 1);
      ++marker;
      if (p && p->GetDataType() != TFieldType::ftCursor &&
          (AOutput ? IsOutput(p->GetParamType()) : IsInput(p->GetParamType())))
        param = p;
    }
    TQXIBParInfoRec info;
    TIBVariable* var = AVars->GetItems(v);
    // The entry is pushed even without a parameter, so that an entry's index stays equal to the
    // variable's index. SetParamValues and GetParamValues calculate block positions from it and
    // skip entries whose FParamIndex is negative.
    if (!param) {
      info.FVar = var;
      FParInfos.push_back(info);
      continue;
    }
    info.FVar = var;
    info.FParamIndex = param->GetIndex();
    // The server describes a parameter for a NOT NULL column as not nullable; the null flag is
    // added so that a null can still be sent and the server gets to judge it.
    if (!var->GetIsNullable()) var->Setsqltype(var->Getsqltype() | 1);
    const String label = var->GetDumpLabel();
    if (label.empty() || label[0] == u'#') var->SetDumpLabel(param->GetDisplayName());
    info.FParamType = param->GetParamType();
    info.FLen = static_cast<int16_t>(var->Getsqllen());
    info.FPrec = static_cast<int16_t>(var->Getsqlprecision());
    info.FScale = static_cast<int16_t>(var->Getsqlscale());
    info.FDestSQLDataType = static_cast<int16_t>(var->GetSQLDataType());
    info.FDestSQLSubType = static_cast<int16_t>(var->Getsqlsubtype());
    TQXDataAttributes attrs;
    int16_t prec, scale;
    SQLType2DataType(info.FDestSQLDataType, info.FDestSQLSubType, info.FLen, info.FScale, info.FDestDataType,
                     info.FQXLen, prec, scale, attrs);
    // A parameter with a declared type keeps it, and the variable is adapted to that type. One
    // without a type goes to the other branch, where the type is derived from the variable and
    // written into the parameter.
    if (param->GetDataType() != TFieldType::ftUnknown) {
      info.FSrcFieldType = param->GetDataType();
      info.FSrcSize = param->GetSize();
      info.FSrcPrec = param->GetPrecision();
      info.FSrcScale = param->GetNumericScale();
      uint32_t size;
      int32_t srcPrec, srcScale;
      TQXDataAttributes srcAttrs;
      format->FieldDef2ColumnDef(info.FSrcFieldType, static_cast<uint32_t>(info.FSrcSize), info.FSrcPrec,
                                 info.FSrcScale, info.FSrcDataType, size, srcPrec, srcScale, srcAttrs);
      const T src = info.FSrcDataType;
      if (src == T::dtCurrency || src == T::dtBCD || src == T::dtFmtBCD) {
        // The value's places, the server rounding them to the column's. More places than the
        // column has keep its integer range only in a wider integer: at four places a NUMERIC(9,2)
        // of 32 bits would refuse every currency above 214748.3647.
        const int sqlType = var->GetSQLDataType();
        // Both scales are compared as negative numbers: a currency with 4 places against
        // NUMERIC(9,2) gives -4 < -2, so the 32-bit variable becomes a 64-bit one of 8 bytes. With
        // 2 places against 4 decimals, -2 < -4 is false and the integer keeps its width.
        if (srcScale != 0 && -srcScale < var->Getsqlscale() && (sqlType == CSqlShort || sqlType == CSqlLong)) {
          var->Setsqltype(CSqlInt64 | 1);
          var->Setsqllen(8);
          info.FLen = 8;
          info.FDestSQLDataType = CSqlInt64;
        }
        // A precision or scale of 0 means that the parameter declares none, and the server's own
        // value is left in place.
        if (srcPrec != 0) var->Setsqlprecision(srcPrec);
        if (srcScale != 0) var->Setsqlscale(-srcScale);
      } else if (src == T::dtAnsiString || src == T::dtWideString || src == T::dtByteString) {
        const int sqlType = var->GetSQLDataType();
        // The variable stays textual and only its length follows the parameter: a size of 10 gives
        // 10 bytes in an 8-bit set, 30 in UNICODE_FSS and 40 in UTF-8. A blob variable keeps its
        // length, because it holds an identifier and not the text.
        if (sqlType == CSqlVarying || sqlType == CSqlText || sqlType == CSqlBlob) {
          // The declared length counts characters, sqllen bytes: up to four of them per
          // character of a UTF-8 set (three of UNICODE_FSS).
          if (size != 0 && sqlType != CSqlBlob)
            var->Setsqllen(static_cast<int>(size) * (!var->GetNational() ? 1 : var->GetCharSet() == 3 ? 3 : 4));
        } else {
          // A value of text for a variable of another type: the server converts the text.
          var->Setsqltype((srcAttrs.Contains(A::caFixedLen) ? CSqlText : CSqlVarying) | 1);
          // The subtype now has to name the character set of the text sent: 0 for narrow text, the
          // client's UTF-8 identifier for wide text, octets for bytes. The subtype of the former
          // type would be read as a character set.
          var->Setsqlsubtype(src == T::dtAnsiString ? 0 : src == T::dtWideString ? utf8 : CSubTypeOctets);
          // A parameter without a size gets room for 255 bytes.
          var->Setsqllen(info.FSrcSize > 0 ? info.FSrcSize : 255);
          var->Setsqlprecision(0);
          var->Setsqlscale(0);
          // The description was filled from the variable before it was retyped, so each of its
          // fields is taken again. Stale values would make later code treat the text as the
          // column's original type.
          info.FLen = static_cast<int16_t>(var->Getsqllen());
          info.FPrec = 0;
          info.FScale = 0;
          info.FDestSQLDataType = static_cast<int16_t>(var->GetSQLDataType());
          info.FDestSQLSubType = static_cast<int16_t>(var->Getsqlsubtype());
          SQLType2DataType(info.FDestSQLDataType, info.FDestSQLSubType, info.FLen, 0, info.FDestDataType,
                           info.FQXLen, prec, scale, attrs);
          // Source and destination are made equal so that SetParamValue sends the text
          // unconverted; the conversion is the server's.
          info.FDestDataType = src;
        }
      }
    } else {
      // The parameter has no type of its own: the variable's type goes through the mapping rules
      // of the options and the result is stored in the parameter. Later preparations then find a
      // declared type and take the other branch.
      uint32_t size = info.FQXLen;
      format->ResolveDataType(String(), info.FDestDataType, info.FQXLen, prec, scale, info.FSrcDataType, size, false);
      // The attributes described the variable's type; after a mapping to another type they no
      // longer apply and would mislead ColumnDef2FieldDef.
      if (info.FSrcDataType != info.FDestDataType) attrs = TQXDataAttributes();
      TFieldType fieldType;
      uint32_t fieldSize;
      int32_t fieldPrec, fieldScale;
      format->ColumnDef2FieldDef(info.FSrcDataType, size, prec, scale, attrs, fieldType, fieldSize, fieldPrec,
                                 fieldScale);
      param->SetDataType(fieldType);
      param->SetSize(static_cast<int>(fieldSize));
      param->SetPrecision(fieldPrec);
      param->SetNumericScale(fieldScale);
      info.FSrcFieldType = fieldType;
      info.FSrcSize = static_cast<int32_t>(fieldSize);
      info.FSrcPrec = fieldPrec;
      info.FSrcScale = fieldScale;
    }
    FParInfos.push_back(info);
  }
  return marker;
}

// =============================================================================================
// Parameter values

void TQXPhysIBCommand::WriteBlob(TIBVariable* AVar, int ARowIndex, bool AText, const void* AData, uint32_t ALen) {
  // Creates a new blob in the statement's transaction and puts its identifier, not the content,
  // into the variable. The blob is closed before the identifier is bound. With ALen 0 an empty
  // blob is still created, which keeps an empty value distinct from null; SetParamValue handles
  // nulls before coming here.
  TIBBlob blob(GetIBConnection()->GetIBDatabase(), FStmt->GetTransaction(), this);
  blob.Setsqlsubtype(AText ? CSubTypeText : 0);
  blob.Add();
  if (ALen > 0) blob.Write(AData, ALen);
  blob.Close();
  const ISC_QUAD id = blob.GetBlobID();
  AVar->SetData(ARowIndex, &id, sizeof id, T::dtBlob);
}

void TQXPhysIBCommand::SetParamValue(TQXParam* AParam, int AValueIndex, int ARowIndex, TIBVariable* AVar,
                                     const TQXIBParInfoRec& AInfo) {
  // Writes the parameter's value at AValueIndex into row ARowIndex of the variable. The two
  // indexes differ when a part of an array is sent: value 5 may go into row 0.
  TIBVariable* var = AVar;
  // Null is dealt with first, so that neither a conversion nor the creation of a blob is attempted
  // for it.
  if (AParam->GetIsNulls(AValueIndex)) {
    var->SetData(ARowIndex, nullptr, 0, AInfo.FDestDataType);
    return;
  }
  const bool blobVar = var->GetSQLDataType() == CSqlBlob;
  // Strings and the whole range from dtBlob to dtHBFile count as raw. Like IsStringType, this
  // depends on the order of the enumeration.
  const bool raw = IsStringType(AInfo.FSrcDataType) || (AInfo.FSrcDataType >= T::dtBlob &&
                                                        AInfo.FSrcDataType <= T::dtHBFile);
  void* data;
  uint32_t length;
  GetParamBytes(AParam, AValueIndex, raw, data, length);
  // The conversion comes before the choice between blob and variable, as both take the value in
  // the destination type. The text flag of the blob is taken from that type too.
  if (AInfo.FSrcDataType != AInfo.FDestDataType)
    ConvertValue(AInfo.FSrcDataType, AInfo.FDestDataType, data, length, raw);
  if (blobVar)
    WriteBlob(var, ARowIndex, IsTextType(AInfo.FDestDataType), data, length);
  else
    var->SetData(ARowIndex, data, length, AInfo.FDestDataType);
}

// Writes the values AOffset up to, but not including, ATimes. Without ABlockVars the values of a
// parameter fill the rows of its one variable; with ABlockVars each block row has a set of
// variables of its own. Three inputs, block row 2 and parameter 1 give variable 3 * 2 + 1 = 7.
void TQXPhysIBCommand::SetParamValues(int ATimes, int AOffset, TIBVariables* ABlockVars, int ABlockRow) {
  for (int i = 0; i < FInParCount; ++i) {
    const TQXIBParInfoRec& info = FParInfos[static_cast<size_t>(i)];
    if (info.FParamIndex < 0 || !info.FVar) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor || !IsInput(param->GetParamType())) continue;
    // The description was made at preparation; the parameter may have been given another type or
    // direction since, so it is compared with the stored ones before its bytes are interpreted.
    CheckParamMatching(param, info.FSrcFieldType, info.FParamType, 0);
    // The parameter's own array may be shorter than ATimes. With ATimes 5 and an array of 3,
    // values 0 to 2 are written and nothing is read past the end. A size below 1 counts as one
    // value.
    const int last = std::min(ATimes, std::max(param->GetArraySize(), 1));
    if (ABlockVars) {
      // A block row's variables follow each other in the template's order.
      for (int n = AOffset; n < last; ++n) SetParamValue(param, n, 0, ABlockVars->GetItems(FInParCount * ABlockRow + i), info);
    } else {
      for (int n = AOffset; n < last; ++n) SetParamValue(param, n, n - AOffset, info.FVar, info);
    }
  }
}

// The counterpart of SetParamValues for outputs, reading one row into the value AValueIndex of
// each output parameter. The output entries start at FInParCount, so block positions are counted
// from there: with 2 inputs and 3 outputs, entry 3 in block row 1 is variable 3 * 1 + 3 - 2 = 4.
void TQXPhysIBCommand::GetParamValues(int AValueIndex, TIBVariables* ABlockVars, int ABlockRow) {
  const int outCount = static_cast<int>(FParInfos.size()) - FInParCount;
  for (size_t i = static_cast<size_t>(FInParCount); i < FParInfos.size(); ++i) {
    const TQXIBParInfoRec& info = FParInfos[i];
    if (info.FParamIndex < 0 || !info.FVar) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (!IsOutput(param->GetParamType())) continue;
    TIBVariable* var =
        ABlockVars ? ABlockVars->GetItems(outCount * ABlockRow + static_cast<int>(i) - FInParCount) : info.FVar;
    void* data = nullptr;
    uint32_t length = 0;
    const bool blobVar = var->GetSQLDataType() == CSqlBlob;
    // Strings are taken by reference, as they may be longer than the 64 bytes provided for the
    // other types, a blob's identifier among them.
    const bool byRef = IsStringType(info.FDestDataType);
    if (!byRef) data = FBuffer->Check(64);
    // False means null; the parameter's value is cleared so that it does not keep the one from an
    // earlier execution.
    if (!var->GetData(0, data, length, byRef)) {
      param->Clear(AValueIndex);
      continue;
    }
    if (blobVar) {
      TIBBlob blob(GetIBConnection()->GetIBDatabase(), FStmt->GetTransaction(), this);
      // The identifier lies in FBuffer, which the content is about to reuse, so it has to be taken
      // out before the next FBuffer->Check.
      blob.SetBlobID(BlobIDAt(data));
      blob.Setsqlsubtype(var->Getsqlsubtype());
      blob.Open();
      blob.GetInfo();
      const uint32_t total = static_cast<uint32_t>(std::max(blob.Gettotal_length(), 0));
      data = FBuffer->Check(blob.GetReadRoom(total) + sizeof(char16_t));
      length = blob.Read(data, total);
      blob.Close();
    }
    if (info.FDestDataType != info.FSrcDataType)
      ConvertValue(info.FDestDataType, info.FSrcDataType, data, length, false);
    param->SetData(data, static_cast<int32_t>(length), AValueIndex);
  }
}

// =============================================================================================
// Execute

void TQXPhysIBCommand::ExecuteOneRow(int ARow, int AFirstRow, int& ACount) {
  // The rows before this one ran, also when its own values cannot be written.
  FRowsRunBeforeFailure = ARow - AFirstRow;
  // One row at a time is sent, so the value at index ARow is written to row 0. The call
  // SetParamValues(ARow + 1, ARow) covers exactly that index: for row 4 it runs from 4 to below 5.
  FStmt->GetInVars()->SetRowCount(1);
  SetParamValues(ARow + 1, ARow);
  try {
    if (IsImmediate()) {
      FStmt->ExecuteImmediate(FDbCommandText);
    } else {
      // A real procedure call reports the same statement type as an INSERT with RETURNING, so the
      // command kind is needed to tell them apart. The client library's version is asked, not the
      // server's.
      const bool dml = FCommandKind == CK::skDelete || FCommandKind == CK::skInsert || FCommandKind == CK::skMerge ||
                       FCommandKind == CK::skUpdate;
      FStmt->Execute(dml && FStmt->Getsql_stmt_type() == CStmtExecProcedure &&
                     GetIBConnection()->GetLib()->GetBrand() == TQXPhysIBBrand::ibFirebird &&
                     GetIBConnection()->GetLib()->GetVersion() >= CFirebird20);
    }
  } catch (EIBNativeException& e) {
    // What the failed execution had already changed is still added before the exception goes on,
    // so the caller's ACount is complete. A negative counter is taken as 0, so that -1, 1 and 0
    // add up to 1.
    ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsInserted(), 0) +
                               std::max<int64_t>(FStmt->GetRowsUpdated(), 0) +
                               std::max<int64_t>(FStmt->GetRowsDeleted(), 0));
    // Gives the caller the index within the whole array, not within the part being executed.
    SetErrorRowIndex(e, ARow);
    throw;
  }
  ACount += static_cast<int>(std::max<int64_t>(FStmt->GetRowsInserted(), 0) +
                             std::max<int64_t>(FStmt->GetRowsUpdated(), 0) +
                             std::max<int64_t>(FStmt->GetRowsDeleted(), 0));
  // The outputs are collected while the statement is still open, and at the parameter index of the
  // row just run, so an array execution returns an array of results.
  GetParamValues(ARow);
  FStmt->Close();
}

void TQXPhysIBCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  // For skStoredProc the call is generated here in its executing form, also after InternalOpen
  // prepared the opening form and found no columns.
  if (FCommandKind == CK::skStoredProc) PrepareStoredProcCall(CK::skStoredProcNoCrs);
  // Output descriptions are added once, behind the inputs. The size comparison and the flag both
  // guard against appending them again when the same prepared command is executed repeatedly.
  if (!FOutParsDone && FStmt->GetOutVars()->GetVarCount() > 0 &&
      static_cast<int>(FParInfos.size()) == FInParCount) {
    CreateParamInfos(FStmt->GetOutVars(), FOutMarker, true);
    FOutParsDone = true;
  }
  // BlockRows is asked only when more than one row is to run; a result of 1 or less leads to the
  // row-by-row loop. That loop runs at least once, so a command without array values (ATimes equal
  // to AOffset) is executed too.
  const int rows = ATimes - AOffset > 1 ? BlockRows() : 1;
  if (rows > 1) {
    ExecuteBlocks(ATimes, AOffset, rows, ACount);
    return;
  }
  // The rows one by one: each a statement execution of its own.
  for (int row = AOffset; row < std::max(ATimes, AOffset + 1); ++row) ExecuteOneRow(row, AOffset, ACount);
}

// =============================================================================================
// Open, close, abort

bool TQXPhysIBCommand::InternalOpen() {
  // Opening an open cursor succeeds without running the statement again.
  if (!FCursorClosed) return true;
  // InternalPrepare creates no statement for a metadata kind without a query; such a command
  // reports that there is no result set.
  if (!FStmt) return false;
  // StoreMetaRow gathers the highest input position while rows arrive, so a new cursor has to
  // start from 0 or the outputs would be shifted by the previous result.
  if (FMetaInfoKind == MK::mkProcArgs) FMaxInputPos = 0;
  // These two kinds were left unprepared by InternalPrepare. They have to be prepared now, since
  // the column check below needs a described statement.
  if (IsImmediate())
    PrepareStatement();
  else if (FCommandKind == CK::skStoredProc)
    PrepareStoredProcCall(CK::skStoredProcWithCrs);
  CheckColInfos();
  // A command without columns is executed instead, with its whole parameter array, and false tells
  // the caller that there is no cursor. FCursorClosed stays true.
  if (FColInfos.empty()) {
    int count = 0;
    InternalExecute(std::max(FParams->GetArraySize(), 1), 0, count);
    return false;
  }
  FStmt->GetInVars()->SetRowCount(1);
  SetParamValues(1, 0);
  TQXFetchOptions* fetch = FetchOptions();
  const bool exact = fetch->GetMode() == TQXFetchMode::fmExactRecsMax && fetch->GetRecsMax() == 1;
  const int type = FStmt->Getsql_stmt_type();
  try {
    // A statement of the procedure type returns its single row from the execution itself and has
    // no cursor, so it takes the one-row way whatever the fetch mode. A SELECT takes it only when
    // exactly one record is asked for, and one FOR UPDATE does not, as it needs a real cursor.
    FStmt->Open((exact && type != CStmtSelectForUpdate) || type == CStmtExecProcedure);
  } catch (EIBNativeException& e) {
    const TQXCommandExceptionKind kind = e.GetKind();
    // Only a fetch of exactly one record turns a missing or surplus row into a code of its own; in
    // other modes the same kinds pass through unchanged.
    if (exact && (kind == TQXCommandExceptionKind::ekNoDataFound || kind == TQXCommandExceptionKind::ekTooManyRows))
      e.SetQXCode(312);
    throw;
  }
  // Set only after Open succeeded, so a failed opening leaves the command closed and InternalClose
  // has nothing to do.
  FCursorClosed = false;
  return true;
}

bool TQXPhysIBCommand::InternalNextRecordSet() { return false; }

void TQXPhysIBCommand::InternalClose() {
  if (!FStmt || FCursorClosed) return;
  // Marked closed before the call, so an exception from Close does not leave the command looking
  // open, and a second call returns at once.
  FCursorClosed = true;
  FStmt->Close();
}

void TQXPhysIBCommand::InternalAbort() {
  if (FStmt) FStmt->Cancel();
}

// =============================================================================================
// Column descriptions

bool TQXPhysIBCommand::InternalUseStandardMetadata() { return !GetIBConnection()->GetExtendedMetadata(); }

void TQXPhysIBCommand::CheckColInfos() {
  // Descriptions are made once per preparation; reopening the cursor reuses them until
  // InternalPrepare or InternalUnprepare empties the list.
  if (FStmt->GetOutVars()->GetVarCount() > 0 && FColInfos.empty()) CreateColInfos();
}

// Works in three passes: what the server described for each column, then the catalog's additions
// for all tables in one query, then the choice of the delivered type. The last has to follow the
// second, because a domain name may already have fixed the type.
void TQXPhysIBCommand::CreateColInfos() {
  TIBVariables* vars = FStmt->GetOutVars();
  const int count = vars->GetVarCount();
  FColInfos.assign(static_cast<size_t>(count), TQXIBColInfoRec());
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const bool meta = FMetaInfoKind != MK::mkNone;
  // Metadata commands are left out: ReadExtendedMetadata itself runs such a query, and extending
  // that one would recurse.
  const bool extended =
      !meta && FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && GetIBConnection()->GetExtendedMetadata();
  std::vector<String> tables;
  for (int i = 0; i < count; ++i) {
    TIBVariable* var = vars->GetItems(i);
    TQXIBColInfoRec& info = FColInfos[static_cast<size_t>(i)];
    info.FVar = var;
    info.FName = var->Getaliasname();
    info.FOriginTabName = var->Getrelname();
    // A column without a table, such as an expression, gets no origin name, and the empty name
    // keeps it out of the catalog lookup.
    if (!info.FOriginTabName.empty()) info.FOriginColName = var->Getsqlname();
    info.FPos = i + 1;
    info.FLen = static_cast<int16_t>(var->Getsqllen());
    info.FPrec = static_cast<int16_t>(var->Getsqlprecision());
    info.FScale = static_cast<int16_t>(var->Getsqlscale());
    info.FSrcSQLDataType = static_cast<int16_t>(var->GetSQLDataType());
    info.FSrcSQLSubType = static_cast<int16_t>(var->Getsqlsubtype());
    if (var->GetIsNullable()) info.FAttrs.Include(A::caAllowNull);
    // The server labels the row identifier DB_KEY, while statements have to call it RDB$DB_KEY.
    // After the renaming the next test catches both forms.
    if (SameText(info.FName, u"DB_KEY")) info.FName = u"RDB$DB_KEY";
    if (SameText(info.FName, u"RDB$DB_KEY")) info.FAttrs.Include(A::caROWID).Include(A::caAllowNull);
    // FScale is both the scale passed in and the result. That works because the input parameter is
    // a copy taken before the function zeroes its outputs: -2 goes in, 2 comes out.
    SQLType2DataType(info.FSrcSQLDataType, info.FSrcSQLSubType, info.FLen, info.FScale, info.FSrcDataType,
                     info.FQXLen, info.FPrec, info.FScale, info.FAttrs);
    if (extended && !info.FOriginColName.empty()) {
      // The list is kept sorted and without duplicates, so that three columns from the tables B, A
      // and B lead to a query for A and B only.
      auto at = std::lower_bound(tables.begin(), tables.end(), info.FOriginTabName);
      if (at == tables.end() || *at != info.FOriginTabName) tables.insert(at, info.FOriginTabName);
    }
  }
  if (!tables.empty()) ReadExtendedMetadata(tables);
  for (TQXIBColInfoRec& info : FColInfos) {
    // A type that ReadExtendedMetadata derived from the domain is kept; only undecided columns go
    // through the mapping rules.
    if (info.FDestDataType == T::dtUnknown) {
      if (meta) {
        info.FDestDataType = info.FSrcDataType;
      } else {
        uint32_t size = info.FQXLen;
        format->ResolveDataType(info.FName, info.FSrcDataType, size, info.FPrec, info.FScale, info.FDestDataType,
                                size, true);
        info.FQXLen = size;
      }
    }
    // A metadata row takes every value (the raw ones of old servers include blobs).
    if (!meta && !CheckFetchColumn(info.FSrcDataType)) info.FVar = nullptr;
  }
}

void TQXPhysIBCommand::ReadExtendedMetadata(const std::vector<String>& ATables) {
  // Every name a quoted literal: a name may hold commas and quotes of its own.
  String key;
  for (const String& table : ATables) key += (key.empty() ? u"" : u", ") + QuotedStr(table);
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  std::unique_ptr<TQXDatSView> view(meta->GetResultSetFields(key));
  TQXDatSRowListBase* rows = view->GetRows();
  const bool identity = GetIBConnection()->GetServerBrand() == TQXPhysIBBrand::ibFirebird &&
                        GetIBConnection()->GetServerVersion() >= CFirebird30;
  for (TQXIBColInfoRec& info : FColInfos) {
    if (info.FOriginColName.empty()) continue;
    // A column the catalog query did not return keeps what the statement's description gave it.
    const int index = view->Find({Variant(info.FOriginTabName), Variant(info.FOriginColName)}, {});
    if (index < 0) continue;
    TQXDatSRow* row = rows->GetItemsI(index);
    auto number = [&](const char16_t* AName) {
      const Variant value = row->GetData(String(AName));
      // Null becomes -1, which fails both the comparisons with 1 and the test for at least 1, so a
      // missing value sets no attribute.
      return VarIsNull(value) ? -1 : value.AsInteger();
    };
    info.FSrcTypeName = AnsiUpperCase(Trim(VarToStr(row->GetData(u"DOMAIN_NAME"))));
    // Names starting with RDB$ are those the server generates for columns declared without a
    // domain, so they are no type name worth reporting. A domain such as D_BOOLEAN passes and
    // makes the column a boolean by the text it contains.
    if (info.FSrcTypeName.starts_with(u"RDB$")) info.FSrcTypeName.clear();
    if (info.FSrcTypeName.find(u"BOOL") != String::npos)
      info.FDestDataType = T::dtBoolean;
    else if (info.FSrcTypeName.find(u"GUID") != String::npos)
      info.FDestDataType = T::dtGUID;
    if (!VarIsNull(row->GetData(u"IN_PKEY"))) info.FInPK = true;
    // The generator supplies the value, so the client has to be allowed to leave the column null
    // even if the table declares it NOT NULL.
    if (!VarIsNull(row->GetData(u"GENERATOR_NAME"))) info.FAttrs.Include(A::caAutoInc).Include(A::caAllowNull);
    if (number(u"ISCOMPUTED") == 1) info.FAttrs.Include(A::caReadOnly).Include(A::caCalculated);
    if (number(u"HASDEFAULT") == 1) info.FAttrs.Include(A::caDefault);
    // The version test stands first, so IDENT_TYPE is not read from the row for servers without
    // identity columns.
    if (identity && number(u"IDENT_TYPE") >= 1) info.FAttrs.Include(A::caAutoInc);
  }
}

// Starts the enumeration: InternalColInfoGet then returns one column per call from FColIndex on,
// until it answers false.
bool TQXPhysIBCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  const bool result = OpenSingleResultSet(ATabInfo);
  FColIndex = 0;
  return result;
}

bool TQXPhysIBCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (FColIndex >= static_cast<int>(FColInfos.size())) return false;
  const TQXIBColInfoRec& info = FColInfos[static_cast<size_t>(FColIndex++)];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceType = info.FSrcDataType;
  AColInfo.FSourceTypeName = info.FSrcTypeName;
  AColInfo.FOriginTabName.FObject = info.FOriginTabName;
  AColInfo.FOriginColName = info.FOriginColName;
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = static_cast<int>(info.FQXLen);
  AColInfo.FPrec = info.FPrec;
  // The sign is dropped, since the column information counts decimals.
  AColInfo.FScale = std::abs(info.FScale);
  AColInfo.FAttrs = info.FAttrs;
  if (info.FInPK) AColInfo.FForceAddOpts.Include(TQXDataOption::coInKey);
  return true;
}

// =============================================================================================
// Fetch

void TQXPhysIBCommand::StoreColumn(TQXDatSRow* ARow, int AColumn, const TQXIBColInfoRec& AInfo) {
  TIBVariable* var = AInfo.FVar;
  void* data = nullptr;
  uint32_t length = 0;
  // A null value leaves the row's column as it is.
  if (!var->GetData(0, data, length, true)) return;
  if (AInfo.FSrcSQLDataType == CSqlBlob) {
    TIBBlob blob(GetIBConnection()->GetIBDatabase(), FStmt->GetTransaction(), this);
    blob.SetBlobID(BlobIDAt(data));
    blob.Setsqlsubtype(AInfo.FSrcSQLSubType);
    blob.Open();
    blob.GetInfo();
    const uint32_t total = static_cast<uint32_t>(std::max(blob.Gettotal_length(), 0));
    // With equal types and no conversion in the blob itself, the content is read straight into the
    // row's own memory, which spares a copy through FBuffer. Otherwise it takes the way through
    // the buffer below.
    if (AInfo.FSrcDataType == AInfo.FDestDataType && !blob.GetConverted()) {
      // UTF-16 characters of a national blob are never more than its UTF-8 bytes.
      void* buffer = ARow->BeginDirectWriteBlob(AColumn, total);
      uint32_t read = 0;
      try {
        read = blob.Read(buffer, total);
      } catch (...) {
        // Each BeginDirectWriteBlob needs its EndDirectWriteBlob, also on failure; length 0 leaves
        // no half-read content in the row.
        ARow->EndDirectWriteBlob(AColumn, 0);
        throw;
      }
      ARow->EndDirectWriteBlob(AColumn, read);
      blob.Close();
      return;
    }
    data = FBuffer->Check(blob.GetReadRoom(total) + sizeof(char16_t));
    length = blob.Read(data, total);
    blob.Close();
  }
  if (AInfo.FSrcDataType != AInfo.FDestDataType)
    ConvertValue(AInfo.FSrcDataType, AInfo.FDestDataType, data, length, false);
  ARow->SetData(AColumn, data, length);
}

// Brings a catalog value into the form QXIBOldServerMetaValue expects: null, a string, or a 64-bit
// integer. A blob is answered with 1 and not read, since only its presence is of interest there.
Variant TQXPhysIBCommand::RawMetaValue(const TQXIBColInfoRec& AInfo) {
  TIBVariable* var = AInfo.FVar;
  if (!var || var->GetIsNulls(0)) return Variant::Null();
  if (AInfo.FSrcSQLDataType == CSqlBlob) return Variant(1);
  if (IsStringType(AInfo.FSrcDataType)) return Variant(var->GetAsString());
  void* data = nullptr;
  uint32_t length = 0;
  var->GetData(0, data, length, true);
  // Smaller integers are widened first, because the copy below takes a full 8 bytes from data.
  if (AInfo.FSrcDataType != T::dtInt64) ConvertValue(AInfo.FSrcDataType, T::dtInt64, data, length, false);
  int64_t value;
  std::memcpy(&value, data, sizeof value);
  return Variant(value);
}

void TQXPhysIBCommand::StoreMetaRow(TQXDatSRow* ARow, const std::vector<std::pair<int, int>>& ATargets) {
  TQXDatSTable* table = ARow->GetTable();
  TQXDatSColumnList* columns = table->GetColumns();
  const bool old = IsOldInterBase();
  // An old server's index rows tell a primary key by the constraint's name.
  Variant pkeyName = Variant::Null();
  if (old && FMetaInfoKind == MK::mkIndexes)
    for (const TQXIBColInfoRec& info : FColInfos)
      if (SameText(info.FName, u"PKEY_NAME")) pkeyName = RawMetaValue(info);
  for (const auto& [column, index] : ATargets) {
    const TQXIBColInfoRec& info = FColInfos[static_cast<size_t>(index)];
    if (column == 0) {
      // The first column is a running number made here: a row arriving when the table holds 4 rows
      // gets 5. The value fetched for it is ignored.
      ARow->SetData(0, Variant(table->GetRows()->GetCount() + 1));
      continue;
    }
    Variant value;
    if (old && QXIBOldServerMetaValue(FMetaInfoKind, columns->GetItemsI(column)->GetName(), RawMetaValue(info),
                                      pkeyName, value)) {
      ARow->SetData(column, value);
      continue;
    }
    TIBVariable* var = info.FVar;
    void* data = nullptr;
    uint32_t length = 0;
    // Blobs are not stored in metadata rows; on old servers they have served their purpose through
    // RawMetaValue above.
    if (!var || info.FSrcSQLDataType == CSqlBlob || !var->GetData(0, data, length, true)) continue;
    SetMetaValue(ARow, column, info.FSrcDataType, data, length);
  }
  if (FMetaInfoKind != MK::mkProcArgs) return;
  // Inputs and outputs are numbered apart in the catalog; the outputs follow the inputs here.
  const int typeCol = columns->IndexOfName(u"PARAM_TYPE");
  const int posCol = columns->IndexOfName(u"PARAM_POSITION");
  const Variant type = ARow->GetData(typeCol);
  const Variant pos = ARow->GetData(posCol);
  // Without a direction or a position there is nothing to renumber.
  if (VarIsNull(type) || VarIsNull(pos)) return;
  if (type.AsInteger() == CArgInput)
    FMaxInputPos = std::max(FMaxInputPos, pos.AsInteger());
  else if (type.AsInteger() == CArgOutput)
    ARow->SetData(posCol, Variant(static_cast<int16_t>(pos.AsInteger() + FMaxInputPos)));
}

uint32_t TQXPhysIBCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) {
  // No statement means a metadata kind without a query, which yields no rows.
  if (!FStmt) return 0;
  const bool meta = FMetaInfoKind != MK::mkNone;
  // The pairs of table column and description index are worked out once for the whole row set, not
  // for each row. Metadata takes every column; otherwise StoreColumn relies on this filter, as it
  // uses the variable without testing it.
  const auto targets = FetchTargets(ATable, static_cast<int>(FColInfos.size()), [&](int AIndex) {
    const TQXIBColInfoRec& info = FColInfos[static_cast<size_t>(AIndex)];
    return meta || (info.FVar && CheckFetchColumn(info.FSrcDataType));
  });
  return AppendFetchedRows(
      ATable, ARowsetSize, [this] { return FStmt->Fetch(); },
      [&](TQXDatSRow* ARow) {
        if (meta)
          StoreMetaRow(ARow, targets);
        else
          for (const auto& [column, info] : targets) StoreColumn(ARow, column, FColInfos[static_cast<size_t>(info)]);
      },
      AParentRow);
}

}  // namespace Quonix
