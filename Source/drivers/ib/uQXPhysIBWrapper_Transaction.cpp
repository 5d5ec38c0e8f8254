// One transaction of the InterBase/Firebird client over one or more attachments.
#include "uQXPhysIBWrapper.h"

namespace Quonix {

namespace {

using P = TIBPBParamType;

// Name, value kind and code of each transaction parameter. Code 21 stands here twice, so the table
// has to be read together with FilterTRParam, which lets at most one of the two entries through.
const TIBPBInfo CTPBInfos[] = {
    {u"consistency", P::prNoneNoZ, 1},      {u"concurrency", P::prNoneNoZ, 2},
    {u"shared", P::prNoneNoZ, 3},           {u"protected", P::prNoneNoZ, 4},
    {u"exclusive", P::prNoneNoZ, 5},        {u"wait", P::prNoneNoZ, 6},
    {u"nowait", P::prNoneNoZ, 7},           {u"read", P::prNoneNoZ, 8},
    {u"write", P::prNoneNoZ, 9},            {u"verb_time", P::prNoneNoZ, 12},
    {u"commit_time", P::prNoneNoZ, 13},     {u"ignore_limbo", P::prNoneNoZ, 14},
    {u"read_committed", P::prNoneNoZ, 15},  {u"autocommit", P::prNoneNoZ, 16},
    {u"rec_version", P::prNoneNoZ, 17},     {u"no_rec_version", P::prNoneNoZ, 18},
    {u"restart_requests", P::prNoneNoZ, 19}, {u"no_auto_undo", P::prNoneNoZ, 20},
    {u"no_savepoint", P::prNoneNoZ, 21},    {u"lock_read", P::prStrg, 10},
    {u"lock_write", P::prStrg, 11},         {u"lock_timeout", P::prCard, 21},
};

// The versions from which FilterTRParam admits lock_timeout on Firebird and no_savepoint on
// InterBase.
constexpr int64_t CVFB2_0 = 200000000, CVIB7_5 = 705000000;

}  // namespace

TIBTransaction::TIBTransaction(TIBEnv* AEnv, TObject* AOwningObj) : TIBObject(AEnv, AOwningObj) {
  // A direct edit of the parameter list thus counts as a change too, and the next start rebuilds
  // the block.
  FParams.OnChange = [this](TObject*) { FChanged = true; };
}

// Wraps a transaction that someone else started. With FOwnHandle false, StartTransaction, Commit,
// Rollback, RollbackRetaining and Prepare return without a call; CommitRetaining does not test the
// flag.
TIBTransaction::TIBTransaction(TIBEnv* AEnv, isc_tr_handle AHandle, TObject* AOwningObj)
    : TIBTransaction(AEnv, AOwningObj) {
  FTRHandle = AHandle;
  FOwnHandle = false;
}

TIBTransaction::~TIBTransaction() = default;

const TIBPBInfo* TIBTransaction::TPBInfos() { return CTPBInfos; }
int TIBTransaction::TPBInfoCount() { return static_cast<int>(std::size(CTPBInfos)); }

// Replaces the whole list; a null AValue leaves it empty, and the transaction then starts with a
// block of no named options.
void TIBTransaction::SetParams(const TStrings* AValue) {
  FParams.BeginUpdate();
  FParams.Clear();
  if (AValue) FParams.AddStrings(*AValue);
  FParams.EndUpdate();
  FChanged = true;
}

// The list holds plain pointers, so a database must be taken out with RemoveDatabase before it is
// destroyed.
void TIBTransaction::AddDatabase(TIBDatabase* ADatabase) {
  GetLib()->Lock();
  FDatabases.push_back(ADatabase);
  FChanged = true;
  GetLib()->Unlock();
}

void TIBTransaction::RemoveDatabase(TIBDatabase* ADatabase) {
  GetLib()->Lock();
  std::erase(FDatabases, ADatabase);
  // The entries built earlier point at the removed database's handle; the flag has them rebuilt
  // before the next start.
  FChanged = true;
  GetLib()->Unlock();
}

TIBPBParamType TIBTransaction::FilterTRParam(const TIBPBInfo& AInfo) const {
  if (AInfo.Code != 21) return AInfo.ParamType;
  // Code 21 means a lock timeout to Firebird (a sized number) and no savepoint to InterBase (a
  // bare code): each product gets its own entry, never the other's, which it would misread.
  const TQXPhysIBBrand brand = GetLib()->GetBrand();
  const int64_t version = GetLib()->GetVersion();
  // On Firebird at 205000000 lock_timeout is kept and no_savepoint ignored. On InterBase at
  // 700000000 both are ignored, as that is below 705000000.
  if (AInfo.ParamType == P::prCard)
    return brand == TQXPhysIBBrand::ibFirebird && version >= CVFB2_0 ? AInfo.ParamType : P::prIgno;
  return brand == TQXPhysIBBrand::ibInterbase && version >= CVIB7_5 ? AInfo.ParamType : P::prIgno;
}

// The block has to be complete before the entries are made, because each of them stores its
// address and length. Changing FTPB later without rebuilding FTEBs would leave them pointing at
// old memory. The databases share the one block.
void TIBTransaction::Update() {
  FTPB = GetEnv()->BuildPB(&FParams, isc_tpb_version3, 0, CTPBInfos, TPBInfoCount(),
                       [this](const TIBPBInfo& AInfo) { return FilterTRParam(AInfo); });
  FTEBs.clear();
  for (TIBDatabase* db : FDatabases)
    FTEBs.push_back({db->GetDBHandlePtr(), static_cast<long>(FTPB.size()), FTPB.data()});
}

void TIBTransaction::StartTransaction() {
  if (!FOwnHandle) return;
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_start_multiple",
                {u"count", static_cast<int>(FDatabases.size()), u"params", FParams.GetCommaText()});
  // The block and the entries are kept from one start to the next and built again only after a
  // change.
  if (FChanged) {
    FChanged = false;
    Update();
  }
  if (FTEBs.empty()) QXAssertionFailed("a transaction spans a database", __FILE__, __LINE__);
  Check(GetLib()->Fisc_start_multiple(GetError()->GetStatusVector(), &FTRHandle, static_cast<short>(FTEBs.size()),
                                      FTEBs.data()));
}

// Shared end of the four commit and rollback calls. ARaiseLost separates them when the connection
// is gone: a commit must report it, while a rollback counts as done, since the server undoes the
// work of a broken connection.
void TIBTransaction::End(TIBTrCall ACall, const char16_t* AName, bool ARaiseLost) {
  if (FEnv->GetTracing()) FEnv->Trace(AName, {u"tra_handle", static_cast<int64_t>(FTRHandle)});
  try {
    Check(ACall(GetError()->GetStatusVector(), &FTRHandle));
  } catch (const EIBNativeException& e) {
    if (e.GetKind() != TQXCommandExceptionKind::ekServerGone) throw;
    // The transaction ended with its connection; whether a commit reached the server first is
    // unknown, so that is no success.
    FTRHandle = 0;
    if (ARaiseLost) throw;
  }
}

void TIBTransaction::Commit() {
  if (FOwnHandle) End(GetLib()->Fisc_commit_transaction, u"isc_commit_transaction", true);
}

void TIBTransaction::CommitRetaining() { End(GetLib()->Fisc_commit_retaining, u"isc_commit_retaining", true); }

void TIBTransaction::Rollback() {
  if (FOwnHandle) End(GetLib()->Fisc_rollback_transaction, u"isc_rollback_transaction", false);
}

void TIBTransaction::RollbackRetaining() {
  if (FOwnHandle) End(GetLib()->Fisc_rollback_retaining, u"isc_rollback_retaining", false);
}

// First phase of a two-phase commit; Commit or Rollback has to follow. The message, if there is
// one, is stored with the prepared transaction, and its length is passed in 16 bits.
void TIBTransaction::Prepare(const AnsiString& AMsg) {
  if (!FOwnHandle) return;
  TIBLib* lib = GetLib();
  if (!AMsg.empty()) {
    if (FEnv->GetTracing())
      FEnv->Trace(u"isc_prepare_transaction2", {u"tra_handle", static_cast<int64_t>(FTRHandle), u"msg", Utf8ToString(AMsg)});
    Check(lib->Fisc_prepare_transaction2(GetError()->GetStatusVector(), &FTRHandle,
                                         static_cast<ISC_USHORT>(AMsg.size()),
                                         reinterpret_cast<const ISC_UCHAR*>(AMsg.data())));
  } else {
    if (FEnv->GetTracing()) FEnv->Trace(u"isc_prepare_transaction", {u"tra_handle", static_cast<int64_t>(FTRHandle)});
    Check(lib->Fisc_prepare_transaction(GetError()->GetStatusVector(), &FTRHandle));
  }
}

}  // namespace Quonix
