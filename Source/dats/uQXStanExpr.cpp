// The registry of expression functions and collations, the unit's start-up, and the prepared
// expression's description of itself. The parser is in uQXStanExpr_Parser.cpp, evaluation in
// uQXStanExpr_Eval.cpp, the base functions in uQXStanExpr_Base.cpp.
#include "uQXStanExpr.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "RtlConsts.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanExpr_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Function descriptors and the registry

TQXExpressionFunctionDesc::TQXExpressionFunctionDesc(const String& AName, TQXExpressionScopeKind AScopeKind,
                                                     int AScopeKindArg, TQXDataType ADataType, int ADataTypeArg,
                                                     int AArgMin, int AArgMax, const String& AArgTypeFamiles,
                                                     TQXExpressionCall ACall)
    : FName(AName),
      FScopeKind(AScopeKind),
      FScopeKindArg(AScopeKindArg),
      FDataType(ADataType),
      FDataTypeArg(ADataTypeArg),
      FArgMin(AArgMin),
      FArgMax(AArgMax),
      FArgTypeFamiles(LowerCase(AArgTypeFamiles)),
      FCall(ACall) {}

// When the registry is created by QXExpressionManager, this constructor runs while GManagerLock is
// held. The mutex is not recursive, so registering the base functions must go through this object
// and not call QXExpressionManager again.
TQXExpressionManager::TQXExpressionManager() {
  // Only saves reallocations while the base functions are added; it sets no upper limit.
  FFunctions.reserve(100);
  RegisterBaseFunctions();
}

// AIndex is set on a miss too: it is then the insertion point, possibly one past the end. With ABS
// and LEN registered, searching "cos" gives 1 and false, while "len" gives 1 and true.
bool TQXExpressionManager::Find(const String& AName, size_t& AIndex) const {
  auto it = std::lower_bound(FFunctions.begin(), FFunctions.end(), AName,
                             [](const TQXExpressionFunctionDescRef& d, const String& n) {
                               // Must order names as the insertions did, ignoring case. Another
                               // order here would make the binary search miss registered names.
                               return CompareText(d->GetName(), n) < 0;
                             });
  AIndex = static_cast<size_t>(it - FFunctions.begin());
  return it != FFunctions.end() && SameText((*it)->GetName(), AName);
}

void TQXExpressionManager::InsertFunction(TQXExpressionFunctionDescRef ADesc) {
  size_t index;
  // One search serves both as the duplicate test and to find the place. It throws before the
  // vector is touched, so a failed registration changes nothing.
  if (Find(ADesc->GetName(), index)) throw EStringListError(SDuplicateString);
  // Inserting at the found place keeps the names sorted without a separate sort, but shifts later
  // functions by one. Positions obtained earlier from FindFunction may then be out of date.
  FFunctions.insert(FFunctions.begin() + static_cast<std::ptrdiff_t>(index), std::move(ADesc));
}

void TQXExpressionManager::AddFunction(const String& AName, TQXExpressionScopeKind AScopeKind, int AScopeKindArg,
                                       TQXDataType ADataType, int ADataTypeArg, int AArgMin, int AArgMax,
                                       const String& AArgTypeFamiles, TQXExpressionCall ACall) {
  InsertFunction(std::make_shared<const TQXExpressionFunctionDesc>(UpperCase(AName), AScopeKind, AScopeKindArg,
                                                                   ADataType, ADataTypeArg, AArgMin, AArgMax,
                                                                   AArgTypeFamiles, ACall));
}

// Descriptors are shared with the expressions that call them: removing one only drops the
// registry's reference.
void TQXExpressionManager::RemoveFunction(const String& AName) {
  size_t index;
  if (Find(AName, index)) FFunctions.erase(FFunctions.begin() + static_cast<std::ptrdiff_t>(index));
}

int TQXExpressionManager::FindFunction(const String& AName) const {
  size_t index;
  return Find(AName, index) ? static_cast<int>(index) : -1;
}

// The reference points into the vector, so adding or removing a function can invalidate it. Copy
// the shared reference to keep the descriptor longer.
const TQXExpressionFunctionDescRef& TQXExpressionManager::GetFunctions(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetFunctionCount());
  return FFunctions[static_cast<size_t>(AIndex)];
}

void TQXExpressionManager::AddSynonym(const String& AName, const String& ASynonym) {
  size_t index;
  if (Find(AName, index)) {
    // This refers to the descriptor on the heap, not to the vector's element, so it stays valid
    // when AddFunction below moves the elements.
    const TQXExpressionFunctionDesc& d = *FFunctions[index];
    AddFunction(ASynonym, d.GetScopeKind(), d.GetScopeKindArg(), d.GetDataType(), d.GetDataTypeArg(), d.GetArgMin(),
                d.GetArgMax(), d.GetArgTypeFamiles(), d.GetCall());
  }
  // Reached only if the function part did not raise: a synonym that is already a function name
  // leaves the collations untouched.
  if (FindCollationName(AName, index)) {
    // Copied first: adding the synonym may move the collations.
    const std::array<TQXExpressionCompare, 4> calls = FCollations[index]->FCalls;
    // ecDefault is left out because AddCollation stores its routine in the ecUTF16 slot. If the
    // synonym already names a collation, its routines for these encodings are replaced, not
    // refused.
    for (TQXEncoding e : {TQXEncoding::ecANSI, TQXEncoding::ecUTF8, TQXEncoding::ecUTF16})
      if (calls[static_cast<size_t>(e)]) AddCollation(ASynonym, e, calls[static_cast<size_t>(e)]);
  }
}

bool TQXExpressionManager::FindCollationName(const String& AName, size_t& AIndex) const {
  auto it = std::lower_bound(FCollations.begin(), FCollations.end(), AName,
                             [](const std::unique_ptr<TQXExpressionCollation>& c, const String& n) {
                               return CompareText(c->GetName(), n) < 0;
                             });
  AIndex = static_cast<size_t>(it - FCollations.begin());
  return it != FCollations.end() && SameText((*it)->GetName(), AName);
}

namespace {
// Storing and looking up both go through this mapping, so ecDefault and ecUTF16 reach the same
// slot. TQXExpressionCollation::GetCall does not use it and finds nothing under ecDefault.
size_t EncodingSlot(TQXEncoding AEncoding) {
  return static_cast<size_t>(AEncoding == TQXEncoding::ecDefault ? TQXEncoding::ecUTF16 : AEncoding);
}
}  // namespace

void TQXExpressionManager::AddCollation(const String& AName, TQXEncoding AEncoding, TQXExpressionCompare ACall) {
  size_t index;
  // After a miss the new collation is inserted at index itself, so the line that stores the
  // routine is right in both cases.
  if (!FindCollationName(AName, index))
    FCollations.insert(FCollations.begin() + static_cast<std::ptrdiff_t>(index),
                       std::make_unique<TQXExpressionCollation>(AName));
  FCollations[index]->FCalls[EncodingSlot(AEncoding)] = ACall;
}

// The encoding decides whether anything is removed: for a collation with just a UTF-8 routine,
// asking with ecANSI leaves it in place, while ecUTF8 drops it entirely.
void TQXExpressionManager::RemoveCollation(const String& AName, TQXEncoding AEncoding) {
  const int index = FindCollation(AName, AEncoding);
  if (index >= 0) FCollations.erase(FCollations.begin() + index);
}

int TQXExpressionManager::FindCollation(const String& AName, TQXEncoding AEncoding) const {
  size_t index;
  // The name test must come first: on a miss index can equal the size of the vector, and reading
  // that element would be out of range.
  if (!FindCollationName(AName, index) || !FCollations[index]->FCalls[EncodingSlot(AEncoding)]) return -1;
  return static_cast<int>(index);
}

// The registry keeps ownership. The collation is a separate heap object, so the pointer survives
// insertions and ends when that collation is removed or the registry is freed.
const TQXExpressionCollation* TQXExpressionManager::GetCollations(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetCollationCount());
  return FCollations[static_cast<size_t>(AIndex)].get();
}

// ---------------------------------------------------------------------------------------------
// The process-wide registry and the unit's start-up

namespace {
std::atomic<TQXExpressionManager*> GManager{nullptr};
std::mutex GManagerLock;
TQXFactory* GParserFactory = nullptr;
}  // namespace

// Double-checked: after the first call every caller takes only the acquiring load.
TQXExpressionManager* QXExpressionManager() {
  // Pairs with the releasing store below: a thread that sees the pointer also sees the fully
  // filled registry.
  TQXExpressionManager* manager = GManager.load(std::memory_order_acquire);
  if (manager) return manager;
  std::lock_guard<std::mutex> lock(GManagerLock);
  // Another thread may have created the registry while this one waited for the lock. Relaxed order
  // is enough because the mutex already orders the two.
  manager = GManager.load(std::memory_order_relaxed);
  if (!manager) {
    manager = new TQXExpressionManager();
    // Published only after the constructor has finished. If that raises, GManager stays null and
    // the next call tries again.
    GManager.store(manager, std::memory_order_release);
  }
  return manager;
}

void QXStanExprInitialize() {
  GParserFactory = new TQXMultyInstanceFactory(TQXExpressionParser::StaticClass(), IQXStanExpressionParser::IID);
  QXExprLiteralFormatInitialize();
}

// Prepared expressions keep their descriptors: freeing the registry leaves them callable.
void QXStanExprFinalize() {
  std::lock_guard<std::mutex> lock(GManagerLock);
  // Clears the pointer as it takes it, and deleting null does nothing, so this also works when the
  // registry was never created. Pointers returned earlier by QXExpressionManager are dangling
  // afterwards.
  delete GManager.exchange(nullptr, std::memory_order_acq_rel);
  if (GParserFactory) QXReleaseFactory(GParserFactory);
}

// ---------------------------------------------------------------------------------------------
// The prepared expression

TQXExpression::TQXExpression(TQXExpressionOptions AOptions, IQXStanExpressionDataSource* ADataSource)
    : FDataSource(ADataSource), FOptions(AOptions) {}

TQXExpressionNode* TQXExpression::NewNode(TQXExpressionNodeKind AKind, TQXExpressionOperator AOperator,
                                          const Variant& AData, TQXExpressionNode* ALeft, TQXExpressionNode* ARight,
                                          TQXExpressionFunctionDescRef AFunc) {
  TQXExpressionNode& node = FNodes.emplace_back();
  node.FKind = AKind;
  node.FOperator = AOperator;
  node.FData = AData;
  node.FLeft = ALeft;
  node.FRight = ARight;
  node.FFunc = std::move(AFunc);
  // Tests the node's FFunc because AFunc has been moved from. The push order fixes the index by
  // which GetSubAggregateKind addresses the aggregate.
  if (node.FFunc && node.FFunc->GetScopeKind() == TQXExpressionScopeKind::ckAgg) FSubAggregates.push_back(&node);
  return &node;
}

TQXAggregateKind TQXExpression::GetSubAggregateKind(int AIndex) {
  QX_ASSERT(AIndex >= 0 && AIndex < GetSubAggregateCount());
  Variant kind;
  // An AHigh of -1 means zero arguments, hence the null array. FFunc cannot be null here, since
  // NewNode lists only nodes that have a function.
  FSubAggregates[static_cast<size_t>(AIndex)]->FFunc->GetCall()(nullptr, -1, nullptr, kind);
  return static_cast<TQXAggregateKind>(kind.AsInteger());
}

TQXDataType TQXExpression::GetDataType() { return FRoot ? FRoot->FDataType : TQXDataType::dtUnknown; }

bool TQXExpression::HandleNotification(TQXDatSNotificationKind, TQXDatSNotificationReason, intptr_t, intptr_t) {
  return false;
}

}  // namespace Quonix
