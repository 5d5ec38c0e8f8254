// OCI statements: prepare, describe, execute, fetch and cancel with the statuses their loops
// accept, the failing position and row of an error, and the piece-wise exchange of LONG data.
#include <algorithm>
#include <cstring>

#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using DT = TOCIVarDataType;

constexpr int64_t CVer816 = 801060000;
// The direction the client reports when it wants data from the program; any other value is treated
// as data coming from the server.
constexpr ub1 CPieceIn = 1;

using VT = TOCIVarType;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;

// The names the dumps show a kind by (a nested cursor's is "otDataSet").
String KindName(DT AKind) {
  if (AKind == DT::otNestedDataSet) return u"otDataSet";
  return QXEnumInfoOf(AKind).Names[static_cast<int>(AKind)];
}

String DirName(VT ADir) { return QXEnumInfoOf(ADir).Names[static_cast<int>(ADir)]; }

// The kinds whose piece sizes count characters of two bytes.
bool IsNKind(DT AKind) {
  return AKind == DT::otNString || AKind == DT::otNChar || AKind == DT::otNLong || AKind == DT::otNCLOB;
}

}  // namespace

TOCIStatement::TOCIStatement(TOCIEnv* AEnv, TOCIService* AService, TOCITransaction* ATrans, TObject* AOwningObj)
    : TOCIHandle(AEnv, AEnv, AOwningObj), FService(AService), FTrans(ATrans) {
  Init(OCI_HTYPE_STMT);
}

TOCIStatement::TOCIStatement(TOCIEnv* AEnv, TOCIService* AService, TOCITransaction* ATrans, OCIStmt* AHandle,
                             TObject* AOwningObj)
    : TOCIHandle(AEnv, AEnv, AOwningObj), FService(AService), FTrans(ATrans) {
  // The handle comes from outside, for instance a cursor returned by the server, and is wrapped
  // without preparing anything.
  AttachToHandle(AHandle);
}

// The loop walks a copy of the list, so that a RemoveVar during BindOff cannot upset the
// iteration.
TOCIStatement::~TOCIStatement() {
  // Variables outliving the statement are unbound, not freed: their owner frees them.
  for (TOCIVariable* var : std::vector<TOCIVariable*>(FVars)) var->BindOff();
}

// FRef makes Execute fetch from the handle, since a cursor that arrives this way is already open.
// The flags of an earlier cursor are cleared, and the row count takes over what the handle has
// counted so far.
void TOCIStatement::AttachToHandle(OCIStmt* AHandle) {
  Wrap(AHandle, OCI_HTYPE_STMT);
  FRef = true;
  FCanceled = false;
  FEof = false;
  FLastRowCount = static_cast<sb4>(GetROW_COUNT());
}

void TOCIStatement::Prepare(const String& AStatement) {
  const RawByteString text = GetEnv()->GetMetaEncoder()->Encode(AStatement);
  Trace(u"OCIStmtPrepare", {u"Stmt", AStatement});
  Check(GetLib()->FOCIStmtPrepare(static_cast<OCIStmt*>(FHandle), ErrHandle(),
                                  reinterpret_cast<const OraText*>(text.data()), static_cast<ub4>(text.size()),
                                  OCI_NTV_SYNTAX, OCI_DEFAULT));
  // The client knows the type only after a successful prepare, so it is read here and kept for the
  // calls that follow.
  FSTMT_TYPE = GetUB2Attr(OCI_ATTR_STMT_TYPE);
}

void TOCIStatement::SetPieceBuffLen(ub4 AValue) {
  if (AValue == FPieceBuffLen) return;
  FPieceBuffLen = AValue;
  // Swapping with an empty vector gives the memory back, which clear() need not do. PieceStep
  // allocates the new size when the next incoming piece needs it.
  std::vector<ub1>().swap(FPieceBuff);
}

// Uses the first error record, so callers check that there is one.
void TOCIStatement::MarkParseOffset(EOCINativeException& AE) {
  // A failure to read it must not take the place of the failure being reported.
  try {
    AE.GetErrors(0)->SetCommandTextOffset(GetPARSE_ERROR_OFFSET());
  } catch (const EOCINativeException&) {
  }
}

// Adds the parse position and, for array statements, the failing row to the first error. Execute
// must have stored FLastRowCount before calling it.
void TOCIStatement::MarkFailure(EOCINativeException& AE, ub4 ARows, ub4 AOffset) {
  if (AE.GetErrorCount() == 0) return;
  TQXDBError* item = AE.GetErrors(0);
  TOCILib* lib = GetLib();
  if (lib->GetVersion() >= CVer81) MarkParseOffset(AE);
  // No row is marked for a cursor, for a single row, or when every row was processed: with 10 rows
  // from offset 0, a count of 10 means the failure is not tied to one. The 64-bit arithmetic keeps
  // the unsigned difference from wrapping.
  if (IsCursor() || ARows <= 1 || static_cast<int64_t>(FLastRowCount) == static_cast<int64_t>(ARows) - AOffset)
    return;
  // An array row may touch no row or several: the row count does not tell the failing
  // iteration; the client names it on the error handle.
  try {
    item->SetRowIndex(static_cast<int>(GetEnv()->GetError()->GetDML_ROW_OFFSET()));
  } catch (const EOCINativeException&) {
    // The fallback counts on from the offset: with offset 2 and 3 rows done, row index 5 is taken
    // as the failing one.
    item->SetRowIndex(FLastRowCount + static_cast<int>(AOffset));
  }
}

// Describes the select list without running the statement, hence 0 rows. In non-blocking mode the
// call is repeated with the same arguments until it stops reporting that it is still executing,
// with a yield in between.
void TOCIStatement::Describe() {
  FService->UpdateNonBlockingMode();
  try {
    sword status;
    do {
      Trace(u"OCIStmtExecute", {u"@mode", u"OCI_DESCRIBE_ONLY"});
      status = GetLib()->FOCIStmtExecute(static_cast<OCISvcCtx*>(FService->GetHandle()), static_cast<OCIStmt*>(FHandle),
                                         ErrHandle(), 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY);
      if (status == OCI_STILL_EXECUTING)
        FService->DoYield();
      else if (status != OCI_SUCCESS && status != OCI_NEED_DATA && status != OCI_NO_DATA)
        Check(status);
    } while (status == OCI_NEED_DATA || status == OCI_STILL_EXECUTING);
  } catch (EOCINativeException& e) {
    // The position is read only where an error record exists to hold it.
    if (e.GetErrorCount() > 0 && GetLib()->GetVersion() >= CVer81) MarkParseOffset(e);
    throw;
  }
}

// Runs the statement, or for a wrapped cursor fetches its first rows. For a cursor, 100 rows asked
// and 40 returned set FEof, while a full 100 leave it false until a later Fetch comes up short. An
// exact fetch ends the cursor at once; with ARows 0 FEof stays false.
void TOCIStatement::Execute(ub4 ARows, ub4 AOffset, bool AExact, bool ACommit) {
  const ub4 mode = (AExact ? OCI_EXACT_FETCH : 0) | (ACommit ? OCI_COMMIT_ON_SUCCESS : 0);
  FService->UpdateNonBlockingMode();
  const bool tracing = GetEnv()->GetTracing();
  // Input is dumped before the call, as in-out buffers may hold other values afterwards.
  if (tracing) DumpParameters(ARows, AOffset, {VT::odIn, VT::odInOut});
  FLastRowCount = 0;
  FCanceled = false;
  // Forgets the variable and piece of an earlier call; otherwise the first PieceStep could store a
  // stale piece.
  StartPieceLoop();
  GetEnv()->GetError()->ClearInfo();
  TOCILib* lib = GetLib();
  try {
    // The inner handler stores the row count for any exception; the outer one then uses it to mark
    // the error and to decide on a rollback.
    try {
      sword status;
      // The same call is repeated with unchanged arguments: after PieceStep has prepared the next
      // piece, or after a yield while the server is still working.
      do {
        if (FRef) {
          Trace(u"OCIStmtFetch", {u"ARows", static_cast<int64_t>(ARows)});
          status = lib->FOCIStmtFetch(static_cast<OCIStmt*>(FHandle), ErrHandle(), ARows, OCI_FETCH_NEXT, OCI_DEFAULT);
        } else {
          Trace(u"OCIStmtExecute", {u"ARows", static_cast<int64_t>(ARows), u"AOffset", static_cast<int64_t>(AOffset),
                                    u"AExact", AExact, u"ACommit", ACommit});
          status = lib->FOCIStmtExecute(static_cast<OCISvcCtx*>(FService->GetHandle()), static_cast<OCIStmt*>(FHandle),
                                        ErrHandle(), ARows, AOffset, nullptr, nullptr, mode);
        }
        if (status == OCI_SUCCESS || status == OCI_NEED_DATA) {
          PieceStep(status);
        } else if (status == OCI_SUCCESS_WITH_INFO) {
          // The arrived piece is stored before Check, which may raise and end the loop.
          PieceStep(status);
          Check(status);
        } else if (status == OCI_NO_DATA) {
          // For a cursor this only means fewer rows than asked for. An exact fetch, or a statement
          // that is not a cursor, has it checked as a possible failure.
          if (AExact || !IsCursor()) Check(status);
          PieceStep(status);
        } else if (status == OCI_STILL_EXECUTING) {
          FService->DoYield();
        } else {
          Check(status);
        }
      } while (status == OCI_NEED_DATA || status == OCI_STILL_EXECUTING);
    } catch (...) {
      FLastRowCount = static_cast<sb4>(GetROW_COUNT());
      throw;
    }
    FLastRowCount = static_cast<sb4>(GetROW_COUNT());
  } catch (EOCINativeException& e) {
    // Comes first because the calls below use the same error handle and could overwrite the
    // details it reads.
    MarkFailure(e, ARows, AOffset);
    // An exchange stopped halfway would leave the connection waiting for pieces, so it is broken
    // off and reset.
    if (GetPiecedExchange()) BreakExchange();
    // Applies only when the caller asked for a commit and no row was processed. With some rows
    // done, the transaction is left for the caller to end.
    if (ACommit && FTrans && FLastRowCount == 0) FTrans->RollBack();
    throw;
  }
  // Any other failure (the yield handler's own, an assertion) passes on untouched: the server
  // did not fail, and a piece for no listed variable has broken the call itself.
  FEof = ARows > 0 && (static_cast<int64_t>(FLastRowCount) != ARows || AExact) && IsCursor();
  if (tracing) {
    DumpParameters(ARows, AOffset, {VT::odOut, VT::odInOut, VT::odRet});
    DumpColumns(FLastRowCount, FEof);
  }
  // A cursor at its end has nothing left to cancel: Fetch then answers with no rows and
  // CancelCursor returns, both without calling the client.
  if (FEof) FCanceled = true;
}

void TOCIStatement::Fetch(ub4 ANRows) {
  // Asking the client again after the end or a cancel would be an error, so the empty result is
  // made up here.
  if (FCanceled) {
    FLastRowCount = 0;
    FEof = true;
    return;
  }
  // The client counts rows since the cursor was opened, so the rows of this fetch are a
  // difference: 100 before and 140 after make 40.
  const ub4 before = GetROW_COUNT();
  StartPieceLoop();
  GetEnv()->GetError()->ClearInfo();
  try {
    sword status;
    do {
      Trace(u"OCIStmtFetch", {u"ARows", static_cast<int64_t>(ANRows)});
      status = GetLib()->FOCIStmtFetch(static_cast<OCIStmt*>(FHandle), ErrHandle(), ANRows, OCI_FETCH_NEXT, OCI_DEFAULT);
      if (status == OCI_STILL_EXECUTING)
        FService->DoYield();
      else if (status != OCI_SUCCESS && status != OCI_NEED_DATA && status != OCI_NO_DATA)
        Check(status);
      else
        PieceStep(status);
    } while (status == OCI_NEED_DATA || status == OCI_STILL_EXECUTING);
  } catch (...) {
    // Unlike in Execute, this covers any exception, including one from the yield handler.
    if (GetPiecedExchange()) BreakExchange();
    throw;
  }
  FLastRowCount = static_cast<sb4>(GetROW_COUNT() - before);
  // A last batch that is exactly full does not show the end; the next Fetch returns 0 rows and
  // sets it.
  FEof = static_cast<ub4>(FLastRowCount) != ANRows;
  if (GetEnv()->GetTracing()) DumpColumns(FLastRowCount, FEof);
  if (FEof) FCanceled = true;
}

// ---------------------------------------------------------------------------------------------
// Trace dumps

void TOCIStatement::DumpParameters(ub4 ARows, ub4 AOffset, std::initializer_list<TOCIVarType> ADirs) {
  if (!GetEnv()->GetTracing()) return;
  int n = 0;
  for (TOCIVariable* var : FVars) {
    if (std::find(ADirs.begin(), ADirs.end(), var->GetVarType()) == ADirs.end()) continue;
    // The heading is written with the first matching variable, so a statement without any leaves
    // no empty section in the trace.
    if (n++ == 0) Trace(K::ekCmdDataIn, St::esStart, u"Binds", {});
    const ub4 length = std::max<ub4>(var->GetArrayLen(), 1);
    // The range stays within both the executed rows and the array: 5 rows from offset 2 in an
    // array of 10 give rows 2 to 4. ARows 0 counts as one row.
    ub4 first = AOffset, last = std::min(ARows > 0 ? ARows - 1 : 0, length - 1);
    // A PL/SQL table is passed whole in one execution, so its own length sets the range and not
    // the row count.
    if (var->GetIsPLSQLTable()) {
      first = 0;
      last = length - 1;
    }
    Trace(K::ekCmdDataIn, St::esProgress, u"Param",
          {u"N", n, u"@Name", var->GetDumpLabel(), u"@Mode", DirName(var->GetVarType()), u"@Type",
           KindName(var->GetDataType()), u"Size", static_cast<int64_t>(var->GetDataSize()),
           u"@Data(" + IntToStr(static_cast<int64_t>(first)) + u")", first < length ? var->DumpValue(first) : String()});
    for (ub4 row = first + 1; row <= last; ++row)
      Trace(K::ekCmdDataIn, St::esProgress, u"  ... Data", {u"Row", static_cast<int64_t>(row), u"@V", var->DumpValue(row)});
  }
  if (n > 0) Trace(K::ekCmdDataIn, St::esEnd, u"Binds", {});
}

void TOCIStatement::DumpColumns(sb4 ARows, bool AEof) {
  if (!GetEnv()->GetTracing()) return;
  // Collected once, since the same columns are dumped for each row.
  std::vector<TOCIVariable*> defines;
  for (TOCIVariable* var : FVars)
    if (var->GetVarType() == VT::odDefine) defines.push_back(var);
  if (defines.empty()) return;
  for (sb4 row = 0; row < ARows; ++row) {
    Trace(K::ekCmdDataOut, St::esStart, u"Fetched", {u"Row", row});
    int n = 0;
    for (TOCIVariable* var : defines)
      Trace(K::ekCmdDataOut, St::esProgress, u"Column",
            {u"N", ++n, u"@Name", var->GetDumpLabel(), u"@Type", KindName(var->GetDataType()), u"Size",
             static_cast<int64_t>(var->GetDataSize()), u"@Data", var->DumpValue(static_cast<ub4>(row))});
    Trace(K::ekCmdDataOut, St::esEnd, u"Fetched", {u"Row", row});
  }
  if (AEof) Trace(K::ekCmdDataOut, St::esProgress, u"EOF", {});
}

// Fetching 0 rows tells the client to close the cursor and free its resources. The flag is set
// only after success, so a failed cancel can be tried again.
void TOCIStatement::CancelCursor() {
  if (FCanceled) return;
  Trace(u"OCIStmtFetch", {u"ARows", u"<cancel>"});
  Check(GetLib()->FOCIStmtFetch(static_cast<OCIStmt*>(FHandle), ErrHandle(), 0, OCI_FETCH_NEXT, OCI_DEFAULT));
  FCanceled = true;
}

void TOCIStatement::AddVar(TOCIVariable* AVar) {
  // A variable bound twice is listed once; a second entry would be dumped twice.
  if (std::find(FVars.begin(), FVars.end(), AVar) == FVars.end()) FVars.push_back(AVar);
}

void TOCIStatement::RemoveVar(TOCIVariable* AVar) {
  FVars.erase(std::remove(FVars.begin(), FVars.end(), AVar), FVars.end());
  // The piece list holds plain pointers too, and PieceStep searches it by handle, so a removed
  // variable must leave both lists.
  RemovePieceVar(AVar);
}

// The list serves both directions: PieceStep looks here for the variable whether the client
// delivers a piece or asks for one. While it is empty, no piece-wise exchange can be answered.
void TOCIStatement::AddPieceVar(TOCIVariable* AVar) {
  if (std::find(FPieceOutVars.begin(), FPieceOutVars.end(), AVar) == FPieceOutVars.end()) FPieceOutVars.push_back(AVar);
}

void TOCIStatement::RemovePieceVar(TOCIVariable* AVar) {
  FPieceOutVars.erase(std::remove(FPieceOutVars.begin(), FPieceOutVars.end(), AVar), FPieceOutVars.end());
}

// ---------------------------------------------------------------------------------------------
// The piece-wise exchange

void TOCIStatement::StartPieceLoop() { FLoop = TOCIPieceLoopData{}; }

// The break stops the running call and the reset then brings the connection back into step, in
// that order. Failures of either are ignored, so that the original error survives.
void TOCIStatement::BreakExchange() {
  FService->Break(false);
  FService->Reset(false);
}

// Stores the piece that the last client call wrote into the shared buffer. Nothing is pending when
// no variable is current or when the last piece was sent by the program.
void TOCIStatement::FinishPiece() {
  if (FLoop.FVar == nullptr || FLoop.FInOut == CPieceIn) return;
  // The client wrote at most the size it was offered; more would be past the buffer. The call is
  // broken first, so that the session stays usable.
  if (FLoop.FPieceSize > FPieceBuff.size()) {
    // Cleared before the assertion is raised, so that this piece cannot be taken up again.
    FLoop.FVar = nullptr;
    BreakExchange();
    QXAssertionFailed("piece size within the piece buffer", __FILE__, __LINE__);
  }
  TOCIVariable* var = FLoop.FVar;
  const sb2 ind = FLoop.FInds[FLoop.FIter];
  // A first or only piece replaces the variable's value for this row, and later ones are added to
  // it. A null is recognised by the indicator and a size of 0 together.
  if (FLoop.FPiece == OCI_ONE_PIECE || FLoop.FPiece == OCI_FIRST_PIECE) {
    if (ind == -1 && FLoop.FPieceSize == 0)
      var->SetData(FLoop.FIter, nullptr, 0);
    else
      var->SetData(FLoop.FIter, FPieceBuff.data(),
                   IsNKind(var->GetDataType()) ? FLoop.FPieceSize / 2 : FLoop.FPieceSize);
  } else {
    var->AppendData(FLoop.FIter, FPieceBuff.data(), FLoop.FPieceSize);
  }
}

// Runs after each accepted status. It stores the piece just delivered and, if the client needs
// more, finds the variable concerned and offers a buffer or data for the next call.
void TOCIStatement::PieceStep(sword AStatus) {
  if (FPieceOutVars.empty()) {
    // Need-data with no LONG variable to answer it would be asked again for ever.
    if (AStatus == OCI_NEED_DATA) Check(AStatus);
    return;
  }
  // Must precede everything below, because the buffer, size and piece kind are about to be reused.
  FinishPiece();
  if (AStatus != OCI_NEED_DATA) {
    FLoop.FVar = nullptr;
    return;
  }
  TOCILib* lib = GetLib();
  void* handle = nullptr;
  ub4 handleType = 0;
  ub4 iter = 0;
  ub4 index = 0;
  Trace(u"OCIStmtGetPieceInfo", {});
  Check(lib->FOCIStmtGetPieceInfo(static_cast<OCIStmt*>(FHandle), ErrHandle(), &handle, &handleType, &FLoop.FInOut,
                                  &iter, &index, &FLoop.FPiece));
  // The search and the arrays are needed only when the client moves to another variable; further
  // pieces of the same one keep their state.
  if (handle != FLoop.FVarHndl) {
    auto it = std::find_if(FPieceOutVars.begin(), FPieceOutVars.end(),
                           [handle](TOCIVariable* AVar) { return AVar->GetHandle() == handle; });
    FLoop.FVar = it == FPieceOutVars.end() ? nullptr : *it;
    FLoop.FVarHndl = handle;
    if (FLoop.FVar) {
      // One indicator and one return code for each array element, at least one, all starting as
      // null. The iteration the client names is an index into them.
      FLoop.FInds.assign(std::max<ub4>(FLoop.FVar->GetArrayLen(), 1), -1);
      FLoop.FRCodes.assign(FLoop.FInds.size(), 0);
    }
  }
  // A piece for no listed variable, or for an iteration past its array, has nowhere to go.
  if (FLoop.FVar == nullptr || iter >= FLoop.FInds.size()) {
    FLoop.FVar = nullptr;
    BreakExchange();
    QXAssertionFailed("piece for a LONG variable of the statement", __FILE__, __LINE__);
  }
  if (iter != FLoop.FIter) FLoop.FIter = iter;
  FLoop.FRCodes[iter] = 0;
  // From 8.1.6 the client adds the iteration to the addresses: it is given the arrays' starts.
  const bool added = lib->GetVersion() >= CVer816;
  sb2* ind = added ? FLoop.FInds.data() : &FLoop.FInds[iter];
  ub2* rcode = added ? FLoop.FRCodes.data() : &FLoop.FRCodes[iter];
  TOCIVariable* var = FLoop.FVar;
  if (FLoop.FInOut != CPieceIn) {
    // Allocated at the first incoming piece, and again after SetPieceBuffLen has changed the
    // length.
    if (FPieceBuff.size() != FPieceBuffLen) FPieceBuff.assign(FPieceBuffLen, 0);
    FLoop.FInds[iter] = -1;
    // Goes in as the room available and comes back as the bytes written. The client fills it
    // during the next execute or fetch, after this method has returned, which is why the size,
    // indicators and buffer are members and not locals.
    FLoop.FPieceSize = FPieceBuffLen;
    Trace(u"OCIStmtSetPieceInfo", {u"Name", var->GetDumpLabel(), u"alenp", static_cast<int64_t>(FLoop.FPieceSize),
                                   u"piece", static_cast<int64_t>(FLoop.FPiece), u"indp", static_cast<int64_t>(-1)});
    Check(lib->FOCIStmtSetPieceInfo(handle, handleType, ErrHandle(), FPieceBuff.data(), &FLoop.FPieceSize,
                                    FLoop.FPiece, ind, rcode));
  } else {
    void* buff = nullptr;
    ub4 size = 0;
    const bool has = var->GetRawData(iter, buff, size);
    FLoop.FBuff = has ? buff : nullptr;
    // The client counts bytes, the N kinds characters of two bytes: 100 characters are sent as
    // 200. A null goes as a null buffer of size 0.
    FLoop.FPieceSize = has ? (IsNKind(var->GetDataType()) ? size * 2 : size) : 0;
    // For data sent, -1 means null and a value that is not negative means that data is present.
    FLoop.FInds[iter] = has ? 1 : -1;
    // The value is sent whole, so its first piece is also its last and the client asks for no more
    // of it.
    FLoop.FPiece = OCI_LAST_PIECE;
    Trace(u"OCIStmtSetPieceInfo", {u"Name", var->GetDumpLabel(), u"alenp", static_cast<int64_t>(FLoop.FPieceSize),
                                   u"piece", static_cast<int64_t>(FLoop.FPiece),
                                   u"indp", static_cast<int64_t>(FLoop.FInds[iter])});
    Check(lib->FOCIStmtSetPieceInfo(handle, handleType, ErrHandle(), FLoop.FBuff, &FLoop.FPieceSize, FLoop.FPiece,
                                    ind, rcode));
  }
}

}  // namespace Quonix
