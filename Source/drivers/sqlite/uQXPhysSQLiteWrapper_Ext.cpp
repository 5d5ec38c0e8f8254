// Extensions: the extension manager, collations, user and expression functions, R-tree geometries.
#include <algorithm>
#include <cstring>
#include <atomic>
#include <limits>

#include "RtlVarCustom.h"
#include "uQXPhysSQLiteWrapper_Internal.h"
#include "uQXStanExpr.h"

namespace Quonix {

namespace detail {

// Lets the program's own code serve SQLite as collations, SQL functions and R-tree geometry tests.
// Extension classes gather in a process-wide manager; RegisterAll lets them create objects for one
// library, which lists these and installs them kind by kind on a connection. Install hands the
// engine a static entry and a context pointer, from which the entry later recovers the object and
// calls its handler. The objects and their per-connection data must therefore outlive their
// registration with the engine. The entries catch what handlers throw, because a C++ exception
// must not unwind through the engine's C code.
String SQLiteCaughtMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.GetMessage();
  } catch (const std::exception& e) {
    return Utf8Decode(e.what());
  } catch (...) {
    return u"Unknown exception in an SQLite callback";
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The manager

void TSQLiteExtensionManager::AddModule(const String& AName, TSQLiteVModuleClass AClass) {
  // The name is the key: adding a module under a name that SameText finds equal replaces the class
  // in place, so the entry keeps its position and the list holds no duplicates.
  TLockGuard guard(FLock);
  for (auto& m : FModules)
    if (SameText(m.Name, AName)) {
      m.Class = AClass;
      return;
    }
  FModules.push_back({AName, AClass});
}

void TSQLiteExtensionManager::RemoveModule(const String& AName) {
  TLockGuard guard(FLock);
  std::erase_if(FModules, [&](const TModuleEntry& m) { return SameText(m.Name, AName); });
}

void TSQLiteExtensionManager::AddExtension(std::initializer_list<TSQLiteExtensionClass> AClasses) {
  TLockGuard guard(FLock);
  // Classes are appended without a check for duplicates: a class added twice is registered twice
  // by RegisterAll, and a single RemoveExtension drops both entries.
  FExtensions.insert(FExtensions.end(), AClasses.begin(), AClasses.end());
}

void TSQLiteExtensionManager::RemoveExtension(TSQLiteExtensionClass AClass) {
  TLockGuard guard(FLock);
  std::erase(FExtensions, AClass);
}

void TSQLiteExtensionManager::RegisterAll(TSQLiteLib* ALib) {
  // Works on a copy so that FLock is free while the Register calls run; one of them may then use
  // the manager itself without waiting on this lock. A class removed after the copy was taken is
  // still registered in this pass.
  std::vector<TSQLiteExtensionClass> classes;
  {
    TLockGuard guard(FLock);
    classes = FExtensions;
  }
  for (TSQLiteExtensionClass c : classes) c->Register(ALib);
}

std::vector<TSQLiteExtensionManager::TModuleEntry> TSQLiteExtensionManager::GetModules() const {
  TLockGuard guard(FLock);
  return FModules;
}

// Never destroyed: the components library removes its module from its finalization, which, for a
// library loaded at run time (through the design-time package), runs at exit after the
// destructors of statics made meanwhile.
TSQLiteExtensionManager* QXExtensionManager() {
  static auto* manager = new TSQLiteExtensionManager;
  return manager;
}

// ---------------------------------------------------------------------------------------------
// The library's extension objects

void TSQLiteLib::AddExtension(TSQLiteExtension* AExtension) {
  // The list holds plain pointers without ownership. The constructor of TSQLiteExtension enters an
  // object here and its destructor takes it out, so an entry does not outlast its object.
  TLockGuard guard(FExtensionLock);
  FExtensionObjs.push_back(AExtension);
}

void TSQLiteLib::RemoveExtension(TSQLiteExtension* AExtension) {
  TLockGuard guard(FExtensionLock);
  std::erase(FExtensionObjs, AExtension);
}

// Takes ownership only. The object has been in FExtensionObjs since its constructor ran, and
// adding it there again would install it twice on each connection.
void TSQLiteLib::AdoptExtension(std::unique_ptr<TSQLiteExtension> AExtension) {
  TLockGuard guard(FExtensionLock);
  FOwnedExtensions.push_back(std::move(AExtension));
}

std::vector<TSQLiteExtension*> TSQLiteLib::GetExtensionObjs() const {
  TLockGuard guard(FExtensionLock);
  return FExtensionObjs;
}

// Ends the owner's use of an extension. With no open database, returning destroys the object, and
// its destructor takes it off the list. With one open, the engine may still hold a pointer to the
// object, so it is only taken off the list, which keeps it from new connections, and is parked
// alive in FReleasedExtensions.
void TSQLiteLib::ReleaseExtension(std::unique_ptr<TSQLiteExtension> AExtension) {
  bool inUse = false;
  {
    TLockGuard guard(FLock);
    // An entry with a null Handle does not count as open. FLock is given up before FExtensionLock
    // is taken, so the two are not nested here.
    inUse = std::any_of(FDatabases.begin(), FDatabases.end(), [](const TDatabaseEntry& e) { return e.Handle; });
  }
  if (!inUse) return;
  TLockGuard guard(FExtensionLock);
  // RemoveExtension locks FExtensionLock again on the same thread, so that lock has to be
  // re-enterable. The later destructor calls RemoveExtension once more, which then finds nothing
  // to erase.
  RemoveExtension(AExtension.get());
  FReleasedExtensions.push_back(std::move(AExtension));
}

template <class T>
void TSQLiteLib::InstallKind(TSQLiteDatabase* ADatabase) {
  // Held through all the Install calls, so that another thread cannot take an object off the list
  // while it is being installed. An object created by an Install enters FExtensionObjs on this
  // same thread but is not part of this pass.
  TLockGuard guard(FExtensionLock);
  // A copy: an Install may create further objects.
  const std::vector<TSQLiteExtension*> list = FExtensionObjs;
  for (TSQLiteExtension* e : list)
    if (e->Is<T>()) e->Install(ADatabase);
}

void TSQLiteLib::InstallCollations(TSQLiteDatabase* ADatabase) { InstallKind<TSQLiteCollation>(ADatabase); }
void TSQLiteLib::InstallFunctions(TSQLiteDatabase* ADatabase) { InstallKind<TSQLiteFunction>(ADatabase); }
void TSQLiteLib::InstallRTrees(TSQLiteDatabase* ADatabase) { InstallKind<TSQLiteRTree>(ADatabase); }

// Enters the object in the library's list while it is still being constructed, before the derived
// constructors have set its name and other fields.
TSQLiteExtension::TSQLiteExtension(TSQLiteLib* ALib) : FLib(ALib) { FLib->AddExtension(this); }

// Needs the library to be alive still, since both the list and its lock belong to it.
TSQLiteExtension::~TSQLiteExtension() { FLib->RemoveExtension(this); }

void TSQLiteExtension::Register(TSQLiteLib* ALib, TSQLiteExtensionClass AClass) {
  // A class whose Create answers null registers nothing. Otherwise the library becomes the owner
  // of the new object.
  if (TSQLiteExtension* e = AClass->Create(ALib)) ALib->AdoptExtension(std::unique_ptr<TSQLiteExtension>(e));
}

// ---------------------------------------------------------------------------------------------
// Collations

void TSQLiteCollation::Install(TSQLiteDatabase* ADatabase) {
  // Remembered for Deinstall, which acts on the database of the latest Install.
  FDatabase = ADatabase;
  ADatabase->Check(FLib->Fsqlite3_create_collation(ADatabase->GetDBHandle(), FName.c_str(), FEncoding, this,
                                                   CompareEntry));
}

void TSQLiteCollation::Deinstall() {
  // Nothing to do if the collation was never installed or the connection's handle is gone; closing
  // a connection drops its collations anyway.
  if (!FDatabase || !FDatabase->GetDBHandle()) return;
  // A null comparison function makes the engine delete the collation of this name and encoding, so
  // both must be the same as at Install.
  FDatabase->Check(
      FLib->Fsqlite3_create_collation(FDatabase->GetDBHandle(), FName.c_str(), FEncoding, nullptr, nullptr));
}

int TSQLiteCollation::Compare(int ALen1, const void* AStr1, int ALen2, const void* AStr2) {
  QX_ASSERT(FOnCompare != nullptr);
  // Equal unless the handler sets something else.
  int result = 0;
  FOnCompare(FOwningObj, ALen1, AStr1, ALen2, AStr2, result);
  return result;
}

// The engine cannot take an error from a collation: a failing comparison orders as equal, which
// keeps any sort it is part of well defined.
int TSQLiteCollation::CompareEntry(void* AData, int ALen1, const void* AStr1, int ALen2, const void* AStr2) {
  try {
    return static_cast<TSQLiteCollation*>(AData)->Compare(ALen1, AStr1, ALen2, AStr2);
  } catch (...) {
    return 0;
  }
}

TSQLiteCollationCompareStringW::TSQLiteCollationCompareStringW(TSQLiteLib* ALib) : TSQLiteCollation(ALib) {
  // Makes the engine pass both strings as UTF-16 in the machine's byte order, which Compare relies
  // on when it casts them to WideChar.
  FEncoding = SQLITE_UTF16;
}

int TSQLiteCollationCompareStringW::Compare(int ALen1, const void* AStr1, int ALen2, const void* AStr2) {
  // The engine gives lengths in bytes and no terminator, while the comparison counts UTF-16 units:
  // "abc" arrives with length 6 and is compared as 3 units.
  const int r = CompareStringLocale(FLocale, FFlags, static_cast<const WideChar*>(AStr1), ALen1 / 2,
                                    static_cast<const WideChar*>(AStr2), ALen2 / 2);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// User functions

TSQLiteFunctionData::TSQLiteFunctionData(TSQLiteDatabase* ADatabase, TSQLiteFunction* AFunc)
    : FDatabase(ADatabase),
      FFunc(AFunc),
      FInputs(std::make_unique<TSQLiteInputs>(ADatabase, std::max(AFunc->GetArgs(), 0))),
      FOutput(std::make_unique<TSQLiteOutput>(ADatabase)) {}

// Frees the state a handler of a plain function left here, which lives as long as this object. The
// state of an aggregate is kept elsewhere and is freed by FinalizeEntry.
TSQLiteFunctionData::~TSQLiteFunctionData() { delete FUserData; }

// A function's data object reaches its entries only through the engine's sqlite3_user_data,
// which the static entries cannot take from a library object. Every library in the process that
// loads the same engine binds the same entry; the first one bound is kept here, and a library
// over another engine installs no functions (Install raises 303 there).
namespace {
std::atomic<decltype(&sqlite3_user_data)> GUserDataEntry{nullptr};
}  // namespace

namespace {
void BindUserData(TSQLiteLib* ALib) {
  decltype(&sqlite3_user_data) expected = nullptr;
  // Stores the entry only while none is kept; otherwise the stored one stays and the next line
  // compares against it. This has to come before the function is created, because the entries call
  // through GUserDataEntry without testing it for null.
  GUserDataEntry.compare_exchange_strong(expected, ALib->Fsqlite3_user_data);
  if (GUserDataEntry.load() != ALib->Fsqlite3_user_data) QXException(nullptr, detail::SQLiteLayers(), 303);
}
}  // namespace

std::unique_ptr<TSQLiteFunctionData> TSQLiteFunction::CreateData(TSQLiteDatabase* ADatabase) {
  return std::make_unique<TSQLiteFunctionData>(ADatabase, this);
}

void TSQLiteFunction::Install(TSQLiteDatabase* ADatabase) {
  BindUserData(FLib);
  std::unique_ptr<TSQLiteFunctionData> data = CreateData(ADatabase);
  // The engine takes either a scalar callback or a step and final pair, so the unused ones are
  // null. CalculateEntry serves as both the scalar and the step callback and tells them apart by
  // GetAggregate.
  ADatabase->Check(FLib->Fsqlite3_create_function(ADatabase->GetDBHandle(), FName.c_str(), FArgs, SQLITE_UTF16,
                                                  data.get(), FAggregate ? nullptr : CalculateEntry,
                                                  FAggregate ? CalculateEntry : nullptr,
                                                  FAggregate ? FinalizeEntry : nullptr));
  // The engine now holds the raw pointer, so the database keeps the object. Moving the unique_ptr
  // leaves the address unchanged. Had Check raised, the function would not be registered and the
  // data would be freed here.
  ADatabase->AddExtensionData(std::move(data));
}

void TSQLiteFunction::DoCalculate(TSQLiteFunctionData* AData) {
  if (FOnCalculate) FOnCalculate(AData, AData->GetInputs(), AData->GetOutput(), AData->GetUserData());
}

void TSQLiteFunction::DoFinalize(TSQLiteFunctionData* AData) {
  if (FOnFinalize) FOnFinalize(AData, AData->GetUserData());
}

namespace {

// The state of one aggregation lives in the engine's aggregate context, which the engine keeps
// per group and per use of the function in a statement; sharing one state per function and
// connection would mix two uses in one SELECT, or two statements stepping at once.
TObject** AggregateSlot(TSQLiteLib* ALib, sqlite3_context* AContext, bool ACreate) {
  // The first call with a size allocates zeroed memory, so a new group starts with a null state. A
  // size of 0 allocates nothing and answers null if no row was ever stepped, which lets
  // FinalizeEntry see an empty group.
  return static_cast<TObject**>(ALib->Fsqlite3_aggregate_context(AContext, ACreate ? sizeof(TObject*) : 0));
}

}  // namespace

void TSQLiteFunction::CalculateEntry(sqlite3_context* AContext, int AArgc, sqlite3_value** AArgv) {
  auto* data = static_cast<TSQLiteFunctionData*>(GUserDataEntry.load()(AContext));
  TSQLiteOutput* output = data->GetOutput();
  TSQLiteLib* lib = data->GetDatabase()->GetLib();
  // Set before the try block, so that the catch below can report its error through this call's
  // context.
  output->SetHandle(AContext);
  try {
    TSQLiteInputs* inputs = data->GetInputs();
    // The engine's value pointers hold only for this call, so each input is set anew; inputs
    // beyond AArgc get null instead of a pointer from an earlier call.
    for (int i = 0; i < inputs->GetCount(); ++i) inputs->GetItems(i)->SetHandle(i < AArgc ? AArgv[i] : nullptr);
    if (data->GetFunc()->GetAggregate()) {
      TObject** slot = AggregateSlot(lib, AContext, true);
      // Returning here skips the reset at the end, which is harmless: FUserSlot has not been
      // redirected yet.
      if (!slot) return output->SetErrorCode(SQLITE_NOMEM);
      // From here the handler's state is that of the current group. Two sums in one SELECT thus
      // each have their own object, although they share this data object.
      data->FUserSlot = slot;
    }
    data->GetFunc()->DoCalculate(data);
  } catch (...) {
    output->SetErrorText(detail::SQLiteCaughtMessage());
  }
  // Also reached after an exception. The slot lies in memory the engine frees after the
  // aggregation, so FUserSlot must not keep pointing into it.
  data->FUserSlot = &data->FUserData;
}

// Also called when a statement is reset or finalized before the aggregation ended: the state is
// freed either way.
void TSQLiteFunction::FinalizeEntry(sqlite3_context* AContext) {
  auto* data = static_cast<TSQLiteFunctionData*>(GUserDataEntry.load()(AContext));
  TSQLiteLib* lib = data->GetDatabase()->GetLib();
  TObject** slot = AggregateSlot(lib, AContext, false);
  TObject* none = nullptr;
  // A group without rows has no slot. The local null stands in for it, so DoFinalize runs as usual
  // and the delete below either does nothing or frees what the handler put there.
  data->FUserSlot = slot ? slot : &none;
  data->GetOutput()->SetHandle(AContext);
  try {
    data->GetFunc()->DoFinalize(data);
  } catch (...) {
    data->GetOutput()->SetErrorText(detail::SQLiteCaughtMessage());
  }
  // Must follow DoFinalize, which still reads the state to give the result. It is needed because
  // the engine frees only the memory of the pointer, not the object it points to.
  delete *data->FUserSlot;
  *data->FUserSlot = nullptr;
  data->FUserSlot = &data->FUserData;
}

// ---------------------------------------------------------------------------------------------
// Expression functions

namespace {

// The engine's own functions, which the expression library does not replace.
constexpr const char16_t* CEngineFunctions[] = {
    u"time",  u"date",   u"abs",     u"coalesce",   u"glob",  u"ifnull",     u"hex",
    u"last_insert_rowid", u"length", u"like", u"load_extension", u"lower", u"ltrim", u"max",
    u"min",   u"nullif", u"quote",   u"random",     u"randomblob", u"replace", u"round",
    u"rtrim", u"sqlite_version", u"substr", u"trim", u"typeof", u"upper", u"zeroblob"};

bool IsEngineFunction(const String& AName) {
  for (const char16_t* n : CEngineFunctions)
    if (SameText(AName, n)) return true;
  return false;
}

// Names that are SQL keywords and cannot name a function call.
String SQLName(const String& AName) {
  // The underscore is part of the name in SQL: the function LEFT has to be called as LEFT_(...).
  if (SameText(AName, u"left") || SameText(AName, u"right") || SameText(AName, u"insert")) return AName + u"_";
  return AName;
}

// The argument as a variant of the kind the function expects at this position.
Variant ArgumentValue(TSQLiteInput* AInput, char16_t AKind) {
  // Tested before the kind, so that an SQL NULL reaches the function as a null variant and not as
  // a zero or an empty text.
  if (AInput->GetIsNull()) return Variant::Null();
  switch (AKind) {
    case u'a': return Variant(AInput->GetAsAnsiString());
    case u'd': return Variant(TDateTime(AInput->GetAsDateTime()));
    case u'f': return Variant(AInput->GetAsFloat());
    case u'i': return Variant(static_cast<long long>(AInput->GetAsInteger()));
    case u'n': return VarFMTBcdCreate(AInput->GetAsNumber());
    case u's':
    case u'u': return Variant(AInput->GetAsWideString());
    default: break;
  }
  // A kind without a case above, such as '*', leaves the choice to the value itself: a stored
  // integer becomes a 64-bit integer, a real a double, a BLOB a byte string, and the rest wide
  // text.
  switch (AInput->GetIntDataType()) {
    case SQLITE_INTEGER: return Variant(static_cast<long long>(AInput->GetAsInteger()));
    case SQLITE_FLOAT: return Variant(AInput->GetAsFloat());
    case SQLITE_BLOB: {
      void* p = nullptr;
      int n = 0;
      AInput->GetData(p, n, true, TSQLiteExtDataType::etBlob);
      // Built with an explicit length, so zero bytes inside the BLOB do not cut it short.
      return Variant(AnsiString(static_cast<const char*>(p), static_cast<size_t>(n)));
    }
    default: return Variant(AInput->GetAsWideString());
  }
}

// Writes the function's result by its variant kind; false for a kind that has no engine form.
bool SetResult(TSQLiteOutput* AOutput, const Variant& AValue) {
  const TVarType t = AValue.VarType();
  switch (t) {
    case varEmpty:
    case varNull: AOutput->Clear(); return true;
    case varBoolean: AOutput->SetAsBoolean(AValue.AsBoolean()); return true;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: AOutput->SetAsInteger(AValue.AsInt64()); return true;
    case varSingle:
    case varDouble: AOutput->SetAsFloat(AValue.AsDouble()); return true;
    case varCurrency: AOutput->SetAsCurrency(AValue.AsCurrency()); return true;
    case varDate: AOutput->SetAsDateTime(AValue.AsDateTime()); return true;
    case varOleStr:
    case varVariant:
    case varUString: AOutput->SetAsWideString(AValue.AsString()); return true;
    case varString: AOutput->SetAsAnsiString(AValue.AsAnsiString()); return true;
    default: break;
  }
  // Decimal and time stamp variants are custom kinds, recognized by test functions instead of case
  // labels.
  if (VarIsFMTBcd(AValue)) {
    AOutput->SetAsNumber(VarToBcd(AValue));
    return true;
  }
  if (VarIsSQLTimeStamp(AValue)) {
    AOutput->SetAsDateTime(AValue.AsDateTime());
    return true;
  }
  return false;
}

}  // namespace

class TSQLiteExpressionFunctionData : public TSQLiteFunctionData {
  QX_CLASS(TSQLiteExpressionFunctionData, TSQLiteFunctionData)
 public:
  TSQLiteExpressionFunctionData(TSQLiteDatabase* ADatabase, TSQLiteFunction* AFunc)
      : TSQLiteFunctionData(ADatabase, AFunc), FFuncArgs(static_cast<size_t>(std::max(AFunc->GetArgs(), 0))) {}
  // The argument array given to the expression function. It is sized once per connection and
  // overwritten at each call, which saves an allocation per row.
  std::vector<Variant> FFuncArgs;
};

TSQLiteExpressionFunction::TSQLiteExpressionFunction(TSQLiteLib* ALib,
                                                     std::shared_ptr<const TQXExpressionFunctionDesc> ADesc, int AArgs)
    : TSQLiteFunction(ALib), FDesc(std::move(ADesc)) {
  FName = SQLName(FDesc->GetName());
  // An object stands for one argument count, because the engine tells functions of the same name
  // apart by their count.
  FArgs = AArgs;
}

void TSQLiteExpressionFunction::Register(TSQLiteLib* ALib, TSQLiteExtensionClass) {
  TQXExpressionManager* manager = QXExpressionManager();
  for (int i = 0; i < manager->GetFunctionCount(); ++i) {
    const TQXExpressionFunctionDescRef& desc = manager->GetFunctions(i);
    const TQXExpressionScopeKind scope = desc->GetScopeKind();
    // Other scope kinds are left out: DoCalculate gives a function its arguments, a null third
    // parameter and a place for the result, nothing more.
    if (scope != TQXExpressionScopeKind::ckUnknown && scope != TQXExpressionScopeKind::ckConst) continue;
    // A function without an upper limit on its arguments is skipped, since the loop below makes
    // one object per count and would not come to an end.
    if (desc->GetArgMax() == std::numeric_limits<int>::max() || IsEngineFunction(desc->GetName())) continue;
    // Optional arguments become separate overloads: a function taking 1 to 3 arguments is
    // registered with n = 1, 2 and 3. Each object shares the one description.
    for (int n = desc->GetArgMin(); n <= desc->GetArgMax(); ++n)
      ALib->AdoptExtension(std::make_unique<TSQLiteExpressionFunction>(ALib, desc, n));
  }
}

std::unique_ptr<TSQLiteFunctionData> TSQLiteExpressionFunction::CreateData(TSQLiteDatabase* ADatabase) {
  return std::make_unique<TSQLiteExpressionFunctionData>(ADatabase, this);
}

void TSQLiteExpressionFunction::DoCalculate(TSQLiteFunctionData* AData) {
  auto* data = static_cast<TSQLiteExpressionFunctionData*>(AData);
  const String& kinds = FDesc->GetArgTypeFamiles();
  // Positions beyond the listed kinds count as '*': with the kinds "si" and three arguments, the
  // first is read as text, the second as an integer and the third by its stored type.
  for (size_t i = 0; i < data->FFuncArgs.size(); ++i)
    data->FFuncArgs[i] = ArgumentValue(data->GetInputs()->GetItems(static_cast<int>(i)),
                                       i < kinds.size() ? kinds[i] : u'*');
  Variant result;
  // The second parameter is the index of the last argument, not the count: 2 for three arguments
  // and -1 for none. An exception from the call is turned into an SQL error by CalculateEntry.
  FDesc->GetCall()(data->FFuncArgs.data(), FArgs - 1, nullptr, result);
  if (!SetResult(data->GetOutput(), result))
    data->GetOutput()->SetErrorText(
        Format(u"Function [%s] returned a value of unsupported type [%d]", {FName, static_cast<int>(result.VarType())}));
  // Runs after the result is written, so an OnCalculate handler attached to this object can still
  // replace it.
  TSQLiteFunction::DoCalculate(AData);
}

// ---------------------------------------------------------------------------------------------
// R-tree geometries

struct TSQLiteRTreeData::TQuery {
  // FinalizeEntry receives only the query, so the query itself has to lead back to its data
  // object.
  TSQLiteRTreeData* Data;
  std::vector<double> Params;
  std::vector<double> Columns;
  TObject* UserData = nullptr;
  ~TQuery() { delete UserData; }
};

TSQLiteRTreeData::TSQLiteRTreeData(TSQLiteDatabase* ADatabase, TSQLiteRTree* ARTree)
    : FDatabase(ADatabase), FRTree(ARTree) {
  const AnsiString name = Utf8Encode(ARTree->GetName());
  // Registers this object as the context that GeometryEntry finds in pContext. If Check raises,
  // the constructor fails and the destructor does not run.
  ADatabase->Check(
      ADatabase->GetLib()->Fsqlite3_rtree_geometry_callback(ADatabase->GetDBHandle(), name.c_str(), GeometryEntry, this));
}

TSQLiteRTreeData::~TSQLiteRTreeData() {
  // With the connection closed there is nothing left to unregister. Otherwise FRTree must still
  // exist, as its name is read below.
  if (!FDatabase->GetDBHandle()) return;
  const AnsiString name = Utf8Encode(FRTree->GetName());
  FDatabase->GetLib()->Fsqlite3_rtree_geometry_callback(FDatabase->GetDBHandle(), name.c_str(), nullptr, nullptr);
}

const std::vector<double>& TSQLiteRTreeData::GetParams() const {
  // An empty list to refer to when no callback is running, since the method returns a reference.
  static const std::vector<double> none;
  return FQuery ? FQuery->Params : none;
}

const std::vector<double>& TSQLiteRTreeData::GetColumns() const {
  static const std::vector<double> none;
  return FQuery ? FQuery->Columns : none;
}

TObject*& TSQLiteRTreeData::GetUserData() {
  // The state belongs to a query, so it can be reached only from within DoCalculate or DoFinalize.
  QX_ASSERT(FQuery != nullptr);
  return FQuery->UserData;
}

int TSQLiteRTreeData::GeometryEntry(sqlite3_rtree_geometry* AGeom, int ANCoord, sqlite3_rtree_dbl* ACoord,
                                    int* ARes) {
  auto* self = static_cast<TSQLiteRTreeData*>(AGeom->pContext);
  try {
    auto* query = static_cast<TQuery*>(AGeom->pUser);
    // The engine starts each query with a null pUser and keeps what is stored there for later
    // calls. The first call thus creates the query state and copies the parameters, which stay the
    // same throughout.
    if (!query) {
      auto created = std::make_unique<TQuery>();
      created->Data = self;
      created->Params.assign(AGeom->aParam, AGeom->aParam + AGeom->nParam);
      query = created.release();
      AGeom->pUser = query;
      // Makes the engine call FinalizeEntry when the query ends, also after an error, which is
      // what frees the released object.
      AGeom->xDelUser = FinalizeEntry;
    }
    // The box differs at each call. It comes as a minimum and maximum per dimension, so a
    // two-dimensional tree gives four numbers.
    query->Columns.assign(ACoord, ACoord + ANCoord);
    self->FQuery = query;
    const bool keep = self->FRTree->DoCalculate(self);
    self->FQuery = nullptr;
    *ARes = keep ? 1 : 0;
    return SQLITE_OK;
  } catch (...) {
    self->FQuery = nullptr;
    // Ends the query with an error. The exception's message is not passed on, as this callback has
    // only a result code to answer with.
    return SQLITE_ERROR;
  }
}

void TSQLiteRTreeData::FinalizeEntry(void* AQuery) {
  // Takes ownership back, so the query and its user data are freed on return, after DoFinalize has
  // used them and FQuery has been cleared.
  std::unique_ptr<TQuery> query(static_cast<TQuery*>(AQuery));
  TSQLiteRTreeData* self = query->Data;
  self->FQuery = query.get();
  try {
    self->FRTree->DoFinalize(self);
  } catch (...) {
    // The engine has no way to report it at the end of a query.
  }
  self->FQuery = nullptr;
}

void TSQLiteRTree::Install(TSQLiteDatabase* ADatabase) {
  // The constructor registers the geometry and the database keeps the object; there is one per
  // connection, so FQuery is not shared between connections.
  ADatabase->AddExtensionData(std::make_unique<TSQLiteRTreeData>(ADatabase, this));
}

void TSQLiteRTree::DoFinalize(TSQLiteRTreeData* AData) {
  if (FOnFinalize) FOnFinalize(AData, AData->GetUserData());
}

bool TSQLiteRTree::DoCalculate(TSQLiteRTreeData* AData) {
  // Without a handler nothing matches. The engine also asks about the boxes of inner nodes, and
  // false there skips everything below, so a handler must answer true for a box that merely
  // overlaps the wanted area.
  bool result = false;
  if (FOnCalculate) FOnCalculate(AData, AData->GetParams(), AData->GetColumns(), result);
  return result;
}

}  // namespace Quonix
