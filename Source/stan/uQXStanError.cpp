/*
 * Builds, raises, copies and stores the exceptions of the library. Raising by code formats a
 * message and passes the new exception to the object overload of QXException, which adds SQL,
 * parameters and the object's name, offers it to the object's error handler and raises whatever is
 * left. An engine exception owns a list of error items, and its kind and error code are derived
 * from them on request. The storage methods read and write the same named values, so each pair has
 * to change together. QXStanErrorInitialize must run before the storage manager can handle these
 * classes.
 */
#include "uQXStanError.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The template formatted with the arguments; the unformatted template when they do not match,
// so that a bad argument list never hides the error itself.
String FormatTemplate(const String& ATemplate, TVarRecList AArgs) {
  try {
    return Format(ATemplate, AArgs);
  } catch (const Exception&) {
    return ATemplate;
  }
}

TQXDBErrorClass ItemClassOf(const TQXDBError& AItem) {
  // The class is taken from the object at run time, so a copied item is created as the same
  // descendant as its source.
  auto cls = dynamic_cast<TQXDBErrorClass>(AItem.ClassType());
  QX_ASSERT(cls != nullptr);  // item classes are declared with TQXDBErrorClassOf
  return cls;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EQXException

void EQXException::SetQXObjectName(IQXStanObject* AObj) {
  // Walks from the object up through its parents and puts each name in front: "Cmd" owned by
  // "Conn" gives "Conn.Cmd". As long as no name has been found, the next one is taken without a
  // dot. A null object gives an empty name.
  String name;
  for (IPtr<IQXStanObject> obj(AObj); obj; obj = obj->GetParent()) {
    if (name.empty())
      name = obj->GetName();
    else
      name = obj->GetName() + u"." + name;
  }
  FQXObjName = name;
}

// An empty pointer receives a new exception of this object's own class; an exception passed in is
// kept and only has its fields overwritten.
void EQXException::Duplicate(std::unique_ptr<EQXException>& AValue) const {
  if (!AValue) {
    auto cls = dynamic_cast<EQXExceptionClass>(ClassType());
    QX_ASSERT(cls != nullptr);  // family classes are declared with QX_QXEXCEPTION_CLASS
    AValue.reset(cls->Create());
  }
  AValue->SetMessage(GetMessage());
  AValue->FQXCode = FQXCode;
  AValue->FQXObjName = FQXObjName;
}

// ---------------------------------------------------------------------------------------------
// TQXDBError

void TQXDBError::Assign(const TQXDBError& ASource) {
  // Copies the values but not the class, so the caller must already have created a suitable item.
  FMessage = ASource.FMessage;
  FErrorCode = ASource.FErrorCode;
  FLevel = ASource.FLevel;
  FObjName = ASource.FObjName;
  FKind = ASource.FKind;
  FCommandTextOffset = ASource.FCommandTextOffset;
  FRowIndex = ASource.FRowIndex;
}

// ---------------------------------------------------------------------------------------------
// EQXDBEngineException

EQXDBEngineException::EQXDBEngineException() : FParams(std::make_unique<TStringList>()) {}

EQXDBEngineException::EQXDBEngineException(int ACode, const String& AMessage)
    : EQXException(ACode, AMessage), FParams(std::make_unique<TStringList>()) {}

// Raising copies the exception, so a copy is deep: the items keep their own classes.
EQXDBEngineException::EQXDBEngineException(const EQXDBEngineException& AOther)
    : EQXException(AOther), FParams(std::make_unique<TStringList>()), FSQL(AOther.FSQL) {
  FParams->Assign(AOther.FParams.get());
  FItems.reserve(AOther.FItems.size());
  for (const auto& item : AOther.FItems) {
    std::unique_ptr<TQXDBError> copy(ItemClassOf(*item)->Create());
    copy->Assign(*item);
    FItems.push_back(std::move(copy));
  }
}

EQXDBEngineException::~EQXDBEngineException() = default;

void EQXDBEngineException::Duplicate(std::unique_ptr<EQXException>& AValue) const {
  EQXException::Duplicate(AValue);
  auto* target = dynamic_cast<EQXDBEngineException*>(AValue.get());
  // A target that is no engine exception gets the base fields only.
  if (!target) return;
  target->FParams->Assign(FParams.get());
  target->FSQL = FSQL;
  for (const auto& item : FItems) target->AppendError()->Assign(*item);
}

// Parameters are stored as "name=value" lines, and if several SQL items come, the last one stays.
// Old contents are cleared first, so a repeated call does not mix two commands. The adapter must
// not be null.
void EQXDBEngineException::SetSQLAndParams(IQXMoniAdapter* AAdapter) {
  FParams->Clear();
  FSQL.clear();
  for (int i = 0, n = AAdapter->GetItemCount(); i < n; ++i) {
    String name;
    Variant value;
    // The preset kind is one that the tests below ignore.
    auto kind = TQXMoniAdapterItemKind::ikStat;
    AAdapter->GetItem(i, name, value, kind);
    if (kind == TQXMoniAdapterItemKind::ikParam)
      FParams->Add(name + u"=" + QXValToStr(value));
    else if (kind == TQXMoniAdapterItemKind::ikSQL)
      FSQL = QXFixCRLF(QXValToStr(value));
  }
}

void EQXDBEngineException::SetParams(TStrings* AValue) { FParams->Assign(AValue); }

// The exception keeps ownership, so the pointer is good only while the item stays in the list.
TQXDBError* EQXDBEngineException::GetErrors(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetErrorCount());
  return FItems[AIndex].get();
}

// The first item with a specific kind decides, which lets general items come before it.
// GetErrorCode searches separately, so kind and code may come from different items.
TQXCommandExceptionKind EQXDBEngineException::GetKind() const {
  for (const auto& item : FItems)
    if (item->GetKind() != TQXCommandExceptionKind::ekOther) return item->GetKind();
  return TQXCommandExceptionKind::ekOther;
}

// Zero counts as "no code": items with 0, 17 and 5 give 17.
int EQXDBEngineException::GetErrorCode() const {
  for (const auto& item : FItems)
    if (item->GetErrorCode() != 0) return item->GetErrorCode();
  return 0;
}

// The list stores pointers, so the returned item does not move when more are appended. It still
// belongs to the exception.
TQXDBError* EQXDBEngineException::AppendError() {
  FItems.emplace_back(GetErrorClass()->Create());
  return FItems.back().get();
}

TQXDBError* EQXDBEngineException::AppendError(int ALevel, int AErrorCode, const String& AMessage,
                                              const String& AObjName, TQXCommandExceptionKind AKind, int ACmdOffset,
                                              int ARowIndex) {
  FItems.emplace_back(GetErrorClass()->Create(ALevel, AErrorCode, AMessage, AObjName, AKind, ACmdOffset, ARowIndex));
  return FItems.back().get();
}

void EQXDBEngineException::Append(std::unique_ptr<TQXDBError> AItem) {
  QX_ASSERT(AItem != nullptr);
  FItems.push_back(std::move(AItem));
}

// Hands the item over to the caller, or returns null if it is not in this list. The order of the
// others is kept.
std::unique_ptr<TQXDBError> EQXDBEngineException::Remove(TQXDBError* AItem) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [AItem](const auto& p) { return p.get() == AItem; });
  if (it == FItems.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the item along with its slot.
  std::unique_ptr<TQXDBError> item = std::move(*it);
  FItems.erase(it);
  return item;
}

// AIndex may equal the count, which appends. Merging X, Y into A, B at 1 gives A, X, Y, B. Only
// items move; the message, SQL and parameters of both exceptions stay as they are.
void EQXDBEngineException::Merge(EQXDBEngineException& AOther, int AIndex) {
  QX_ASSERT(AIndex >= 0 && AIndex <= GetErrorCount());
  // Inserting a vector's own range into itself is not allowed, so merging with itself does
  // nothing.
  if (&AOther == this) return;
  FItems.insert(FItems.begin() + AIndex, std::make_move_iterator(AOther.FItems.begin()),
                std::make_move_iterator(AOther.FItems.end()));
  // After the move the other list holds null pointers, which its getters would dereference.
  AOther.FItems.clear();
}

// Drops the items only; message, code, SQL and parameters remain.
void EQXDBEngineException::Clear() { FItems.clear(); }

// ---------------------------------------------------------------------------------------------
// EQXDBArrayExecuteError

EQXDBArrayExecuteError::EQXDBArrayExecuteError(int ATimes, int AOffset, EQXDBEngineException* AException,
                                               int ARetryLevel)
    : FTimes(ATimes), FOffset(AOffset), FException(AException), FRetryLevel(ARetryLevel) {
  QX_ASSERT(AException != nullptr);
  FQXCode = 341;
  SetMessage(u"Array DML failed: " + AException->GetMessage());
}

// ---------------------------------------------------------------------------------------------
// Raising

String QXExceptionLayers(const TQXStringArray& ALayers) {
  // Layers "Stan" and "Def" give "[Quonix][Stan][Def]"; no layers give "[Quonix]" alone.
  String prefix = u"[Quonix]";
  for (const String& layer : ALayers) prefix += u"[" + layer + u"]";
  return prefix;
}

void QXException(TObject* AObj, const TQXStringArray& ALayers, int ACode, TVarRecList AArgs) {
  // For code 252 and layers "Stan" and "Def" the text starts with "[Quonix][Stan][Def]-252. ".
  String text = QXExceptionLayers(ALayers) + u"-" + IntToStr(ACode) + u". " +
                FormatTemplate(QXGetErrorMessage(ACode, AArgs), AArgs);
  QXException(AObj, std::make_unique<EQXException>(ACode, text), false);
}

// Takes ownership of the exception. The call returns normally when the handler suppresses the
// error, so callers must not rely on it to end their own flow.
void QXException(TObject* AObj, std::unique_ptr<Exception> AException, bool ADelay) {
  QX_ASSERT(AException != nullptr);
  IInterface* obj = dynamic_cast<IInterface*>(AObj);

  // SQL and parameters are taken only from an object whose adapter supports both kinds.
  if (auto* engineError = dynamic_cast<EQXDBEngineException*>(AException.get())) {
    IPtr<IQXMoniAdapter> adapter;
    if (Supports(obj, adapter) &&
        TQXMoniAdapterItemKinds{TQXMoniAdapterItemKind::ikSQL, TQXMoniAdapterItemKind::ikParam}.SubsetOf(
            adapter->GetSupportItems()))
      engineError->SetSQLAndParams(adapter.Get());
  }

  IPtr<IQXStanObject> stanObj;
  if (Supports(obj, stanObj))
    if (auto* error = dynamic_cast<EQXException*>(AException.get())) error->SetQXObjectName(stanObj.Get());

  // What the handler raises travels on; our exception is freed on the way out.
  IPtr<IQXStanErrorHandler> handler;
  // Comes after the SQL and the object name are filled in, so the handler sees the complete
  // exception. It gets the owning pointer by reference and can therefore empty it.
  if (Supports(obj, handler)) handler->HandleException(stanObj.Get(), AException);

  if (!AException) return;  // the handler suppressed the error
  // Blocks the calling thread, and only for an error that is really going to be raised.
  if (ADelay) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  AException->Raise();
}

void QXCapabilityNotSupported(TObject* AObj, const TQXStringArray& ALayers) { QXException(AObj, ALayers, 303); }

// Creates without raising, so the caller can still add items. The message has no layer prefix,
// unlike that of QXException with a code.
std::unique_ptr<EQXDBEngineException> QXDBEngineExceptionCreate(EQXDBEngineExceptionClass AClass, int ACode,
                                                                TVarRecList AArgs) {
  std::unique_ptr<EQXException> created(AClass->Create());
  auto* engineError = dynamic_cast<EQXDBEngineException*>(created.get());
  QX_ASSERT(engineError != nullptr);  // AClass is EQXDBEngineException or a descendant
  // Ownership changes hands only after the cast is known to be good; nothing between the release
  // and the new owner can throw.
  created.release();
  std::unique_ptr<EQXDBEngineException> result(engineError);
  result->FQXCode = ACode;
  result->SetMessage(FormatTemplate(QXGetErrorMessage(ACode, AArgs), AArgs));
  return result;
}

}  // namespace Quonix

// ---------------------------------------------------------------------------------------------
// Storage

#include "uQXStanStorage.h"

namespace Quonix {

void EQXException::LoadFromStorage(TQXStorage* AStorage) {
  FQXCode = AStorage->ReadInteger(u"QXCode", 0);
  SetMessage(AStorage->ReadString(u"Message", String()));
  // Streams up to version 7 do not carry the name, and the field then keeps its value.
  if (AStorage->GetStreamVersion() > 7) FQXObjName = AStorage->ReadString(u"QXObjName", String());
}

void EQXException::SaveToStorage(TQXStorage* AStorage) const {
  // Names, defaults and the version test mirror LoadFromStorage.
  AStorage->WriteInteger(u"QXCode", FQXCode, 0);
  AStorage->WriteString(u"Message", GetMessage(), String());
  if (AStorage->GetStreamVersion() > 7) AStorage->WriteString(u"QXObjName", FQXObjName, String());
}

// Defaults are those of a new item: offset and row index -1.
void TQXDBError::LoadFromStorage(TQXStorage* AStorage) {
  if (StoresErrorCode()) FErrorCode = AStorage->ReadInteger(u"ErrorCode", 0);
  const int kind = AStorage->ReadInteger(u"Kind", 0);
  // The number comes from outside, so a value below 0 or past the last kind becomes ekOther
  // instead of an invalid enum value.
  FKind = kind >= 0 && kind < EnumCount<TQXCommandExceptionKind>() ? static_cast<TQXCommandExceptionKind>(kind)
                                                                   : TQXCommandExceptionKind::ekOther;
  FLevel = AStorage->ReadInteger(u"Level", 0);
  FMessage = AStorage->ReadString(u"Message", String());
  FObjName = AStorage->ReadString(u"ObjName", String());
  FCommandTextOffset = AStorage->ReadInteger(u"CommandTextOffset", -1);
  FRowIndex = AStorage->ReadInteger(u"RowIndex", -1);
}

void TQXDBError::SaveToStorage(TQXStorage* AStorage) const {
  // The same condition guards the read, so both sides agree on whether the code is present.
  if (StoresErrorCode()) AStorage->WriteInteger(u"ErrorCode", FErrorCode, 0);
  AStorage->WriteInteger(u"Kind", Ord(FKind), 0);
  AStorage->WriteInteger(u"Level", FLevel, 0);
  AStorage->WriteString(u"Message", FMessage, String());
  AStorage->WriteString(u"ObjName", FObjName, String());
  AStorage->WriteInteger(u"CommandTextOffset", FCommandTextOffset, -1);
  AStorage->WriteInteger(u"RowIndex", FRowIndex, -1);
}

void EQXDBEngineException::LoadFromStorage(TQXStorage* AStorage) {
  EQXException::LoadFromStorage(AStorage);
  // No count is stored: items are read for as long as another "DBError" object follows. Each is
  // created by AppendError and so has this exception's error class.
  while (AStorage->TestObject(u"DBError")) {
    AStorage->ReadObjectBegin(u"DBError");
    AppendError()->LoadFromStorage(AStorage);
    AStorage->ReadObjectEnd(u"DBError");
  }
}

void EQXDBEngineException::SaveToStorage(TQXStorage* AStorage) const {
  // Base fields come first, as the loader expects. SQL and parameters are not part of the stored
  // form.
  EQXException::SaveToStorage(AStorage);
  for (const auto& item : FItems) {
    AStorage->WriteObjectBegin(u"DBError");
    item->SaveToStorage(AStorage);
    AStorage->WriteObjectEnd(u"DBError");
  }
}

void QXExceptionSave(TObject* AObject, TQXStorage* AStorage) {
  // The cast is unchecked, so this may be registered only for EQXException and its descendants.
  static_cast<EQXException*>(AObject)->SaveToStorage(AStorage);
}

TObject* QXExceptionLoad(TQXStorage* AStorage) {
  // The smart pointer frees the exception if loading throws; on success the caller owns the raw
  // pointer.
  auto result = std::make_unique<EQXException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

TObject* QXDBEngineExceptionLoad(TQXStorage* AStorage) {
  auto result = std::make_unique<EQXDBEngineException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

void QXStanErrorInitialize() {
  TQXStorageManager* manager = QXStorageManager();
  manager->RegisterClass(EQXException::StaticClass(), u"Exception", QXExceptionLoad,
                         QXExceptionSave);
  manager->RegisterClass(EQXDBEngineException::StaticClass(), u"DBEngineException", QXDBEngineExceptionLoad,
                         QXExceptionSave);
}

}  // namespace Quonix
