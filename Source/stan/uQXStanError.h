// The library's exception family, the raise helper QXException with the error-handler step, and
// the kinds of database failures.
//
// Storage: the exception classes are storable: QXStanErrorInitialize registers them with the
// storage manager as "Exception" and "DBEngineException".
#pragma once

#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "RtlFormat.h"
#include "uQXStanIntf.h"

namespace Quonix {

// The kind of a database failure, so that code can react without knowing the database.
// ekUKViolated unique key, ekFKViolated foreign key, ekServerGone connection lost, ekServerOutput a
// server message (not a failure), ekArrExecMalfunc an array execution that failed as a whole.
QX_ENUM(TQXCommandExceptionKind, ekOther, ekNoDataFound, ekTooManyRows, ekRecordLocked, ekUKViolated, ekFKViolated,
        ekObjNotExists, ekUserPwdInvalid, ekUserPwdExpired, ekUserPwdWillExpire, ekCmdAborted, ekServerGone,
        ekServerOutput, ekArrExecMalfunc, ekInvalidParams)

class EQXException;
class EQXDBEngineException;
class TQXStorage;
class TQXDBError;

// ---------------------------------------------------------------------------------------------
// Metaclasses: exception classes and native error item classes are created through class
// references (Duplicate, QXDBEngineExceptionCreate, a driver's GetErrorClass).

class EQXExceptionClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // The argument-less virtual constructor.
  virtual EQXException* Create() const = 0;
};
using EQXExceptionClass = const EQXExceptionClassInfo*;
// A class reference to EQXDBEngineException or a descendant.
using EQXDBEngineExceptionClass = const EQXExceptionClassInfo*;

template <class T>
class EQXExceptionClassOf : public TClassInfoOf<T, EQXExceptionClassInfo> {
 public:
  using TClassInfoOf<T, EQXExceptionClassInfo>::TClassInfoOf;
  EQXException* Create() const override { return new T(); }
};

// Declares an exception class of the family: metaclass, Clone and Raise.
#define QX_QXEXCEPTION_CLASS(E, Base) QX_EXCEPTION_CLASS_META(E, Base, ::Quonix::EQXExceptionClassOf)

class TQXDBErrorClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // Offset and row index -1, everything else empty or 0.
  virtual TQXDBError* Create() const = 0;
  virtual TQXDBError* Create(int ALevel, int AErrorCode, const String& AMessage, const String& AObjName,
                             TQXCommandExceptionKind AKind, int ACmdOffset, int ARowIndex) const = 0;
};
using TQXDBErrorClass = const TQXDBErrorClassInfo*;

// A driver's item class declares the same two constructors (usually `using TQXDBError::TQXDBError`).
template <class T>
class TQXDBErrorClassOf : public TClassInfoOf<T, TQXDBErrorClassInfo> {
 public:
  using TClassInfoOf<T, TQXDBErrorClassInfo>::TClassInfoOf;
  TQXDBError* Create() const override { return new T(); }
  TQXDBError* Create(int ALevel, int AErrorCode, const String& AMessage, const String& AObjName,
                     TQXCommandExceptionKind AKind, int ACmdOffset, int ARowIndex) const override {
    return new T(ALevel, AErrorCode, AMessage, AObjName, AKind, ACmdOffset, ARowIndex);
  }
};

// ---------------------------------------------------------------------------------------------
// Exceptions

// A failure the library detected: the error code, the layered message and the dotted name of
// the object concerned.
class EQXException : public EDatabaseError {
  QX_QXEXCEPTION_CLASS(EQXException, EDatabaseError)
 public:
  EQXException() = default;
  EQXException(int ACode, const String& AMessage) : EDatabaseError(AMessage), FQXCode(ACode) {}

  int GetQXCode() const { return FQXCode; }
  const String& GetQXObjName() const { return FQXObjName; }
  // The dotted name of the object and its parents, outermost first: "Manager.Connection.Command".
  void SetQXObjectName(IQXStanObject* AObj);

  // "QXCode", "Message" and, from stream version 8, "QXObjName".
  virtual void LoadFromStorage(TQXStorage* AStorage);
  virtual void SaveToStorage(TQXStorage* AStorage) const;

  // Copies this exception into AValue; a null AValue first gets a new instance of this
  // exception's own class.
  virtual void Duplicate(std::unique_ptr<EQXException>& AValue) const;

 protected:
  int FQXCode = 0;
  String FQXObjName;

  friend std::unique_ptr<EQXDBEngineException> QXDBEngineExceptionCreate(EQXDBEngineExceptionClass, int,
                                                                         TVarRecList);
};

// One native error of a database failure.
class TQXDBError : public TObject {
  QX_CLASS_META(TQXDBError, TObject, TQXDBErrorClassOf)
 public:
  TQXDBError() = default;
  TQXDBError(int ALevel, int AErrorCode, const String& AMessage, const String& AObjName,
             TQXCommandExceptionKind AKind, int ACmdOffset, int ARowIndex)
      : FMessage(AMessage),
        FErrorCode(AErrorCode),
        FLevel(ALevel),
        FObjName(AObjName),
        FKind(AKind),
        FCommandTextOffset(ACmdOffset),
        FRowIndex(ARowIndex) {}

  // Copies the seven fields.
  virtual void Assign(const TQXDBError& ASource);
  // The seven fields as properties of the current object.
  virtual void LoadFromStorage(TQXStorage* AStorage);
  virtual void SaveToStorage(TQXStorage* AStorage) const;

  const String& GetMessage() const { return FMessage; }
  int GetErrorCode() const { return FErrorCode; }
  // The nesting level or severity the driver reports.
  int GetLevel() const { return FLevel; }
  // The database object concerned, when the driver knows it.
  const String& GetObjName() const { return FObjName; }
  TQXCommandExceptionKind GetKind() const { return FKind; }
  // The character offset in the command text where the error lies, or -1.
  int GetCommandTextOffset() const { return FCommandTextOffset; }
  // The row of an array execution that failed, or -1.
  int GetRowIndex() const { return FRowIndex; }
  // Set by the command that learns more of the failure than the driver's wrapper knew: in place,
  // so that a driver's own fields stay with the item.
  void SetKind(TQXCommandExceptionKind AValue) { FKind = AValue; }
  void SetRowIndex(int AValue) { FRowIndex = AValue; }
  void SetCommandTextOffset(int AValue) { FCommandTextOffset = AValue; }

 protected:
  // Whether storage holds the native code as "ErrorCode". An item class that stores something
  // else under that name (PostgreSQL's SQLSTATE) and has no native code answers false.
  virtual bool StoresErrorCode() const { return true; }

 private:
  String FMessage;
  int FErrorCode = 0;
  int FLevel = 0;
  String FObjName;
  TQXCommandExceptionKind FKind = TQXCommandExceptionKind::ekOther;
  int FCommandTextOffset = -1;
  int FRowIndex = -1;
};

// A database failure: one item per native error, plus the failing SQL text and its parameters.
class EQXDBEngineException : public EQXException {
  QX_QXEXCEPTION_CLASS(EQXDBEngineException, EQXException)
 public:
  EQXDBEngineException();
  EQXDBEngineException(int ACode, const String& AMessage);
  EQXDBEngineException(const EQXDBEngineException& AOther);
  EQXDBEngineException& operator=(const EQXDBEngineException&) = delete;
  ~EQXDBEngineException() override;

  void Duplicate(std::unique_ptr<EQXException>& AValue) const override;
  // The base properties, then one "DBError" object per item. SQL and parameters are not stored.
  void LoadFromStorage(TQXStorage* AStorage) override;
  void SaveToStorage(TQXStorage* AStorage) const override;
  // The class of the items AppendError creates; a driver's exception class answers its own.
  virtual TQXDBErrorClass GetErrorClass() const { return TQXDBError::StaticClass(); }

  // Copies the SQL text and the parameter values from a monitor adapter's items.
  void SetSQLAndParams(IQXMoniAdapter* AAdapter);
  // Lines "name=value".
  TStrings* GetParams() const { return FParams.get(); }
  void SetParams(TStrings* AValue);
  const String& GetSQL() const { return FSQL; }

  int GetErrorCount() const { return static_cast<int>(FItems.size()); }
  TQXDBError* GetErrors(int AIndex) const;
  // The kind of the first item that is not ekOther; ekOther when there is none.
  TQXCommandExceptionKind GetKind() const;
  // The code of the first item whose code is not 0; 0 when there is none.
  int GetErrorCode() const;

  // Append a new item of GetErrorClass and answer it.
  TQXDBError* AppendError();
  TQXDBError* AppendError(int ALevel, int AErrorCode, const String& AMessage, const String& AObjName,
                          TQXCommandExceptionKind AKind, int ACmdOffset, int ARowIndex);
  // Adds an item; the exception owns it from now on.
  void Append(std::unique_ptr<TQXDBError> AItem);
  // Takes an item out of the list and hands it to the caller; null when it is not in the list.
  std::unique_ptr<TQXDBError> Remove(TQXDBError* AItem);
  // Moves every item of AOther into this list at AIndex, keeping their order; AOther is left
  // without items.
  void Merge(EQXDBEngineException& AOther, int AIndex);
  void Clear();

 private:
  std::vector<std::unique_ptr<TQXDBError>> FItems;
  std::unique_ptr<TStringList> FParams;
  String FSQL;
};

// The failure of one row of an array execution. The executing command creates it, hands it to
// its error handler and reads the action back.
class EQXDBArrayExecuteError : public EQXException {
  QX_QXEXCEPTION_CLASS(EQXDBArrayExecuteError, EQXException)
 public:
  EQXDBArrayExecuteError() = default;
  // Code 341, the message "Array DML failed: " and the driver exception's message.
  EQXDBArrayExecuteError(int ATimes, int AOffset, EQXDBEngineException* AException, int ARetryLevel);

  // The end (exclusive) of the row range being executed; 1 for a command executed once.
  int GetTimes() const { return FTimes; }
  // The index of the row that failed, from 0.
  int GetOffset() const { return FOffset; }
  TQXErrorAction GetAction() const { return FAction; }
  void SetAction(TQXErrorAction AValue) { FAction = AValue; }
  // The driver's exception for the failed row; not owned.
  EQXDBEngineException* GetException() const { return FException; }
  // How often execution has failed again at the same place.
  int GetRetryLevel() const { return FRetryLevel; }

 private:
  int FTimes = 0;
  int FOffset = 0;
  TQXErrorAction FAction = TQXErrorAction::eaFail;
  EQXDBEngineException* FException = nullptr;
  int FRetryLevel = 0;
};

// The components' error event: the handler may replace or clear the exception.
using TQXErrorEvent =
    std::function<void(TObject* ASender, IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException)>;

// ---------------------------------------------------------------------------------------------
// Raising

// "[Quonix]" followed by "[layer]" for each layer, outermost first.
String QXExceptionLayers(const TQXStringArray& ALayers);

// Raises library error ACode for AObj (may be null) with the layered message
// "[Quonix][Layer]...-code. text". Returns only when AObj's error handler cleared the error.
void QXException(TObject* AObj, const TQXStringArray& ALayers, int ACode, TVarRecList AArgs = {});

// The error-handler step: attaches SQL, parameters and the object name from AObj, offers the
// exception to AObj's IQXStanErrorHandler and raises what the handler leaves (after 50 ms when
// ADelay is set). Returns only when the handler cleared the exception.
void QXException(TObject* AObj, std::unique_ptr<Exception> AException, bool ADelay = false);

// The saver and loaders registered for the storable exception classes.
void QXExceptionSave(TObject* AObject, TQXStorage* AStorage);
TObject* QXExceptionLoad(TQXStorage* AStorage);
TObject* QXDBEngineExceptionLoad(TQXStorage* AStorage);
// Registers the storable exception classes.
void QXStanErrorInitialize();

// Raises error 303 "Capability is not supported".
void QXCapabilityNotSupported(TObject* AObj, const TQXStringArray& ALayers);

// A new, not raised, exception of class AClass (EQXDBEngineException or a descendant) whose
// message is the formatted template of ACode without the bracketed prefix.
std::unique_ptr<EQXDBEngineException> QXDBEngineExceptionCreate(EQXDBEngineExceptionClass AClass, int ACode,
                                                                TVarRecList AArgs = {});

}  // namespace Quonix
