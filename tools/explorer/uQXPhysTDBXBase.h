// The dbExpress bridge driver's base unit: the library that carries the dbExpress framework, the
// driver's library object (its lock around opening connections and the factory-wide error
// handler), the native exception, and what the bridge reads from dbExpress's answers.
//
// Threads: the factory's error handler is process-wide; the library object's lock serialises the
// opening of connections so that the handler knows which connection is opening.
#pragma once

#include <string>

#include "DBXCommon.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

// The base code of the bridge's errors; the library's own errors of the bridge use those above.
constexpr int C_QXTDBXBaseCode = 1000;

// A dbExpress failure. Stored as "TDBXNativeException".
class ETDBXNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(ETDBXNativeException, EQXDBEngineException)
 public:
  // Empty, to be loaded from storage.
  ETDBXNativeException();
  // Code 1000; the message is the layered prefix of "Phys", "TDBX" and the driver name ("<unknown>"
  // when empty), a blank and the dbExpress message; one item with the dbExpress code, classified.
  // Secrets written as "key=value" in the message are masked first.
  ETDBXNativeException(const String& ADriverName, int ACode, const String& AMessage);
};

// The kind of a dbExpress error: by its code, except that a message about the user's credentials
// always means a wrong user or password.
TQXCommandExceptionKind QXTDBXErrorKind(int ACode, const String& AMessage);

// True when a metadata version (as dbExpress reports it: "3.0", "4.0", "10.0") is 4.0 or later;
// versions are compared as numbers, never as text.
bool QXTDBXIsDBX4(const String& AMetaDataVersion);

// The library carrying the dbExpress framework: one entry, DBXGetConnectionFactory. Its file is the
// environment variable QX_DBX4_LIB when set, else the settings-store value "DBX Library" of the
// key "\Software\Velmor\Quonix\TDBX".
class TQXTDBXLibrary : public TQXLibrary {
  QX_CLASS(TQXTDBXLibrary, TQXLibrary)
 public:
  explicit TQXTDBXLibrary(TObject* AOwningObj = nullptr);
  ~TQXTDBXLibrary() override;

  // The file to load, or empty when neither the variable nor the setting names one.
  static String LibraryFileName();
  // Loads the library (ARaiseExcept: errors 314 and 315); answers whether it is loaded.
  bool Load(bool ARaiseExcept);
  // The framework's factory; null until loaded.
  dbx4::TDBXConnectionFactory* GetFactory() const { return FFactory; }

 protected:
  void LoadEntries() override;

 private:
  dbx4::TDBXConnectionFactory* FFactory = nullptr;
};

// The process-wide bridge library, loaded on first use; null when it does not load.
TQXTDBXLibrary* QXTDBXLibrary();

// One per driver object. While it lives its handler is the factory's error handler: a failure
// while a connection opens becomes an ETDBXNativeException raised for the opening connection. Its
// destructor puts back the handler it replaced, so that no later failure calls into a freed object.
class TQXPhysTDBXLib : public TObject {
  QX_CLASS(TQXPhysTDBXLib, TObject)
 public:
  // AOwningObj is not owned (the driver passes none).
  TQXPhysTDBXLib(dbx4::TDBXConnectionFactory* AFactory, TObject* AOwningObj = nullptr);
  ~TQXPhysTDBXLib() override;

  TObject* GetOwningObj() const { return FOwningObj; }
  dbx4::TDBXConnectionFactory* GetFactory() const { return FFactory; }
  TCriticalSection& GetLock() { return FLock; }

  // The connection opening right now and its dbExpress driver name; set and cleared under the lock.
  void SetCurrentConnection(TObject* AConnection, const String& ADriverName);
  TObject* GetCurrentConnection() const { return FCurrentConnection; }

 private:
  void HandleError(dbx4::TDBXError* AError);

  TObject* FOwningObj;
  TCriticalSection FLock;
  // Under FLock.
  TObject* FCurrentConnection = nullptr;
  String FCurrentDriverName;
  dbx4::TDBXConnectionFactory* FFactory;
  dbx4::TDBXErrorEvent FPreviousOnError;
};

// Start-up of the unit: registers the native exception as a storable class.
void QXPhysTDBXBaseInitialize();

}  // namespace Quonix
