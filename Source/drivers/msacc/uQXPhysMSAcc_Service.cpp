// The Access database service: creating a database through the Access driver's setup, dropping
// it, and compacting or repairing it through the database engine.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXPhysMSAcc.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using V = TQXMSAccessDBVersion;

// The driver whose setup makes files of the new engine (.accdb as well as .mdb).
constexpr const char16_t* CNewEngineDriver = u"Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char16_t* CJetProvider = u"Microsoft.Jet.OLEDB.4.0";
constexpr const char16_t* CACEProvider = u"Microsoft.ACE.OLEDB.12.0";

const TQXStringArray& MSAccLayers() {
  static const TQXStringArray layers = {u"Phys", u"MSAcc"};
  return layers;
}

// The lock files the engine keeps beside a database.
std::vector<String> LockFiles(const String& AFileName) {
  return {ChangeFileExt(AFileName, u".ldb"), ChangeFileExt(AFileName, u".laccdb")};
}

void DeleteWithLockFiles(const String& AFileName) {
  DeleteFile(AFileName);
  for (const String& lock : LockFiles(AFileName)) DeleteFile(lock);
}

// A folder of the service's own beside the database ("QX" and a random part, mode 0700, made
// exclusively): the engine's target and the original's backup live there, out of reach of other
// users, on the database's file system so that renames stay renames.
class TWorkFolder {
 public:
  explicit TWorkFolder(const String& ANear) {
    std::string pattern = Utf8Encode(IncludeTrailingPathDelimiter(ExtractFileDir(ExpandFileName(ANear))) + u"QXXXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) RaiseOSError(errno, Utf8ToString(pattern));
    FPath = Utf8ToString(pattern);
  }
  ~TWorkFolder() {
    if (FKept) return;
    TSearchRec rec;
    std::vector<String> names;
    if (FindFirst(FPath + u"/*", faAnyFile, rec) == 0) {
      do names.push_back(FPath + u"/" + rec.Name);
      while (FindNext(rec) == 0);
      FindClose(rec);
    }
    for (const String& name : names) DeleteFile(name);
    rmdir(Utf8Encode(FPath).c_str());
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  String File(const String& AName) const { return FPath + u"/" + AName; }
  // Leaves the folder and what it holds in place.
  void Keep() { FKept = true; }

 private:
  String FPath;
  bool FKept = false;
};

struct TEngine {
  const char16_t* FProvider;
  int FEngineType;
};

TEngine EngineOf(V AVersion, const String& ADriver) {
  switch (AVersion) {
    case V::avAccess2: return {CJetProvider, 3};
    case V::avAccess95:
    case V::avAccess97: return {CJetProvider, 4};
    case V::avAccess2000:
    case V::avAccess2003: return {CJetProvider, 5};
    case V::avAccess2007: return {CACEProvider, 5};
    default: return {ADriver == CNewEngineDriver ? CACEProvider : CJetProvider, 5};
  }
}

bool Contains(const String& AText, const char16_t* APart) { return AText.find(APart) != String::npos; }

}  // namespace

std::unique_ptr<IQXMSAccessCompactor> QXMSAccessPlatformCompactor() {
  // No engine is installed here: its automation layer answers a missing class.
  throw EQXMSAccessCompactorFailure(false, u"Class not registered");
}

String QXMSAccessQuoteValue(const String& AValue) {
  bool plain = AValue.empty() || (AValue.front() > u' ' && AValue.back() > u' ' && AValue.front() != u'\'');
  for (char16_t c : AValue) plain = plain && c != u';' && c != u'"';
  if (plain) return AValue;
  String result = u"\"";
  for (char16_t c : AValue) result += c == u'"' ? String(u"\"\"") : String(1, c);
  return result + u"\"";
}

TQXMSAccessCreateRequest QXMSAccessCreateRequest(TQXMSAccessDBVersion AVersion, const String& ADriver,
                                                 const String& AFileName, const String& ASortOrder, bool AEncrypted) {
  TQXMSAccessCreateRequest r;
  r.FDriver = ADriver;
  r.FNewEngine = ADriver == CNewEngineDriver;
  r.FAttribute = u"CREATE_DB";
  switch (AVersion) {
    case V::avAccess2: r.FAttribute += u"V2"; break;
    case V::avAccess95:
    case V::avAccess97: r.FAttribute += u"V3"; break;
    case V::avAccess2000: r.FAttribute += u"V4"; break;
    case V::avAccess2003:
    case V::avAccess2007:
      r.FDriver = CNewEngineDriver;
      r.FNewEngine = true;
      break;
    default: break;
  }
  const bool quote = AFileName.find(u' ') != String::npos && AFileName.front() != u'"';
  r.FAttribute += u"=" + (quote ? u"\"" + AFileName + u"\"" : AFileName);
  r.FApplyLocale = !ASortOrder.empty();
  if (!ASortOrder.empty() && !Contains(ASortOrder, u"0x")) {
    r.FAttribute += u" " + ASortOrder;
    r.FApplyLocale = false;
  }
  if (AEncrypted && !r.FNewEngine) r.FAttribute += u" ENCRYPT";
  return r;
}

// ---------------------------------------------------------------------------------------------
// TQXMSAccessService

TQXMSAccessService::TQXMSAccessService(TComponent* AOwner) : TQXPhysODBCBaseService(AOwner) {}

const TPropTable& TQXMSAccessService::StaticPropTable() {
  using T = TQXMSAccessService;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"DriverLink", &T::GetDriverLink, &T::SetDriverLink)
        .Prop(u"Database", &T::GetDatabase, &T::SetDatabase)
        .Default(u"")
        .Prop(u"DestDatabase", &T::GetDestDatabase, &T::SetDestDatabase)
        .Default(u"")
        .Prop(u"SortOrder", &T::GetSortOrder, &T::SetSortOrder)
        .Default(u"")
        .Prop(u"DBVersion", &T::GetDBVersion, &T::SetDBVersion)
        .Default(TQXMSAccessDBVersion::avDefault)
        .Prop(u"Encrypted", &T::GetEncrypted, &T::SetEncrypted)
        .Default(false)
        // Published, never written to the object text.
        .Prop(u"Password", &T::GetPassword, &T::SetPassword)
        .NotStored()
        .Prop(u"ResetPassword", &T::GetResetPassword, &T::SetResetPassword)
        .Default(false);
    return t;
  }();
  return table;
}

TQXPhysMSAccessDriverLink* TQXMSAccessService::GetDriverLink() const {
  return dynamic_cast<TQXPhysMSAccessDriverLink*>(TQXPhysDriverService::GetDriverLink());
}

void TQXMSAccessService::Run(TQXMSAccessAction AAction) {
  FAction = AAction;
  Execute();
}

void TQXMSAccessService::InternalExecute() {
  IPtr<IQXPhysDriver> driver = TQXPhysDriverService::GetDriverLink()->GetDriverIntf();
  auto* odbc = dynamic_cast<IQXPhysODBCDriver*>(driver.Get());
  QX_ASSERT(odbc != nullptr);
  const String odbcDriver = odbc->GetODBCDriver();
  switch (FAction) {
    case TQXMSAccessAction::aaCompactDB:
    case TQXMSAccessAction::aaRepairDB:
      CompactDatabase(odbcDriver, false, nullptr);
      break;
    case TQXMSAccessAction::aaDropDB:
      DeleteWithLockFiles(QXExpandStr(FDatabase));
      break;
    case TQXMSAccessAction::aaCreateDB:
      CreateDatabase(odbcDriver);
      break;
  }
}

std::unique_ptr<IQXMSAccessCompactor> TQXMSAccessService::CreateCompactor() {
  try {
    return FCompactorFactory ? FCompactorFactory() : QXMSAccessPlatformCompactor();
  } catch (const EQXMSAccessCompactorFailure& e) {
    RaiseCompactorFailure(e);
  }
}

void TQXMSAccessService::CreateDatabase(const String& ADriver) {
  const String file = QXExpandStr(FDatabase);
  const TQXMSAccessCreateRequest request = QXMSAccessCreateRequest(FDBVersion, ADriver, file, FSortOrder, FEncrypted);
  // Password, locale and the new engine's encryption are applied by compacting the new file: the
  // engine must be there before a file exists that would lack them.
  const bool compact = !FPassword.empty() || request.FApplyLocale || (FEncrypted && request.FNewEngine);
  std::unique_ptr<IQXMSAccessCompactor> compactor = compact ? CreateCompactor() : nullptr;
  ExecuteBase(ODBC_ADD_DSN, request.FDriver, request.FAttribute);
  if (!compact) return;
  const String dest = FDestDatabase;
  FDestDatabase.clear();
  try {
    CompactDatabase(request.FDriver, request.FApplyLocale, std::move(compactor));
  } catch (...) {
    FDestDatabase = dest;
    // A file without the protection asked for is no database to keep.
    DeleteWithLockFiles(file);
    throw;
  }
  FDestDatabase = dest;
}

void TQXMSAccessService::CompactDatabase(const String& ADriver, bool AApplyLocale,
                                         std::unique_ptr<IQXMSAccessCompactor> ACompactor) {
  const String database = QXExpandStr(FDatabase);
  if (!FileExists(database)) {
    QXException(this, MSAccLayers(), 346, {database});
    return;
  }
  std::unique_ptr<IQXMSAccessCompactor> compactor = ACompactor ? std::move(ACompactor) : CreateCompactor();

  const String dest = QXExpandStr(FDestDatabase);
  const bool inPlace = dest.empty() || ExpandFileName(dest) == ExpandFileName(database);
  std::unique_ptr<TWorkFolder> work;
  String target = dest;
  if (inPlace) {
    work = std::make_unique<TWorkFolder>(database);
    target = work->File(u"QXcompact" + ExtractFileExt(database));
  } else {
    DeleteWithLockFiles(target);
  }

  // The strings hold the password: they go to the engine and nowhere else.
  const TEngine engine = EngineOf(FDBVersion, ADriver);
  auto connection = [&](const String& AFile) {
    return u"Provider=" + String(engine.FProvider) + u";Data Source=" + QXMSAccessQuoteValue(AFile) +
           u";Jet OLEDB:Engine Type=" + IntToStr(engine.FEngineType);
  };
  String source = connection(database);
  String destination = connection(target);
  if (!FPassword.empty()) {
    const String password = u";Jet OLEDB:Database Password=" + QXMSAccessQuoteValue(FPassword);
    source += password;
    if (!FResetPassword) destination += password;
  }
  if (AApplyLocale) destination += u";LocaleIdentifier=" + QXMSAccessQuoteValue(FSortOrder);
  if (FEncrypted) destination += u";Jet OLEDB:Encrypt Database=True";
  try {
    compactor->CompactDatabase(source, destination);
  } catch (const EQXMSAccessCompactorFailure& e) {
    RaiseCompactorFailure(e);
  }
  if (!inPlace) return;

  // The original steps aside under a backup name before the compacted copy takes its name, and
  // comes back when that fails: the database's name never stands without its data.
  const String backup = work->File(u"QXbackup" + ExtractFileExt(database));
  if (!RenameFile(database, backup)) RaiseOSError(errno, database);
  if (!RenameFile(target, database)) {
    const int error = errno;
    if (RenameFile(backup, database)) RaiseOSError(error, database);
    // Neither name could be given back: the data stays where it is, and the error says where.
    work->Keep();
    RaiseOSError(error, database + u" (its data is kept as " + backup + u")");
  }
  for (const String& lock : LockFiles(database)) DeleteFile(lock);
}

void TQXMSAccessService::RaiseCompactorFailure(const EQXMSAccessCompactorFailure& AFailure) {
  const String& message = AFailure.GetMessage();
  int code = 351;
  if (!AFailure.GetEngineException()) {
    if (Contains(message, u"Class not registered")) code = 348;
  } else if (Contains(message, u"Class not registered")) {
    code = 347;
  } else if (Contains(message, u"Unrecognized database format")) {
    code = 349;
  } else if (Contains(message, u"Not a valid password")) {
    code = 350;
  }
  std::unique_ptr<EQXDBEngineException> error = QXDBEngineExceptionCreate(EMSAccessNativeException::StaticClass(), code);
  error->AppendError(1, code, message, String(), TQXCommandExceptionKind::ekOther, -1, -1);
  QXException(this, std::move(error));
  // An error handler that clears the failure still leaves nothing done.
  Abort();
}

}  // namespace Quonix
