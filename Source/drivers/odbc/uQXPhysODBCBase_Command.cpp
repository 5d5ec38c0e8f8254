// The bridge's command: statement setup by cursor and database kind, prepare (procedure calls,
// limits, markers), the descriptions of result columns and parameters with their variables,
// parameter values in and out (arrays too), execution with and without parameter sets, result
// sets walked, and rows fetched in blocks into local tables.
#include <algorithm>
#include <set>

#include "RtlBcd.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdGenerator.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXPhysODBCBase.h"

namespace Quonix {

namespace {

using D = TQXDataType;
using A = TQXDataAttribute;
using CK = TQXPhysCommandKind;
using MK = TQXPhysMetaInfoKind;
using RK = TQXRDBMSKind;
using P = TQXPhysODBCStatementProp;
using DK = TODBCDriverKind;

// The two thresholds are held against different things: this one against the ODBC version the
// driver reports, the next against the version of the database server.
constexpr int64_t C_ODBCVersion3 = 300000000;
constexpr int64_t C_Version9 = 900000000;
// Statement attributes of particular drivers: SQL Server's cursor options, DB2's atomic arrays.
constexpr SQLINTEGER C_SS_CURSOR_OPTIONS = 1230;
// Written together with cpDefaultCrs, which keeps the statement from block fetch: GetRowsetSize
// then answers 1 whatever is asked.
constexpr SQLULEN C_SS_CO_OFF = 0;
constexpr SQLULEN C_SS_CO_FFO = 1;

// Texts and binary values: they travel by reference between parameters, buffers and rows.
bool IsByRef(D AType) { return AType == D::dtAnsiString || AType == D::dtWideString || (AType >= D::dtByteString && AType <= D::dtHBFile); }
bool IsBcd(D AType) { return AType == D::dtBCD || AType == D::dtFmtBCD; }
bool IsSQLServer(DK AKind) { return AKind == DK::dkSQLSrv || AKind == DK::dkSQLNC; }
// The sized SQL types by which SQLite's ODBC driver describes texts and BLOBs of any length.
bool IsUnsizedOnSQLite(SQLSMALLINT AType) {
  // The long types are absent, and so are SQL_CHAR and SQL_WCHAR: columns described that way keep
  // the driver's description in CreateDescribeInfos.
  return AType == SQL_VARCHAR || AType == SQL_WVARCHAR || AType == SQL_BINARY || AType == SQL_VARBINARY;
}

}  // namespace

TQXPhysODBCCommand::TQXPhysODBCCommand(TQXPhysODBCConnectionBase* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysODBCCommand::~TQXPhysODBCCommand() = default;

TQXPhysODBCConnectionBase* TQXPhysODBCCommand::GetConnection() const {
  // The cast holds because the constructor accepts nothing but a TQXPhysODBCConnectionBase.
  return static_cast<TQXPhysODBCConnectionBase*>(FConnectionObj);
}

// ---------------------------------------------------------------------------------------------
// Type mapping

void TQXPhysODBCCommand::UpdateMapping() {
  // The mapping is a snapshot taken at prepare. A change to the format options or fetch items that
  // are copied here reaches the type mapping with the next prepare, not with the next execution.
  TQXPhysODBCConnectionBase* conn = GetConnection();
  TODBCConnection* odbc = conn->GetODBCConnection();
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  FServerVersion = meta->GetServerVersion();
  FMapping.FRdbmsKind = odbc->GetRdbmsKind();
  FMapping.FSupportedOptions = conn->GetSupportedOptions();
  FMapping.FDriverKind = odbc->GetDriverKind();
  FMapping.FDriverVersion = odbc->GetDriverVersion();
  FMapping.FDriverODBCVersion = odbc->GetDriverODBCVersion();
  FMapping.FServerVersion = FServerVersion;
  FMapping.FNumType = conn->GetNumType();
  FMapping.FMSSQLVariantBinary = odbc->GetMSSQLVariantBinary();
  FMapping.FMaxBcdPrecision = format->GetMaxBcdPrecision();
  FMapping.FMaxBcdScale = format->GetMaxBcdScale();
  FMapping.FFetchItems = FetchOptions()->GetItems();
}

// ASize is passed by reference and the mapping may change it. A caller that still needs the size
// it had passes a copy, as CreateDescribeInfos and CreateParamInfos do with outSize.
void TQXPhysODBCCommand::SQL2ADColInfo(SQLSMALLINT ASQLDataType, bool AUnsigned, SQLLEN& ASize,
                                       SQLSMALLINT ADecimalDigits, TQXDataType& AType, TQXDataAttributes& AAttrs,
                                       int& ALen, int& APrec, int& AScale) {
  FMapping.SQL2ADColInfo(ASQLDataType, AUnsigned, ASize, ADecimalDigits, AType, AAttrs, ALen, APrec, AScale);
}

SQLSMALLINT TQXPhysODBCCommand::AD2SQLDataType(TQXDataType AType, bool AFixedLen, SQLLEN& AColumnSize,
                                               SQLSMALLINT& AScale) {
  return FMapping.AD2SQLDataType(AType, AFixedLen, AColumnSize, AScale);
}

SQLSMALLINT TQXPhysODBCCommand::AD2CDataType(TQXDataType AType) { return FMapping.AD2CDataType(AType); }

bool TQXPhysODBCCommand::CheckFetchColumn(TQXDataType AType, SQLSMALLINT ASQLDataType) {
  return FMapping.CheckFetchColumn(AType, ASQLDataType);
}

// ---------------------------------------------------------------------------------------------
// Sizes and the way of execution

uint32_t TQXPhysODBCCommand::GetRowsetSize(uint32_t ARequested) const {
  // With block fetch a request for 50 rows stays 50. Without it, or on a default result set, it
  // becomes 1 and InternalFetchRowSet goes round once per row.
  return FStatementProps.Contains(P::cpRowSet) && !FStatementProps.Contains(P::cpDefaultCrs) ? ARequested : 1;
}

uint32_t TQXPhysODBCCommand::GetParamsetSize(uint32_t ATimes) const {
  return FStatementProps.Contains(P::cpParamSet) ? ATimes : 1;
}

bool TQXPhysODBCCommand::MatchParamsetSize(uint32_t ANeeded, uint32_t ABound) const {
  // With parameter sets the match has to be exact: InternalExecute hands the buffer's row count to
  // Execute, so a buffer bound for 100 rows that served a run of 10 would send 90 rows too many.
  // Without sets one row is all that is ever bound, and 0 and 1 count as equal.
  if (FStatementProps.Contains(P::cpParamSet)) return ANeeded == ABound;
  return ANeeded <= 1 && ABound <= 1;
}

bool TQXPhysODBCCommand::IsDML() const {
  return FCommandKind == CK::skInsert || FCommandKind == CK::skUpdate || FCommandKind == CK::skDelete ||
         FCommandKind == CK::skMerge;
}

bool TQXPhysODBCCommand::IsStoredProc() const {
  return FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
         FCommandKind == CK::skStoredProcNoCrs;
}

// The answer is worked out anew on each call and not stored. InternalPrepare skips the prepare
// when it is true, and the executions pass the SQL text along when it is true, so what it depends
// on has to stay the same between the two.
bool TQXPhysODBCCommand::UseExecDirect() {
  // The option wins over everything below, including the test for the kind of database.
  if (ResourceOptions()->GetDirectExecute()) return true;
  const TQXFetchMode mode = FetchOptions()->GetMode();
  bool direct = false;
  switch (FCommandKind) {
    // Selects run directly when they have no parameters and the mode fetches all rows or checks
    // for an exact count. Together with the last line, the exclusion of SQL Anywhere leaves this
    // to SQL Server.
    case CK::skSelect: case CK::skSelectForLock: case CK::skSelectForUnLock:
      direct = FParams->GetCount() == 0 && (mode == TQXFetchMode::fmAll || mode == TQXFetchMode::fmExactRecsMax) &&
               FMapping.FRdbmsKind != RK::mkASA;
      break;
    case CK::skCreate: case CK::skAlter: case CK::skDrop: case CK::skStoredProc: case CK::skStoredProcNoCrs:
    case CK::skSet: case CK::skSetSchema: case CK::skOther:
      direct = true;
      break;
    // Reads a flag that SetupStatementBeforePrepare sets from the fetch items, so during the setup
    // the flag must be in place before this method is asked.
    case CK::skStoredProcWithCrs: direct = !FStatementProps.Contains(P::cpLateBindedData); break;
    case CK::skExecute: direct = FParams->GetCount() == 0; break;
    // Inserts, updates, deletes and merges end here and are prepared, unless the option asked for
    // direct execution.
    default: break;
  }
  // Only SQL Server and SQL Anywhere gain from skipping the prepare round trip.
  return direct && (FMapping.FRdbmsKind == RK::mkMSSQL || FMapping.FRdbmsKind == RK::mkASA);
}

// ---------------------------------------------------------------------------------------------
// Statement setup

void TQXPhysODBCCommand::SetupStatementBeforePrepare(TODBCStatementBase* AStatement) {
  using So = TQXPhysODBCSupportedOption;
  TQXFetchOptions* fetch = FetchOptions();
  TQXResourceOptions* res = ResourceOptions();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const RK kind = FMapping.FRdbmsKind;
  const DK driver = FMapping.FDriverKind;
  const TQXPhysODBCSupportedOptions supported = GetConnection()->GetSupportedOptions();

  // The flags start afresh with each statement. CreateParamInfos adds the output flags later and
  // therefore has to run after this method, or they would be wiped.
  FStatementProps = {};
  // Read by InternalExecute, which then makes a new statement before it runs a single row from an
  // offset above 0.
  if (driver == DK::dkSQLNC) FStatementProps.Include(P::cpResetOnArrayOffset);
  // CreateParamInfos acts on this flag by putting "@" in front of names that lack it.
  if (res->GetUnifyParams() && (kind == RK::mkMSSQL || kind == RK::mkASA || driver == DK::dkSybaseASE) &&
      (IsStoredProc() || FMetaInfoKind == MK::mkProcs || FMetaInfoKind == MK::mkProcArgs))
    FStatementProps.Include(P::cpStripAtFromParam);
  // A first assumption from the fetch options, made before the columns are known. It steers the
  // choice of cursor and of direct execution; CreateDescribeInfos later clears it and sets it
  // again from the columns it finds.
  if (fetch->GetItems().Contains(TQXFetchItem::fiBlobs)) FStatementProps.Include(P::cpLateBindedData);

  AStatement->SetPieceBuffLen(262144);
  // This limit also decides in SetParamValues whether long values of a parameter array may be kept
  // in the variable's own buffer.
  AStatement->SetStrsMaxSize(static_cast<SQLLEN>(format->GetMaxStringSize()));
  AStatement->SetStrsTrim(format->GetStrsTrim());
  AStatement->SetStrsEmpty2Null(format->GetStrsEmpty2Null());
  AStatement->SetMoneySupported(supported.Contains(So::soMoney));

  // For a catalog request FCommandStatement is null, so the comparison fails and the parameter
  // attributes below are skipped.
  const bool withParams = FCommandStatement == AStatement && FParams->GetCount() > 0;
  if (withParams) {
    // DB2 runs the array non-atomically: a row that fails does not undo the other rows of the same
    // array.
    if (kind == RK::mkDB2 && (FCommandKind == CK::skDelete || FCommandKind == CK::skInsert ||
                              FCommandKind == CK::skMerge || FCommandKind == CK::skUpdate))
      FCommandStatement->SetPARAMOPT_ATOMIC(0);
    // cpParamSet is set even when the array holds one row. It tells that arrays can be bound, and
    // InternalExecute takes the single call for all rows because of it.
    if (supported.Contains(So::soParamSet)) {
      if (FParams->GetArraySize() > 1) FCommandStatement->SetPARAMSET_SIZE(static_cast<SQLULEN>(FParams->GetArraySize()));
      FStatementProps.Include(P::cpParamSet);
      FCommandStatement->SetParamSetSupported(true);
    }
  }

  switch (fetch->GetCursorKind()) {
    case TQXCursorKind::ckAutomatic:
      if (kind == RK::mkMSSQL) {
        // Asked after cpLateBindedData was set above, since the answer for procedures with a
        // cursor depends on that flag.
        const bool direct = UseExecDirect();
        if (GetTracing())
          Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, u"MSSQL automatic cursor",
                {u"ServerVersion", FServerVersion, u"Mode", static_cast<int>(fetch->GetMode()), u"GetMetainfoKind",
                 static_cast<int>(FMetaInfoKind), u"UseExecDirect", direct});
        // From server version 9 on, the default result set is taken whatever the fetch mode. An
        // older server gets it when all rows are read anyway or the statement runs directly;
        // otherwise it falls to the static cursor.
        if (IsSQLServer(driver) && (FServerVersion >= C_Version9 || fetch->GetMode() == TQXFetchMode::fmAll ||
                                    fetch->GetMode() == TQXFetchMode::fmExactRecsMax || direct)) {
          // Choosing the default result set also gives up block fetch and the concurrency setting
          // further down, as both are skipped once cpDefaultCrs is in the flags.
          AStatement->SetSQLULenAttribute(C_SS_CURSOR_OPTIONS, C_SS_CO_OFF);
          FStatementProps.Include(P::cpDefaultCrs);
        } else {
          AStatement->SetCURSOR_TYPE(SQL_CURSOR_STATIC);
        }
      } else if (kind == RK::mkDB2) {
        // With BLOBs among the fetch items this cursor holds back block fetch at first.
        // SetupStatementAfterDescribe turns it on later when no described column needs to be read
        // by data calls.
        AStatement->SetCURSOR_TYPE(SQL_CURSOR_FORWARD_ONLY);
      } else if (FStatementProps.Contains(P::cpLateBindedData) && !IsDML()) {
        // A dynamic cursor lets late-bound values be read from a block of rows. DML reads none,
        // and some drivers (psqlODBC) run a parameter array one row per round trip on a
        // statement that has one.
        AStatement->SetCURSOR_TYPE(SQL_CURSOR_DYNAMIC);
      }
      break;
    case TQXCursorKind::ckDefault:
      // For other drivers the default cursor means that no cursor attribute is touched at all.
      if (IsSQLServer(driver)) {
        AStatement->SetSQLULenAttribute(C_SS_CURSOR_OPTIONS, C_SS_CO_OFF);
        FStatementProps.Include(P::cpDefaultCrs);
      }
      break;
    case TQXCursorKind::ckDynamic: AStatement->SetCURSOR_TYPE(SQL_CURSOR_DYNAMIC); break;
    case TQXCursorKind::ckStatic: AStatement->SetCURSOR_TYPE(SQL_CURSOR_STATIC); break;
    case TQXCursorKind::ckForwardOnly:
      // SQL Server gets its own forward-only option in place of the cursor type. cpDefaultCrs is
      // not set here, so concurrency and block fetch are still arranged below.
      if (IsSQLServer(driver))
        AStatement->SetSQLULenAttribute(C_SS_CURSOR_OPTIONS, C_SS_CO_FFO);
      else
        AStatement->SetCURSOR_TYPE(SQL_CURSOR_FORWARD_ONLY);
      break;
  }

  // Selects that lock or unlock rows keep the concurrency the statement already has; everything
  // else is made read-only.
  if (!FStatementProps.Contains(P::cpDefaultCrs)) {
    if (FCommandKind != CK::skSelectForLock && FCommandKind != CK::skSelectForUnLock)
      AStatement->SetCONCURRENCY(SQL_CONCUR_READ_ONLY);
    SetupStatementAfterDescribe(AStatement);
  }

  // SQL_NOSCAN_ON stops the driver from looking for ODBC escapes in the text. That is acceptable
  // where the library expands macros and escapes itself, but a procedure call must stay out: it is
  // sent as the ODBC call escape, which the driver has to find and translate.
  if ((kind == RK::mkMSSQL || kind == RK::mkDB2) && !IsStoredProc() && FParams->GetCount() == 0 &&
      res->GetMacroExpand() && res->GetEscapeExpand())
    AStatement->SetNOSCAN(SQL_NOSCAN_ON);
}

void TQXPhysODBCCommand::SetupStatementAfterDescribe(TODBCStatementBase* AStatement) {
  // The method runs twice, before the prepare and once the columns are described. The test for
  // cpRowSet makes the second call do nothing when the first already succeeded.
  if (FStatementProps.Contains(P::cpDefaultCrs) || FStatementProps.Contains(P::cpRowSet)) return;
  if (!GetConnection()->GetSupportedOptions().Contains(TQXPhysODBCSupportedOption::soRowSet)) return;
  // A forward-only cursor whose columns are read by data calls can only do so row by row.
  if (FStatementProps.Contains(P::cpLateBindedData) && AStatement->GetCURSOR_TYPE() == SQL_CURSOR_FORWARD_ONLY) return;
  // A rowset option of 0 or less still gives a block of one row.
  AStatement->SetROW_ARRAY_SIZE(static_cast<SQLULEN>(std::max(FetchOptions()->GetActualRowsetSize(), 1)));
  FStatementProps.Include(P::cpRowSet);
}

// ---------------------------------------------------------------------------------------------
// Prepare, unprepare

void TQXPhysODBCCommand::InternalPrepare() {
  // Has to come first: the statement setup, UseExecDirect and the descriptions of columns and
  // parameters all read FMapping.
  UpdateMapping();
  TODBCConnection* odbc = GetConnection()->GetODBCConnection();
  if (FMetaInfoKind != MK::mkNone) {
    if (FCommandKind == CK::skUnknown) FCommandKind = CK::skSelect;
    // A catalog request has no text to prepare and no parameters to describe, so it is done after
    // the setup; OpenMetaInfo runs the catalog function later. FCommandStatement stays null, and
    // the execution and parameter methods return early on that.
    auto statement = std::make_unique<TODBCMetaInfoStatement>(odbc, this);
    FMetainfoStatement = statement.get();
    FStatement = std::move(statement);
    SetupStatementBeforePrepare(FStatement.get());
    return;
  }
  if (IsStoredProc()) {
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnection->CreateMetadata(meta);
    TQXPhysParsedName name;
    meta->DecodeObjName(Trim(FCommandText), name, this, {});
    // Emptied so that the test below can tell whether a call text still has to be generated.
    FDbCommandText.clear();
    // The parameter list is generated when the fetch items ask for metadata; without that the
    // parameters the caller defined are used as they are.
    if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) GenerateStoredProcParams(name, FOverload);
    if (FDbCommandText.empty()) {
      // The ODBC call escape, which every driver turns into its database's call; the dialects'
      // own calls are written for their native clients (session variables, numbered markers).
      IPtr<IQXPhysCommandGenerator> gen(new TQXPhysCommandGenerator(static_cast<IQXPhysCommand*>(this)));
      // The generator needs the parameters, options and mapping before it builds the call.
      gen->SetParams(FParams);
      gen->SetOptions(FOptions.Get());
      gen->SetMappingHandler(FMappingHandler.Get());
      FDbCommandText = gen->GenerateStoredProcCall(name.FCatalog, name.FSchema, name.FBaseObject, name.FObject,
                                                   CK::skStoredProc);
      // The generator may settle on a more exact kind than the one passed in. It is taken back
      // here because the setup and UseExecDirect below decide by FCommandKind.
      FCommandKind = gen->GetCommandKind();
    }
  } else if (FCommandKind == CK::skUnknown) {
    FCommandKind = CK::skSelect;
  }
  GenerateLimitSelect();
  GenerateParamMarkers();

  auto statement = std::make_unique<TODBCCommandStatement>(odbc, this);
  FCommandStatement = statement.get();
  FStatement = std::move(statement);
  try {
    // The order matters: ODBC refuses a change of cursor type or concurrency on a statement that
    // is already prepared. The parameters come last because their flags would be reset by the
    // setup.
    SetupStatementBeforePrepare(FStatement.get());
    if (!UseExecDirect()) FCommandStatement->Prepare(FDbCommandText);
    if (FParams->GetCount() > 0) {
      CreateParamInfos();
      // The list can be empty although parameters exist, namely when no marker found its
      // parameter. Otherwise the buffer is bound for the whole array now, and SetParamValues binds
      // again if a run needs another size.
      if (FCommandStatement->GetParamList()->Count() > 0)
        BindParams(GetParamsetSize(static_cast<uint32_t>(std::max(FParams->GetArraySize(), 1))));
    }
  } catch (...) {
    // Brings the command back to the unprepared state. The descriptions hold plain pointers to
    // variables of the statement and go first; with FStatement empty a later InternalUnprepare
    // returns at once.
    FParInfos.clear();
    FCommandStatement = nullptr;
    FStatement.reset();
    throw;
  }
}

void TQXPhysODBCCommand::InternalUnprepare() {
  // Makes a second unprepare, or one after a failed prepare, do nothing.
  if (!FStatement) return;
  // A forced close, which still reads the output values. It needs the statement and the parameter
  // descriptions, so it comes before they are dropped.
  CloseStatement(-1, true, false, true);
  if (FMetaInfoKind == MK::mkNone) DestroyParamInfos();
  // The descriptions are released while the statement still exists, because their variables belong
  // to it. The two plain pointers are cleared before the statement they point to is freed.
  DestroyDescribeInfos();
  FCommandStatement = nullptr;
  FMetainfoStatement = nullptr;
  FStatement.reset();
}

// ---------------------------------------------------------------------------------------------
// Result columns

void TQXPhysODBCCommand::CreateDescribeInfos() {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  TODBCStatementBase* stmt = FStatement.get();
  const bool meta = FMetaInfoKind != MK::mkNone;
  const TQXDataType strsType = GetConnection()->GetStrsType();
  const bool v3 = FMapping.FDriverODBCVersion >= C_ODBCVersion3;
  // The assumption made before the prepare is dropped; from here on the flag means that at least
  // one column described so far is really read by data calls.
  FStatementProps.Exclude(P::cpLateBindedData);
  // For procedure arguments 13 columns are described, whatever number the driver reports.
  const int count = FMetaInfoKind == MK::mkProcArgs ? 13 : stmt->NumResultCols();
  // The vector gets its full size before the loop, so the references taken into it stay valid
  // while columns are added.
  FColInfos.assign(static_cast<size_t>(count), TQXODBCVarInfoRec());
  uint32_t largest = 0;
  IPtr<IQXPhysConnectionMetadata> connMeta;
  FConnection->CreateMetadata(connMeta);
  for (int i = 1; i <= count; ++i) {
    TQXODBCVarInfoRec& info = FColInfos[static_cast<size_t>(i - 1)];
    TODBCSelectItem item(stmt, static_cast<SQLSMALLINT>(i));
    info.FName = item.GetName();
    // The origin of a column is asked for when the driver reports ODBC 3 or later; with an older
    // one the origin names stay empty.
    if (v3) {
      info.FOriginTabName = item.GetBASE_TABLE_NAME();
      info.FOriginColName = item.GetBASE_COLUMN_NAME();
      // Table and column name count as a pair. If either is missing, as with a computed column,
      // both are cleared and neither catalog nor schema is asked for.
      if (!info.FOriginTabName.empty() && !info.FOriginColName.empty()) {
        info.FOriginCatalogName = item.GetBASE_CATALOG_NAME();
        info.FOriginSchemaName = item.GetBASE_SCHEMA_NAME();
      } else {
        info.FOriginTabName.clear();
        info.FOriginColName.clear();
      }
    }
    info.FPos = static_cast<int16_t>(i);
    info.FSrcSQLDataType = item.GetSQLDataType();
    // The size is cut down while still unsigned, so a huge value becomes the mark for "unlimited"
    // and cannot turn negative in the signed type.
    info.FColSize = static_cast<SQLLEN>(std::min<SQLULEN>(item.GetColumnSize(), C_ODBCUnlimited));
    info.FScale = item.GetScale();

    // A reference, so every change to t below changes the description's source type.
    SQLSMALLINT& t = info.FSrcSQLDataType;
    if (meta) {
      // Fixed-length texts of a catalog result are treated as variable ones, whichever way the
      // driver describes them.
      if (t == SQL_WCHAR) t = SQL_WVARCHAR;
      else if (t == SQL_CHAR) t = SQL_VARCHAR;
    } else if (strsType == D::dtAnsiString) {
      // Example: with ANSI strings asked for, a column described as SQL_WVARCHAR is read as
      // SQL_VARCHAR. The long and the fixed types move to their ANSI counterparts in the same way.
      if (t == C_SQL_LONGVARGRAPHIC || t == SQL_WLONGVARCHAR) t = SQL_LONGVARCHAR;
      else if (t == C_SQL_VARGRAPHIC || t == SQL_WVARCHAR) t = SQL_VARCHAR;
      else if (t == C_SQL_GRAPHIC || t == SQL_WCHAR) t = SQL_CHAR;
    } else if (strsType == D::dtWideString) {
      // The opposite direction. The graphic types need no entry here, since they are wide already.
      if (t == SQL_LONGVARCHAR) t = SQL_WLONGVARCHAR;
      else if (t == SQL_CHAR) t = SQL_WCHAR;
      else if (t == SQL_VARCHAR) t = SQL_WVARCHAR;
    }

    if (IsSQLServer(FMapping.FDriverKind)) {
      auto encode = [&](SQLUSMALLINT ACat, SQLUSMALLINT ASch, SQLUSMALLINT AObj) {
        const String obj = item.GetStrAttr(AObj);
        // Without an object name the column gets no extended type name, even if a catalog or
        // schema was reported.
        if (obj.empty()) return;
        TQXPhysParsedName name;
        name.FCatalog = item.GetStrAttr(ACat);
        name.FSchema = item.GetStrAttr(ASch);
        name.FObject = obj;
        info.FExtName = connMeta->EncodeObjName(name, this, {});
      };
      if (info.FSrcSQLDataType == SQL_SS_XML) encode(1222, 1223, 1224);
      else if (info.FSrcSQLDataType == SQL_SS_UDT) encode(1218, 1219, 1220);
    }

    bool isUnsigned = item.GetUNSIGNED() == SQL_TRUE;
    if (item.GetNULLABLE() == SQL_NULLABLE) info.FAttrs.Include(A::caAllowNull);
    if (item.GetAUTO_UNIQUE_VALUE() == SQL_TRUE) {
      // An auto-increment column is marked as allowing null whatever NULLABLE answered.
      info.FAttrs.Include(A::caAutoInc).Include(A::caAllowNull);
      if (info.FSrcSQLDataType == C_SQL_INFX_BIGINT) {
        isUnsigned = true;
        info.FAttrs.Include(A::caReadOnly);
      }
    }
    // Only a clear "read only" sets the attribute. When the driver does not know whether the
    // column can be updated, the column stays writable.
    if (item.GetUPDATABLE() == SQL_ATTR_READONLY) info.FAttrs.Include(A::caReadOnly);
    if (item.IsFixedLen()) info.FAttrs.Include(A::caFixedLen);
    if (item.GetSEARCHABLE() != SQL_PRED_NONE) info.FAttrs.Include(A::caSearchable);
    if (item.GetROWVER() == SQL_TRUE) info.FAttrs.Include(A::caRowVersion);

    // SQLite keeps no declared length, and its ODBC driver describes a text or BLOB by the
    // declared one or a guess (a BLOB as BINARY of 255, a computed text as VARCHAR of 255): a text
    // is read as an unsized one and bytes as a BLOB, their values in pieces, whatever the length.
    if (FMapping.FRdbmsKind == RK::mkSQLite && !meta && IsUnsizedOnSQLite(info.FSrcSQLDataType)) {
      info.FAttrs.Exclude(A::caFixedLen);
      // Example for a text: described as VARCHAR of 255 with a string limit of 4000, it gets the
      // size 4000; a declared size above the limit is kept.
      if (info.FSrcSQLDataType == SQL_BINARY || info.FSrcSQLDataType == SQL_VARBINARY)
        info.FSrcSQLDataType = SQL_LONGVARBINARY;
      else
        info.FColSize = std::max<SQLLEN>(info.FColSize, format->GetMaxStringSize());
    }
    int len = 0, prec = 0, scale = 0;
    // First of two mappings: from the type the driver described to the library's source type,
    // along with the attributes.
    SQL2ADColInfo(info.FSrcSQLDataType, isUnsigned, info.FColSize, info.FScale, info.FSrcDataType, info.FAttrs, len,
                  prec, scale);
    if (meta) {
      // Catalog results bypass the user's mapping rules: they only have ANSI texts widened, so
      // their layout does not depend on the format options.
      info.FDestDataType = info.FSrcDataType == D::dtAnsiString ? D::dtWideString : info.FSrcDataType;
    } else {
      // A negative length from the mapping counts as 0, since the resolver takes an unsigned size.
      uint32_t size = static_cast<uint32_t>(std::max(len, 0));
      format->ResolveDataType(info.FName, info.FSrcDataType, size, prec, scale, info.FDestDataType, size, true);
    }

    TQXDataAttributes outAttrs;
    // A column passes through three types: the source type as described, the destination type the
    // options ask for, and the out type that ODBC is asked to deliver. The destination is mapped
    // to an SQL type here and back to a library type below; where out and destination differ,
    // StoreRow converts each value.
    info.FOutSQLDataType =
        AD2SQLDataType(info.FDestDataType, info.FAttrs.Contains(A::caFixedLen), info.FColSize, info.FScale);
    // When the type is unchanged, or the destination has no SQL type, the column is bound with the
    // driver's own type, so nothing is lost on the way there and back.
    SQLSMALLINT mapped = info.FOutSQLDataType;
    if (mapped == 0 || info.FDestDataType == info.FSrcDataType) mapped = info.FSrcSQLDataType;
    // A copy, because the mapping may change the size and FColSize is still needed for binding.
    SQLLEN outSize = info.FColSize;
    SQL2ADColInfo(info.FOutSQLDataType != 0 ? info.FOutSQLDataType : info.FSrcSQLDataType, isUnsigned, outSize,
                  info.FScale, info.FOutDataType, outAttrs, info.FADLen, prec, info.FADScale);
    // Stored after the second mapping, which worked with the type derived from the destination.
    info.FOutSQLDataType = mapped;
    if (info.FSrcDataType == D::dtBCD && info.FOutDataType == D::dtFmtBCD) info.FOutDataType = D::dtBCD;

    // A column that is passed over here or below keeps its description but gets no variable. It
    // still appears among the columns, and InternalFetchRowSet leaves it out of the targets.
    if (!CheckFetchColumn(info.FSrcDataType, info.FSrcSQLDataType)) continue;
    const SQLSMALLINT cType = AD2CDataType(info.FOutDataType);
    if (cType == 0) continue;
    TODBCColumn* var = stmt->AddCol(static_cast<SQLSMALLINT>(i), info.FOutSQLDataType, info.FColSize, cType);
    var->SetScale(info.FScale);
    var->SetName(info.FName);
    // Once one column on SQL Server is read by data calls, every bound column after it is too.
    // With an integer, a long text and another integer, the first stays bound while the text and
    // the second integer are read by calls, so that the calls run in column order behind the last
    // bound column.
    if (FMapping.FRdbmsKind == RK::mkMSSQL && FStatementProps.Contains(P::cpLateBindedData))
      var->SetForceLateBinding(true);
    var->UpdateFlags();
    if (var->GetLateBinding()) FStatementProps.Include(P::cpLateBindedData);
    info.FVar = var;
    // Sizes the shared buffer by bounded columns that need no conversion. Outside catalog requests
    // texts and bytes do not count, as StoreRow reads them where the driver put them; an unlimited
    // size is left out, as it would ask for a senseless amount of memory.
    if (info.FOutDataType == info.FDestDataType && (meta || !(info.FOutDataType >= D::dtAnsiString &&
                                                             info.FOutDataType <= D::dtHBFile)) &&
        var->GetDataSize() != C_ODBCUnlimited)
      largest = std::max(largest, static_cast<uint32_t>(std::max<SQLLEN>(var->GetDataSize(), 0)));
  }
  FBuffer->Check(largest);
}

void TQXPhysODBCCommand::DestroyDescribeInfos() {
  // The descriptions go before the variables they point to. The statement may already be gone.
  FColInfos.clear();
  FColumnIndex = 0;
  if (FStatement) FStatement->UnbindColumns();
}

void TQXPhysODBCCommand::DescribeResult() {
  // The order is fixed: describing the columns settles whether any is read by data calls, that
  // decides about block fetch, and block fetch decides for how many rows the columns are bound.
  CreateDescribeInfos();
  SetupStatementAfterDescribe(FStatement.get());
  if (FStatement->GetColumnList()->Count() > 0)
    FStatement->BindColumns(GetRowsetSize(static_cast<uint32_t>(std::max(FetchOptions()->GetActualRowsetSize(), 1))));
}

bool TQXPhysODBCCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  // The column descriptions are made by the open, so the command is opened here before they are
  // walked.
  const bool result = OpenBlocked();
  // An ID of -1 starts a table: it gets its name and number, and the walk of InternalColInfoGet
  // goes back to the first column. With any other ID the walk continues where it stands.
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    // Each result set is a table of its own: a manager finds a later set's table by this number.
    ATabInfo.FSourceID = std::max(GetRecordSetIndex(), 0) + 1;
    FColumnIndex = 0;
  }
  return result;
}

bool TQXPhysODBCCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  // FColumnIndex moves on by one per call; false tells the caller that the columns are used up.
  if (FColumnIndex >= FColInfos.size()) return false;
  const TQXODBCVarInfoRec& info = FColInfos[FColumnIndex++];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceTypeName = info.FExtName;
  AColInfo.FSourceType = info.FSrcDataType;
  AColInfo.FOriginTabName.FCatalog = info.FOriginCatalogName;
  AColInfo.FOriginTabName.FSchema = info.FOriginSchemaName;
  AColInfo.FOriginTabName.FObject = info.FOriginTabName;
  AColInfo.FOriginColName = info.FOriginColName;
  AColInfo.FType = info.FDestDataType;
  AColInfo.FLen = info.FADLen;
  // The precision is the column size as mapped, while length and scale come from the second
  // mapping in CreateDescribeInfos.
  AColInfo.FPrec = static_cast<int>(info.FColSize);
  AColInfo.FScale = info.FADScale;
  AColInfo.FAttrs = info.FAttrs;
  AColInfo.FForceAddOpts = {};
  // The database assigns the number during the insert, so the value in the row is out of date
  // afterwards.
  if (info.FAttrs.Contains(A::caAutoInc)) AColInfo.FForceAddOpts.Include(TQXDataOption::coAfterInsChanged);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Parameters

void TQXPhysODBCCommand::CreateParamInfos() {
  // One description is made per marker, not per parameter: a name used twice in the text gives two
  // entries and two variables that share the same FParamIndex.
  if (FParams->GetCount() == 0 || !FCommandStatement) return;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  // 0 (as ODBC drivers answer for no limit) and below mean no limit.
  const int maxName = meta->GetParamNameMaxLength();
  const bool byName = FParams->GetBindMode() == TQXParamBindMode::pbByName;
  TStrings* markers = FParams->GetMarkers();
  const int count = markers->GetCount();
  FParInfos.assign(static_cast<size_t>(count), TQXODBCVarInfoRec());
  std::set<String> names;
  for (int i = 0; i < count; ++i) {
    // A pass of its own that collects all names first, so that a shortened name can avoid one
    // whose marker comes later.
    TQXParam* param = byName ? FParams->FindParam(markers->GetStrings(i)) : FParams->FindParam(i + 1);
    if (byName && param) names.insert(param->GetName());
  }
  for (int i = 0; i < count; ++i) {
    TQXODBCVarInfoRec& info = FParInfos[static_cast<size_t>(i)];
    TQXParam* param = nullptr;
    if (byName) {
      param = FParams->FindParam(markers->GetStrings(i));
      if (param) {
        info.FName = param->GetName();
        if (FStatementProps.Contains(P::cpStripAtFromParam) && (info.FName.empty() || info.FName[0] != u'@'))
          info.FName = u"@" + info.FName;
        if (maxName > 0 && static_cast<int>(info.FName.size()) > maxName) {
          // Cut to the limit with the marker's number behind; cut further while that meets
          // another parameter's name.
          const String suffix = u"_" + IntToStr(i + 1);
          // Example: with a limit of 10, "CustomerNumber" at the third marker becomes
          // "Customer_3"; if that name is taken, "Custome_3" is tried next.
          int keep = std::max(maxName - static_cast<int>(suffix.size()), 0);
          String cut = info.FName.substr(0, static_cast<size_t>(keep)) + suffix;
          while (keep > 0 && names.count(cut) > 0) cut = info.FName.substr(0, static_cast<size_t>(--keep)) + suffix;
          info.FName = cut;
          names.insert(cut);
        }
      }
    } else {
      param = FParams->FindParam(i + 1);
    }
    if (!param) {
      // A marker without a parameter stays in the list to keep the numbering, but gets no
      // variable. SetParamValues and GetParamValues pass over it by its index of -1.
      info.FPos = -1;
      info.FParamIndex = -1;
      continue;
    }
    info.FPos = static_cast<int16_t>(i);
    info.FParamIndex = static_cast<int16_t>(param->GetIndex());
    const TParamType ptype = param->GetParamType();
    // Output and input-output parameters set both flags, a function result just the second.
    // CloseStatement goes by cpOutResParams when it decides whether the remaining results must be
    // read to the end.
    if (ptype == TParamType::ptOutput || ptype == TParamType::ptInputOutput)
      FStatementProps.Include(P::cpOutParams).Include(P::cpOutResParams);
    else if (ptype == TParamType::ptResult)
      FStatementProps.Include(P::cpOutResParams);
    info.FParamType = ptype;
    // Kept so that CheckParamMatching can compare the parameter at execution with what was
    // prepared.
    info.FDataType = param->GetDataType();
    if (info.FDataType == TFieldType::ftUnknown) ParTypeUnknownError(param);

    TFieldType destFieldType;
    uint32_t size = 0;
    int32_t prec = 0, scale = 0;
    format->ResolveFieldType(param->GetName(), param->GetDataType(), param->GetQXDataType(),
                             static_cast<uint32_t>(std::max(param->GetSize(), 0)), param->GetPrecision(),
                             param->GetNumericScale(), destFieldType, size, prec, scale, info.FSrcDataType,
                             info.FDestDataType, false);
    // For decimal and currency values the column size is the precision, for everything else the
    // size in characters or bytes. A parameter with precision 18 and scale 4 gets the size 18.
    info.FColSize = IsBcd(info.FDestDataType) || info.FDestDataType == D::dtCurrency ? prec : static_cast<SQLLEN>(size);
    info.FScale = static_cast<SQLSMALLINT>(scale);
    const bool output = ptype == TParamType::ptOutput || ptype == TParamType::ptInputOutput;
    // Long types become plain strings for output and input-output parameters. Inputs and function
    // results keep the type they were resolved to.
    if (FMapping.FRdbmsKind == RK::mkASA && output) {
      if (info.FDestDataType == D::dtBlob) info.FDestDataType = D::dtByteString;
      else if (info.FDestDataType == D::dtMemo) info.FDestDataType = D::dtAnsiString;
      else if (info.FDestDataType == D::dtWideMemo) info.FDestDataType = D::dtWideString;
    }
    const bool fixed = info.FDataType == TFieldType::ftBytes || info.FDataType == TFieldType::ftFixedChar ||
                       info.FDataType == TFieldType::ftFixedWideChar;
    info.FSrcSQLDataType = FMapping.AD2SQLDataType(info.FSrcDataType);
    info.FOutSQLDataType = AD2SQLDataType(info.FDestDataType, fixed, info.FColSize, info.FScale);
    // Without an SQL type the parameter cannot be bound, so the prepare stops with an error that
    // names it.
    if (info.FOutSQLDataType == 0) ParTypeMapError(param);
    // A copy, so that the mapping back cannot change the size the variable is bound with.
    SQLLEN outSize = info.FColSize;
    TQXDataAttributes attrs;
    int len = 0, p = 0, s = 0;
    SQL2ADColInfo(info.FOutSQLDataType, false, outSize, info.FScale, info.FOutDataType, attrs, len, p, s);
    if (info.FDestDataType == D::dtBCD && info.FOutDataType == D::dtFmtBCD) info.FOutDataType = D::dtBCD;

    auto var = std::make_unique<TODBCParameter>();
    var->SetParamType(TQXPhysODBCTypeMapping::AD2SQLParamType(ptype));
    // Descriptions count markers from 0, ODBC counts from 1: the first marker has FPos 0 and
    // position 1.
    var->SetPosition(static_cast<SQLSMALLINT>(info.FPos + 1));
    var->SetName(info.FName);
    var->SetDumpLabel(param->GetDisplayName());
    var->SetColumnSize(info.FColSize);
    var->SetScale(info.FScale);
    var->SetSQLDataType(info.FOutSQLDataType);
    var->SetCDataType(AD2CDataType(info.FOutDataType));
    if (FMapping.FRdbmsKind == RK::mkMSAccess && info.FDestDataType == D::dtBoolean) var->SetMSAccBoolean(true);
    // Comes after type, size and scale are set. SetParamValues calls it again whenever it changes
    // one of them.
    var->UpdateFlags();
    // The statement's list owns the variable; the description keeps a plain pointer that is good
    // until DestroyParamInfos.
    info.FVar = FCommandStatement->GetParamList()->Add(std::move(var));
  }
}

void TQXPhysODBCCommand::DestroyParamInfos() {
  FParInfos.clear();
  if (FCommandStatement) FCommandStatement->UnbindParameters();
}

void TQXPhysODBCCommand::BindParams(uint32_t ARows) {
  TODBCVariableList* list = FCommandStatement->GetParamList();
  // The old buffers are given up together with the values in them, so a bind has to come before
  // the first value of a run is written.
  if (TODBCPageBuffer* buffer = list->GetBuffer()) buffer->FreeBuffers();
  FCommandStatement->BindParameters(std::max<uint32_t>(ARows, 1), false);
}

void TQXPhysODBCCommand::SetParamValues(int ATimes, int AOffset, int AValueIndex) {
  if (!FCommandStatement || FParInfos.empty()) return;
  TODBCVariableList* list = FCommandStatement->GetParamList();
  if (list->Count() == 0) return;
  // Rows beyond the array are cut off: a request for 100 with an array of 10 writes 10.
  const int times = std::min(ATimes, std::max(FParams->GetArraySize(), 1));
  // Two ways of use. With 10, 4 and -1, rows 4 to 9 go into the same rows of the buffer; with 1, 0
  // and 7, value 7 alone goes into row 0, which is how the row-by-row execution feeds its
  // statement.
  const int first = AValueIndex >= 0 ? AValueIndex : AOffset;
  const int last = AValueIndex >= 0 ? AValueIndex + 1 : times;
  // The buffer is sized for all rows from 0, not just for those behind the offset, because rows
  // keep their index in it.
  const uint32_t rows = GetParamsetSize(static_cast<uint32_t>(times));
  const uint32_t bound = list->GetBuffer() && list->GetBuffer()->GetIsAllocated()
                             ? static_cast<uint32_t>(list->GetBuffer()->GetRowCount())
                             : 0;
  bool rebind = !MatchParamsetSize(rows, bound);

  // Sizes first: a value longer, or a number wider, than its variable was bound for grows it,
  // before any value is written (a new buffer would lose them).
  for (TQXODBCVarInfoRec& info : FParInfos) {
    if (info.FParamIndex < 0 || !info.FVar) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor) continue;
    // Stops a run whose parameter was given another type or direction since the prepare.
    CheckParamMatching(param, info.FDataType, info.FParamType, 0);
    TODBCVariable* var = info.FVar;
    // An unlimited variable can take any length and needs no growing.
    if (var->GetColumnSize() == C_ODBCUnlimited) continue;
    int digits = 0, places = 0;
    SQLLEN length = 0;
    const bool bcd = IsBcd(info.FSrcDataType);
    const bool text = IsByRef(info.FSrcDataType);
    // Values of the other types have a fixed width and fit as bound.
    if (!bcd && !text) continue;
    for (int row = first; row < last; ++row) {
      if (param->GetIsNulls(row)) continue;
      if (bcd) {
        TBcd value;
        GetParamData(param, &value, row);
        const int scale = BcdScale(value);
        // Digits before and behind the point are tracked apart, as different rows may set the two.
        // 123.4 needs 3 and 1, 1.2345 needs 1 and 4; together they need 3 and 4, a size of 7 with
        // scale 4.
        digits = std::max(digits, BcdPrecision(value) - scale);
        places = std::max(places, scale);
      } else {
        // The declared size counts too, so short values do not lead to a smaller buffer than the
        // parameter asks for.
        length = std::max<SQLLEN>(length, std::max<SQLLEN>(param->GetDataLength(row), param->GetSize()));
      }
    }
    bool changed = false;
    // The third test catches what the first two let pass. Bound with size 10 and scale 4, a value
    // with 7 digits and 2 places seems to fit, yet leaves room for 6 digits; the size grows to 11
    // and the scale stays 4.
    if (bcd && (var->GetColumnSize() < digits + places || var->GetScale() < places ||
                var->GetColumnSize() - var->GetScale() < digits)) {
      const SQLSMALLINT scale = std::max<SQLSMALLINT>(var->GetScale(), static_cast<SQLSMALLINT>(places));
      info.FScale = scale;
      info.FColSize = std::max<SQLLEN>(var->GetColumnSize(), digits + scale);
      var->SetScale(scale);
      var->SetColumnSize(info.FColSize);
      changed = true;
    } else if (text && length > var->GetColumnSize()) {
      info.FColSize = std::max<SQLLEN>(length, 1);
      var->SetColumnSize(info.FColSize);
      changed = true;
    }
    // Values sent at execution make most drivers run an array one row an execution: an array's
    // long values that all fit the strings' limit go in the variable's own buffer instead.
    // SQLite's driver stores bytes given so as a text cut at their first zero byte.
    if (text) {
      const bool inPlace = rows > 1 && FMapping.FRdbmsKind != RK::mkSQLite && var->GetParamType() == SQL_PARAM_INPUT &&
                           var->GetColumnSize() <= FCommandStatement->GetStrsMaxSize();
      // The setting works both ways: a later run with a single row takes it back. Either change
      // needs a new bind.
      if (inPlace != var->GetInlineLong()) {
        var->SetInlineLong(inPlace);
        changed = true;
      }
    }
    if (changed) {
      var->UpdateFlags();
      rebind = true;
    }
  }
  // One bind after all parameters were checked. Everything written below goes into this buffer.
  if (rebind) BindParams(rows);

  for (TQXODBCVarInfoRec& info : FParInfos) {
    if (info.FParamIndex < 0 || !info.FVar) continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor) continue;
    TODBCVariable* var = info.FVar;
    // Pure outputs and function results have nothing to send, so null goes in their place; an
    // input-output parameter sends its value.
    const bool output = info.FParamType == TParamType::ptOutput || info.FParamType == TParamType::ptResult;
    for (int row = first; row < last; ++row) {
      const SQLLEN target = AValueIndex >= 0 ? 0 : row;
      if (output || param->GetIsNulls(row)) {
        var->SetData(target, nullptr, 0);
        continue;
      }
      void* data = nullptr;
      uint32_t length = 0;
      const bool byRef = IsByRef(info.FSrcDataType);
      GetParamBytes(param, row, byRef, data, length);
      // From the parameter's type to the bound one. GetParamValues makes the same conversion
      // backwards.
      if (info.FOutDataType != info.FSrcDataType) ConvertValue(info.FSrcDataType, info.FOutDataType, data, length, byRef);
      // An empty text is no null pointer: that would be NULL.
      static const char16_t empty[1] = {0};
      var->SetData(target, data ? data : empty, static_cast<SQLLEN>(length));
    }
    // Output values of variable size are bound once their blocks exist.
    if (!var->GetBinded()) var->Bind();
  }
}

void TQXPhysODBCCommand::GetParamValues(int ATimes, int AOffset, int AValueIndex) {
  if (!FCommandStatement || FParInfos.empty()) return;
  TODBCVariableList* list = FCommandStatement->GetParamList();
  if (list->Count() == 0 || !list->GetBuffer()) return;
  const int arraySize = std::max(FParams->GetArraySize(), 1);
  // A negative ATimes stands for every bound row, again limited by the size of the array.
  const int times = ATimes < 0 ? std::min(static_cast<int>(list->GetBuffer()->GetRowCount()), arraySize)
                               : std::min(arraySize, ATimes);
  // Without parameter sets the buffer has a single row, so its values go to the first row of the
  // parameter unless the caller names another.
  if (AValueIndex < 0 && !FStatementProps.Contains(P::cpParamSet)) AValueIndex = 0;
  const int first = AValueIndex >= 0 ? AValueIndex : AOffset;
  const int last = AValueIndex >= 0 ? AValueIndex + 1 : times;
  for (TQXODBCVarInfoRec& info : FParInfos) {
    if (info.FParamIndex < 0 || !info.FVar) continue;
    if (info.FParamType != TParamType::ptOutput && info.FParamType != TParamType::ptInputOutput &&
        info.FParamType != TParamType::ptResult)
      continue;
    TQXParam* param = FParams->GetItems(info.FParamIndex);
    if (param->GetDataType() == TFieldType::ftCursor) continue;
    CheckParamMatching(param, info.FDataType, info.FParamType, 0);
    TODBCVariable* var = info.FVar;
    for (int row = first; row < last; ++row) {
      // With a value index the buffer's row 0 goes to that row of the array: after the execution
      // of row 3, its output lands in row 3 of the parameter.
      const SQLLEN source = AValueIndex >= 0 ? 0 : row;
      const bool byRef = IsByRef(info.FOutDataType);
      // Fixed-size values are copied into this local; texts and bytes come back as a pointer and
      // need no room here.
      alignas(16) uint8_t local[128];
      void* data = byRef ? nullptr : local;
      SQLLEN size = 0;
      // False means that the database returned null, which clears the parameter.
      if (!var->GetData(source, data, size, byRef)) {
        param->Clear(row);
        continue;
      }
      uint32_t length = static_cast<uint32_t>(size);
      if (info.FOutDataType != info.FSrcDataType) ConvertValue(info.FOutDataType, info.FSrcDataType, data, length, byRef);
      static const char16_t empty[1] = {0};
      // A text of length 0 gets a valid pointer so that it arrives as an empty text and not as
      // null.
      param->SetData(length == 0 && byRef ? empty : data, static_cast<int32_t>(length), row);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Execution and results

void TQXPhysODBCCommand::CloseStatement(int AIndex, bool AForce, bool AIgnoreErrors, bool AGetOutParams) {
  // Callers may close at any time: a statement that was not executed, or is closed already, is
  // left alone.
  if (!FStatement || !FStatement->GetExecuted()) return;
  // An unforced close keeps the statement open while the next result set is wanted, as
  // InternalNextRecordSet still has to move on in it.
  if (!AForce && GetNextRecordSet()) return;
  // Declared outside the condition so that it lives to the end of the method and covers the final
  // close as well.
  std::unique_ptr<TIgnoringErrors> ignoring;
  if (AIgnoreErrors) ignoring = std::make_unique<TIgnoringErrors>(FStatement.get());
  if (FStatementProps.Contains(P::cpOutResParams) && FCommandStatement) {
    // Output values come after the last result; SQL Anywhere has them at once.
    if (FMapping.FRdbmsKind != RK::mkASA)
      while (FStatement->MoreResults()) {
      }
    // An index of 3 reads the one executed row into row 3 of the parameters; -1 reads every bound
    // row.
    if (AGetOutParams) GetParamValues(AIndex >= 0 ? 1 : -1, 0, AIndex);
  }
  FStatement->Close();
}

bool TQXPhysODBCCommand::GetCursor(int& ACount) {
  for (;;) {
    // A negative ACount means that the number of changed rows is not yet known. It is asked for
    // before moving on, since the count belongs to the current result; callers that pass 0 skip
    // this.
    if (FCommandStatement && ACount < 0) {
      SQLLEN count = ACount;
      FCommandStatement->UpdateRowsAffected(count);
      ACount = static_cast<int>(count);
    }
    if (FStatement->ResultColsExists()) return true;
    // An abort ends the walk, so a cancelled command does not go on through the remaining results.
    if (IsAborting() || !FStatement->MoreResults()) return false;
  }
}

void TQXPhysODBCCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  if (!FCommandStatement) return;
  // The previous run is closed first, and its output values are read before new ones are written.
  CloseStatement(-1, true, false, true);
  FStatementProps.Exclude(P::cpOnNextResult);
  const String direct = UseExecDirect() ? FDbCommandText : String();
  const bool exact = FetchOptions()->GetMode() == TQXFetchMode::fmExactRecsMax;
  try {
    // One call serves all rows when sets are supported, or when there is just the first row to
    // run. All other cases go through the loop below.
    if (FStatementProps.Contains(P::cpParamSet) || (ATimes == 1 && AOffset == 0)) {
      // Holds for a single row behind the start, such as ATimes 5 with AOffset 4. The statement
      // object is replaced here, so the parameter list must be taken from FCommandStatement after
      // this point.
      if (ATimes == AOffset + 1 && AOffset > 0 && FStatementProps.Contains(P::cpResetOnArrayOffset)) {
        InternalUnprepare();
        InternalPrepare();
      }
      SetParamValues(ATimes, AOffset, -1);
      TODBCVariableList* list = FCommandStatement->GetParamList();
      // SetParamValues has bound the buffer for exactly the rows of this run, so its row count is
      // the one to send. Without parameters the statement runs once.
      const SQLULEN rows = list->Count() > 0 && list->GetBuffer() ? list->GetBuffer()->GetRowCount() : 1;
      SQLLEN count = 0;
      try {
        FCommandStatement->Execute(rows, static_cast<SQLULEN>(AOffset), count, exact, direct);
      } catch (...) {
        // The caller learns how many rows were done before the failure; an unknown, negative count
        // is reported as 0.
        ACount = static_cast<int>(std::max<SQLLEN>(count, 0));
        throw;
      }
      ACount = static_cast<int>(count);
      if (!IsAborting() && (GetConnection()->GetSupportedOptions().Contains(TQXPhysODBCSupportedOption::soArrayBatch) ||
                            (ATimes == 1 && AOffset == 0))) {
        // If the current result has no columns, the statement is moved ahead to look for one that
        // has. The answer is kept in the flags, because InternalNextRecordSet must not move again
        // and skip that result.
        if (!FStatement->ResultColsExists()) {
          FStatementProps.Include(P::cpOnNextResult);
          int none = 0;
          if (GetCursor(none)) FStatementProps.Include(P::cpOnNextResultValue);
          else FStatementProps.Exclude(P::cpOnNextResultValue);
        }
        if (FStatementProps.Contains(P::cpOutResParams)) GetParamValues(ATimes, AOffset, -1);
      }
    } else {
      for (int row = AOffset; row < ATimes; ++row) {
        SetParamValues(1, 0, row);
        SQLLEN count = 0;
        try {
          FCommandStatement->Execute(1, 0, count, exact, direct);
        } catch (EODBCNativeException& e) {
          // The driver sees one row per execution, so the error is given the row's index in the
          // array.
          SetErrorRowIndex(e, row);
          throw;
        }
        // One unknown count makes the total unknown: counts of 2, -1 and 3 give -1.
        if (count < 0) ACount = -1;
        else if (ACount >= 0) ACount += static_cast<int>(count);
        if (IsAborting()) break;
        // Closes before the next row is executed and puts the output values into this row of the
        // parameters.
        CloseStatement(row, true, false, true);
      }
    }
  } catch (EODBCNativeException& e) {
    // The exception is changed in place before it is raised again, so the caller sees the abort
    // kind.
    CheckAborted(e);
    // Errors during this close are ignored, so that they cannot take the place of the failure
    // being reported.
    CloseStatement(-1, true, true, true);
    throw;
  } catch (...) {
    CloseStatement(-1, true, true, true);
    throw;
  }
}

void TQXPhysODBCCommand::CheckAborted(EODBCNativeException& AError) {
  // Only the first error is replaced, and it keeps its row index. One that already has the abort
  // kind is left as it is.
  if (IsAborting() && AError.GetErrorCount() > 0 &&
      AError.GetErrors(0)->GetKind() != TQXCommandExceptionKind::ekCmdAborted)
    AError.ReplaceError(0, TQXCommandExceptionKind::ekCmdAborted, AError.GetErrors(0)->GetRowIndex());
}

bool TQXPhysODBCCommand::InternalOpen() {
  if (!FStatement) return false;
  CloseStatement(-1, true, false, true);
  // After a move to a later result set the descriptions no longer fit the first one. They are
  // dropped here so that this open describes its columns anew.
  if (FStatementProps.Contains(P::cpNotFirstCursor)) {
    DestroyDescribeInfos();
    FStatementProps.Exclude(P::cpNotFirstCursor);
  }
  FStatementProps.Exclude(P::cpOnNextResult);
  try {
    bool executed;
    if (FMetaInfoKind != MK::mkNone) {
      executed = OpenMetaInfo();
    } else {
      // An open sends the first row of values. If the prepare bound a whole array, the sizes no
      // longer match and the buffer is bound again for one row.
      SetParamValues(1, 0, -1);
      TODBCVariableList* list = FCommandStatement->GetParamList();
      const SQLULEN rows = list->Count() > 0 && list->GetBuffer() ? list->GetBuffer()->GetRowCount() : 1;
      SQLLEN count = 0;
      FCommandStatement->Execute(rows, 0, count, FetchOptions()->GetMode() == TQXFetchMode::fmExactRecsMax,
                                 UseExecDirect() ? FDbCommandText : String());
      executed = true;
    }
    bool result = false;
    if (executed && !IsAborting()) {
      int none = 0;
      result = GetCursor(none);
      // Read once here for drivers that have the values already; CloseStatement reads them again
      // when the remaining results are used up.
      if (FMetaInfoKind == MK::mkNone && FStatementProps.Contains(P::cpOutResParams)) GetParamValues(-1, 0, -1);
      // Descriptions and bound columns from an earlier open of the same statement are used again.
      if (result && FColInfos.empty()) DescribeResult();
    }
    // A statement without a result set is closed at once, which also collects its output values.
    if (!result) CloseStatement(-1, true, false, true);
    return result;
  } catch (EODBCNativeException& e) {
    CheckAborted(e);
    CloseStatement(-1, true, true, true);
    throw;
  } catch (...) {
    CloseStatement(-1, true, true, true);
    throw;
  }
}

bool TQXPhysODBCCommand::InternalNextRecordSet() {
  // A catalog request has one result, so there is nothing to move on to.
  if (FMetaInfoKind != MK::mkNone || !FCommandStatement) return false;
  DestroyDescribeInfos();
  bool result;
  // InternalExecute has already moved the statement to this result. The flag is cleared so that
  // the next call moves on as usual.
  if (FStatementProps.Contains(P::cpOnNextResult)) {
    FStatementProps.Exclude(P::cpOnNextResult);
    result = FStatementProps.Contains(P::cpOnNextResultValue);
  } else {
    int none = 0;
    // A closed statement is not asked for more results. GetCursor then passes over results without
    // columns.
    result = FStatement->GetExecuted() && FStatement->MoreResults() && GetCursor(none);
  }
  if (result) {
    // Tells InternalOpen that the columns described below are not those of the first result.
    FStatementProps.Include(P::cpNotFirstCursor);
    DescribeResult();
  } else {
    CloseStatement(-1, true, false, true);
  }
  return result;
}

// Not forced: the statement stays open while the next result set is wanted.
void TQXPhysODBCCommand::InternalClose() { CloseStatement(-1, false, false, true); }

void TQXPhysODBCCommand::InternalAbort() {
  // The cancelled call fails in the thread that runs it, where CheckAborted turns the failure into
  // an abort.
  if (FStatement) FStatement->Cancel();
}

// ---------------------------------------------------------------------------------------------
// Fetching

void TQXPhysODBCCommand::StoreRow(TQXDatSRow* ARow, SQLLEN ARowIndex, const TQXDatSFetchPlace* APlaces) {
  alignas(16) uint8_t local[128];
  // Without places, as FetchRow calls this method, every value takes the general way at the end of
  // the loop.
  uint8_t* buffer = APlaces != nullptr ? ARow->GetFetchBuffer() : nullptr;
  for (size_t i = 0; i < FFetchTargets.size(); ++i) {
    const auto& [column, index] = FFetchTargets[i];
    const TQXODBCVarInfoRec& info = FColInfos[static_cast<size_t>(index)];
    // Texts and bytes are read where the driver put them; other values into a local.
    const bool byRef = IsByRef(info.FOutDataType);
    void* data = byRef ? nullptr : local;
    SQLLEN size = 0;
    // A null is not stored; the column keeps what the new row holds.
    if (!info.FVar->GetData(ARowIndex, data, size, byRef)) continue;
    uint32_t length = static_cast<uint32_t>(size);
    if (info.FDestDataType != info.FOutDataType) ConvertValue(info.FOutDataType, info.FDestDataType, data, length, byRef);
    // By the column's place where it has one: an out-of-line value into its block, a fixed-size
    // one of the slot's size into the slot; anything else as any fetched value.
    const TQXDatSFetchPlace* place = buffer != nullptr && APlaces[i].Column >= 0 ? &APlaces[i] : nullptr;
    if (place != nullptr && place->CharSize != 0)
      QXStoreFetchedBlock(ARow, buffer, *place, column, data, length);
    else if (place != nullptr && length == place->Size)
      ARow->SetFetchedFixed(*place, data);
    else
      ARow->SetFetchedData(column, data, length);
  }
}

void TQXPhysODBCCommand::FetchRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowIndex) {
  AppendFetchedRows(
      ATable, 1, [] { return true; }, [&](TQXDatSRow* ARow) { StoreRow(ARow, static_cast<SQLLEN>(ARowIndex)); },
      AParentRow);
}

uint32_t TQXPhysODBCCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowsetSize) {
  // A catalog request that gave no result is closed and has no rows to fetch.
  if (!FStatement || (FMetaInfoKind != MK::mkNone && !FStatement->GetExecuted())) return 0;
  const bool meta = FMetaInfoKind != MK::mkNone;
  if (!meta)
    FFetchTargets = FetchTargets(ATable, static_cast<int>(FColInfos.size()), [this](int AIndex) {
      const TQXODBCVarInfoRec& info = FColInfos[static_cast<size_t>(AIndex)];
      // StoreRow uses the variable without a test, so columns without one must be kept out here.
      return info.FVar != nullptr && CheckFetchColumn(info.FSrcDataType, info.FSrcSQLDataType);
    });
  // Without block fetch this is 1, and a request for 50 rows makes up to 50 fetches.
  const uint32_t block = GetRowsetSize(ARowsetSize);
  std::vector<TQXDatSFetchPlace> places;
  uint32_t added = 0;
  // The state is checked before each block, so the loop ends when the command is no longer
  // fetching.
  while (added < ARowsetSize && GetState() == TQXPhysCommandState::csFetching) {
    SQLULEN rows = 0;
    try {
      // Never more rows than the block holds are taken, whatever the driver reports.
      rows = std::min<SQLULEN>(FStatement->Fetch(static_cast<SQLLEN>(block)), block);
    } catch (EODBCNativeException& e) {
      CheckAborted(e);
      throw;
    }
    if (meta) {
      // Rows that FetchMetaRow passes over do not raise the count, so the numbers given to the
      // kept rows have no gaps.
      for (SQLULEN row = 0; row < rows; ++row)
        if (FetchMetaRow(ATable, AParentRow, added + 1, static_cast<uint32_t>(row))) ++added;
    } else {
      // The block's rows as FetchRow stores them, appended in one go, the values by the places
      // of their columns in the layout the first row made.
      SQLLEN row = 0;
      added += AppendFetchedRows(
          ATable, static_cast<uint32_t>(rows), [] { return true; },
          [&](TQXDatSRow* ARow) {
            // Looked up once per call of this method and then used for all its rows.
            if (places.empty()) {
              const TQXDatSColumnList* columns = ATable->GetColumns();
              places.resize(FFetchTargets.size());
              // A place for an out-of-line value is tried first, then one for a fixed slot. With
              // neither, the column is marked -1 and StoreRow takes the general way.
              for (size_t i = 0; i < FFetchTargets.size(); ++i)
                if (!columns->GetFetchBlockPlace(FFetchTargets[i].first, places[i]) &&
                    !columns->GetFetchPlace(FFetchTargets[i].first, places[i]))
                  places[i].Column = -1;
            }
            StoreRow(ARow, row++, places.data());
          },
          AParentRow);
    }
    // A block that is not full is the last one: 30 rows of 50 end the loop without another fetch.
    if (rows < block) break;
  }
  return added;
}

}  // namespace Quonix
