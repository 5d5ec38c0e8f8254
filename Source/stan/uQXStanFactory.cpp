/*
 * Keeps the process-wide list of factories and turns an interface identifier plus provider name
 * into an object. Factories join the list in their constructor and leave it in their destructor,
 * so QXStanFactoryInitialize must run before the first is constructed. QXCreateInterface picks a
 * factory under the registry lock, creates the object outside it and hands out a reference
 * obtained by QueryInterface. A singleton factory also keeps a reference of its own, a
 * multi-instance factory none. QXTerminate closes lookups, destroys the factories, then runs the
 * shut-down steps.
 */
#include "uQXStanFactory.h"

#include <algorithm>
#include <atomic>

#include "RtlFormat.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXObject

bool TQXObject::ClassIsFactoryEnabled(const String& factoryProvider, const String& requestedProvider) {
  return QXCompareText(factoryProvider, requestedProvider) == 0;
}

void TQXObject::AfterConstruction() {
  // The object holds a reference while Initialize runs, so that references handed out and
  // dropped during Initialize do not free it; the count returns to 0 without freeing.
  FRefCount.fetch_add(1, std::memory_order_acq_rel);
  try {
    Initialize();
  } catch (...) {
    // An object whose Initialize failed has no owner yet, so it is freed here and the caller gets
    // the exception instead of a pointer.
    FRefCount.fetch_sub(1, std::memory_order_acq_rel);
    delete this;
    throw;
  }
  FRefCount.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t TQXObject::QXAddRef(int32_t amount) { return FRefCount.fetch_add(amount, std::memory_order_acq_rel) + amount; }

int32_t TQXObject::QXDecRef(int32_t amount) {
  // fetch_sub answers the old count, so n is the new one: a count of 3 less an amount of 3 gives 0
  // and frees the object. n is a local because no member may be touched after the delete.
  int32_t n = FRefCount.fetch_sub(amount, std::memory_order_acq_rel) - amount;
  QX_ASSERT(n >= 0);
  if (n == 0) delete this;
  return n;
}

void TQXObject::SetComponentReference(IInterfaceComponentReference* value) { FComponentReference = value; }

HRESULT TQXObject::QueryInterfaceFallback(const TGUID& iid, void** obj) {
  if (FComponentReference) return FComponentReference->QueryInterface(iid, obj);
  return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------------------------
// The registry

namespace {

struct TQXManager {
  // Recursive because QXTerminate holds it while deleting factories, and their destructors lock it
  // again in UnregisterFactory.
  std::recursive_mutex FLock;
  std::vector<TQXFactory*> FFactories;  // registration order
};

TQXManager* GManager = nullptr;
// Starts true, so a lookup made before QXStanFactoryInitialize answers nil instead of using the
// null GManager.
std::atomic<bool> GTerminated{true};
std::vector<void (*)()> GTerminateSteps;

struct HintEntry {
  TGUID ID;
  const char16_t* Hint;
  const char16_t* Name;
};

// Interface identifiers whose missing factory gets a hint. Listed by identifier, so that this
// unit does not depend on the layers that declare the interfaces.
const HintEntry GHints[] = {
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2201}"), S_QX_StanHowToReg, u"TQXGUIxWaitCursor"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2202}"), S_QX_StanHowToReg, u"TQXGUIxAsyncExecuteDialog"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2203}"), S_QX_StanHowToReg, u"TQXGUIxErrorDialog"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2200}"), S_QX_StanHowToReg, u"TQXGUIxLoginDialog"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2205}"), S_QX_StanHowToReg, u"TQXGUIxScriptDialog"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2101}"), S_QX_StanHowToReg, u"TQXPhysXXXDriverLink"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2026}"), S_QX_StanHowToReg, u"TQXMoniRemoteClientLink"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2030}"), S_QX_StanHowToReg, u"TQXMoniCustomClientLink"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2027}"), S_QX_StanHowToReg, u"TQXMoniFlatFileClientLink"},
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2304}"), S_QX_StanHowToInc, u"uQXDAptManager"},     // table adapter
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2306}"), S_QX_StanHowToInc, u"uQXDAptManager"},     // schema adapter
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2003}"), S_QX_StanHowToInc, u"uQXStanPool"},        // object factory
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2023}"), S_QX_StanHowToInc, u"uQXStanAsync"},       // async executor
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2009}"), S_QX_StanHowToInc, u"uQXStanExpr"},        // expression parser
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2016}"), S_QX_StanHowToInc, u"uQXStanDef"},         // connection defs
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2015}"), S_QX_StanHowToInc, u"uQXStanDef"},         // connection def
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2013}"), S_QX_StanHowToInc, u"uQXStanDef"},         // definition
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2014}"), S_QX_StanHowToInc, u"uQXStanDef"},         // definitions
    {QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2012}"), S_QX_StanHowToInc, u"uQXStanDef"},         // definition storage
};

// Provider "Forms" gives "Object factory for class {...}, provider [Forms], is missing"; an empty
// provider leaves that part out. A matching hint is formatted with its name first and then becomes
// part of the template, so it passes through Format twice.
String MissingFactoryMessage(const TGUID& iid, const String& provider) {
  String tmpl = u"Object factory for class %s%s is missing";
  for (const HintEntry& h : GHints)
    if (h.ID == iid) {
      tmpl += Format(h.Hint, {String(h.Name)});
      break;
    }
  String providerPart = provider.empty() ? String() : u", provider [" + provider + u"],";
  return Format(tmpl, {GUIDToString(iid), providerPart});
}

void RegisterFactory(TQXFactory* f) {
  QX_ASSERT(GManager != nullptr);
  std::lock_guard g(GManager->FLock);
  GManager->FFactories.push_back(f);
}

void UnregisterFactory(TQXFactory* f) {
  if (!GManager) return;
  std::lock_guard g(GManager->FLock);
  auto& list = GManager->FFactories;
  list.erase(std::remove(list.begin(), list.end(), f), list.end());
}

}  // namespace

void QXStanFactoryInitialize() {
  if (GManager) return;
  // The registry must exist before GTerminated is cleared, as lookups use GManager without a null
  // check.
  GManager = new TQXManager();
  GTerminated = false;
}

// Steps run in reverse order of registration: adding A, then B runs B, then A. Duplicates are not
// filtered, so a step added twice runs twice.
void QXAddTerminateStep(void (*step)()) { GTerminateSteps.push_back(step); }

// ---------------------------------------------------------------------------------------------
// Factories

TQXFactory::TQXFactory(TQXObjectClass cls, const TGUID& classID, const String& provider, const String& unitName)
    : FClass(cls), FClassID(classID), FProvider(provider), FUnit(unitName) {
  RegisterFactory(this);
}

TQXFactory::~TQXFactory() { UnregisterFactory(this); }

void TQXFactory::AddFriend(const String& line) {
  // The list is sorted under CompareText, so an equal line can only sit at the insertion point and
  // one comparison finds a duplicate.
  auto it = std::lower_bound(FFriends.begin(), FFriends.end(), line,
                             [](const String& a, const String& b) { return CompareText(a, b) < 0; });
  if (it != FFriends.end() && CompareText(*it, line) == 0) return;
  FFriends.insert(it, line);
}

void TQXFactory::GetProviders(std::vector<String>& list) const {
  list.push_back(FProvider + u"=" + FUnit);
  if (QXIsDesignTime())
    for (const String& f : FFriends) list.push_back(f);
}

TQXSingletonFactory::~TQXSingletonFactory() {
  if (!FSingleton) return;
  // Finalize runs while the factory's reference still keeps the object alive. A count above 1
  // afterwards means that someone besides FSingletonIntf holds it.
  FSingleton->Finalize();
  // Outside termination (design time only) a singleton that others still hold is reported.
  if (!GTerminated && FSingleton->RefCount() > 1)
    QXSystemMessage(u"Quonix Warning",
                    u"Class [" + FSingleton->ClassName() + u"] singleton factory has unreleased interfaces", true);
  // Frees the object unless others still hold it; then it lives until they release it.
  FSingletonIntf = nullptr;
  FSingleton = nullptr;
}

TQXObject* TQXSingletonFactory::CreateObject() {
  // Keeps two threads from creating the object twice. The mutex is not recursive, so the class's
  // Initialize must not ask for this same singleton.
  std::lock_guard g(FLock);
  if (!FSingleton) {
    FSingleton = FClass->Create();
    FSingletonIntf = IPtr<IInterface>(static_cast<IInterface*>(FSingleton));
  }
  return FSingleton;
}

TQXObject* TQXMultyInstanceFactory::CreateObject() { return FClass->Create(); }

// ---------------------------------------------------------------------------------------------
// Lookup, listing, release, termination

void QXCreateInterface(const TGUID& iid, void** out, bool required, const String& provider) {
  if (GTerminated) {
    *out = nullptr;
    return;
  }
  TQXFactory* match = nullptr;
  {
    std::lock_guard g(GManager->FLock);
    // The first match in registration order wins; a factory without a class matches whatever
    // provider is requested.
    for (TQXFactory* f : GManager->FFactories)
      if (f->GetClassID() == iid && (!f->GetClass() || f->GetClass()->IsFactoryEnabled(f->GetProvider(), provider))) {
        match = f;
        break;
      }
    if (!match) {
      if (required) throw Exception(MissingFactoryMessage(iid, provider));
      *out = nullptr;
      return;
    }
  }
  // The registry lock is already released here, so slow construction does not hold up other
  // threads' lookups.
  TQXObject* obj = match->CreateObject();
  void* result = nullptr;
  if (!obj || obj->QueryInterface(iid, &result) != S_OK || !result) {
    // Nothing holds a fresh object of a multi-instance factory yet: free it.
    if (obj && obj->RefCount() == 0) delete obj;
    String className = match->GetClass() ? match->GetClass()->ClassName() : (obj ? obj->ClassName() : String());
    throw Exception(Format(u"Class [%s] does not implement interface [%s]", {className, GUIDToString(iid)}));
  }
  *out = result;
}

void QXGetProviders(const TGUID& iid, std::vector<String>& list) {
  if (GTerminated) return;
  std::lock_guard g(GManager->FLock);
  for (TQXFactory* f : GManager->FFactories)
    if (f->GetClassID() == iid) f->GetProviders(list);
}

void QXReleaseFactoryImpl(TQXFactory*& factory) {
  if (!QXIsDesignTime()) return;
  delete factory;
  factory = nullptr;
}

void QXTerminate() {
  // The exchange lets one caller through and closes lookups before singletons are finalized, so a
  // lookup made from Finalize gets nil.
  if (GTerminated.exchange(true)) return;
  if (GManager) {
    {
      // Each delete removes the factory from FFactories through its destructor, which is what ends
      // the loop.
      std::lock_guard g(GManager->FLock);
      while (!GManager->FFactories.empty()) delete GManager->FFactories.back();
    }
    // Waits until the guard is out of scope, because a mutex must not be destroyed while locked.
    delete GManager;
    GManager = nullptr;
  }
  // The steps stay registered: a registry made again by QXStanFactoryInitialize ends the same way.
  for (auto it = GTerminateSteps.rbegin(); it != GTerminateSteps.rend(); ++it) (*it)();
}

}  // namespace Quonix
