// Persistent objects: the storable-object base, the registry of storable classes and storage
// formats, the abstract tree reader/writer TQXStorage and its compact binary form TQXBinStorage.
//
// A persistent object sees a tree of named objects holding named, typed properties. A property
// equal to the default the writer passes is not written; a reader passes the same default and
// gets it back. File targets are written in memory and replaced atomically at Close (work file in
// the same folder, fsync, rename; the old file optionally kept as a backup). A failed save never
// touches the target.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RtlStream.h"
#include "uQXStanIntf.h"

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace Quonix {

class TQXBottomResourceOptions;
class TQXStorage;
class TQXStorableObject;

QX_ENUM(TQXStorageMode, smRead, smWrite)

// Called after the object's element was entered; reads only the object's properties.
using TQXStorageLoaderProc = TObject* (*)(TQXStorage* AStorage);
// Writes only the object's properties.
using TQXStorageSaverProc = void (*)(TObject* AObject, TQXStorage* AStorage);
// A reference to resolve once the whole tree is loaded.
using TQXStorageDeferredAction = std::function<void(const String& APropName, const String& AValue)>;

// ---------------------------------------------------------------------------------------------
// Storable objects

class TQXStorableObjectClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // The leading part cut from the class name to give the element name.
  virtual String GetClassPrefix() const = 0;
  // The element name of the class's objects (AStorage may be null).
  virtual String GetStreamingName(TQXStorage* AStorage) const = 0;
  virtual TQXStorableObject* Create() const = 0;
};
using TQXStorableObjectClass = const TQXStorableObjectClassInfo*;

template <class T>
class TQXStorableObjectClassOf : public TClassInfoOf<T, TQXStorableObjectClassInfo> {
 public:
  using TClassInfoOf<T, TQXStorableObjectClassInfo>::TClassInfoOf;
  String GetClassPrefix() const override { return T::GetClassPrefix(); }
  String GetStreamingName(TQXStorage* AStorage) const override { return T::GetStreamingName(AStorage, this); }
  TQXStorableObject* Create() const override { return new T(); }
};

#define QX_STORABLE_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXStorableObjectClassOf)

class TQXStorableObject : public TObject {
  QX_STORABLE_CLASS(TQXStorableObject, TObject)
 public:
  // Class-level; a descendant redeclares them to change them.
  static String GetClassPrefix() { return u"TQX"; }
  // The class name without as many leading characters as the prefix has.
  static String GetStreamingName(TQXStorage* AStorage, TQXStorableObjectClass AClass);

  TQXStorableObjectClass StorableClass() const { return static_cast<TQXStorableObjectClass>(ClassType()); }
  String StreamingName(TQXStorage* AStorage) const { return StorableClass()->GetStreamingName(AStorage); }

  // Writes the object's element: begin, own properties and children, end.
  void SaveToStorage(TQXStorage* AStorage);
  // Enters the object's element, reads it and runs the deferred actions when this is the
  // outermost load.
  void LoadFromStorage(TQXStorage* AStorage);

  virtual void InternalSaveToStorage(TQXStorage*) {}
  virtual void InternalLoadFromStorage(TQXStorage*) {}
};

// ---------------------------------------------------------------------------------------------
// Storage classes

class TQXStorageClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // True when the storage serves files with this extension (with its dot).
  virtual bool CheckExtention(const String& AExt) const = 0;
  virtual bool CheckFormat(TQXStorageFormat AFormat) const = 0;
  virtual TQXStorage* Create(TQXBottomResourceOptions* AResOpts) const = 0;
};
using TQXStorageClass = const TQXStorageClassInfo*;

template <class T>
class TQXStorageClassOf : public TClassInfoOf<T, TQXStorageClassInfo> {
 public:
  using TClassInfoOf<T, TQXStorageClassInfo>::TClassInfoOf;
  bool CheckExtention(const String& AExt) const override { return T::CheckExtention(AExt); }
  bool CheckFormat(TQXStorageFormat AFormat) const override { return T::CheckFormat(AFormat); }
  TQXStorage* Create(TQXBottomResourceOptions* AResOpts) const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return new T(AResOpts);
  }
};

#define QX_STORAGE_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXStorageClassOf)

// ---------------------------------------------------------------------------------------------
// The abstract storage

class TQXStorage : public TObject {
  QX_STORAGE_CLASS(TQXStorage, TObject)
 public:
  explicit TQXStorage(TQXBottomResourceOptions* AResOpts = nullptr);
  ~TQXStorage() override;
  TQXStorage(const TQXStorage&) = delete;
  TQXStorage& operator=(const TQXStorage&) = delete;

  static bool CheckExtention(const String&) { return false; }
  static bool CheckFormat(TQXStorageFormat AFormat) { return AFormat == TQXStorageFormat::sfAuto; }

  // Attaches AStream (not owned unless SetOwnStream) or opens the file AFileName (resolved
  // through the resource options; their PersistentFileName when both are empty).
  virtual void Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode);
  virtual bool IsOpen() const { return FStream != nullptr; }
  // Finishes the output and, for a file, replaces it atomically (keeping a backup when the
  // options ask for one). After a failed save the file is left as it was.
  virtual void Close();

  virtual bool IsObjectEnd(const String& AObjectName) = 0;
  virtual bool ReadBoolean(const String& APropName, bool ADefValue) = 0;
  virtual TDateTime ReadDate(const String& APropName, TDateTime ADefValue) = 0;
  virtual double ReadFloat(const String& APropName, double ADefValue) = 0;
  virtual int32_t ReadInteger(const String& APropName, int32_t ADefValue) = 0;
  virtual uint32_t ReadLongWord(const String& APropName, uint32_t ADefValue) = 0;
  virtual int64_t ReadInt64(const String& APropName, int64_t ADefValue) = 0;
  // Enters the next object; with a name, it must be that object (error 712). Answers the name.
  virtual String ReadObjectBegin(const String& AObjectName) = 0;
  virtual void ReadObjectEnd(const String& AObjectName) = 0;
  virtual AnsiString ReadAnsiString(const String& APropName, const AnsiString& ADefValue) = 0;
  virtual String ReadWideString(const String& APropName, const String& ADefValue) = 0;
  // One column value in the engine's raw form; false for a null value. ABuff points into the
  // scratch buffer, valid until the next value is read. ALen counts bytes, UTF-16 units for the
  // wide types.
  virtual bool ReadValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, void*& ABuff,
                         uint32_t& ALen) = 0;
  virtual int ReadEnum(const String& APropName, const TEnumInfo& ATypeInfo, int ADefValue) = 0;
  virtual bool TestObject(const String& AObjectName) = 0;
  virtual bool TestProperty(const String& APropName) = 0;
  virtual bool TestAndReadProperty(const String& APropName) { return TestProperty(APropName); }

  virtual void WriteBoolean(const String& APropName, bool AValue, bool ADefValue) = 0;
  virtual void WriteDate(const String& APropName, TDateTime AValue, TDateTime ADefValue) = 0;
  virtual void WriteFloat(const String& APropName, double AValue, double ADefValue) = 0;
  virtual void WriteInteger(const String& APropName, int32_t AValue, int32_t ADefValue) = 0;
  virtual void WriteLongWord(const String& APropName, uint32_t AValue, uint32_t ADefValue) = 0;
  virtual void WriteInt64(const String& APropName, int64_t AValue, int64_t ADefValue) = 0;
  virtual void WriteObjectBegin(const String& AObjectName) = 0;
  virtual void WriteObjectEnd(const String& AObjectName) = 0;
  virtual void WriteAnsiString(const String& APropName, const AnsiString& AValue, const AnsiString& ADefValue) = 0;
  virtual void WriteWideString(const String& APropName, const String& AValue, const String& ADefValue) = 0;
  // A null ABuff writes nothing.
  virtual void WriteValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, const void* ABuff,
                          uint32_t ALen) = 0;
  virtual void WriteEnum(const String& APropName, const TEnumInfo& ATypeInfo, int AValue, int ADefValue) = 0;
  // The reading position, owned by the caller.
  virtual std::unique_ptr<TObject> GetBookmark() = 0;
  virtual void SetBookmark(const TObject* AValue) = 0;

  String ReadString(const String& APropName, const String& ADefValue) { return ReadWideString(APropName, ADefValue); }
  void WriteString(const String& APropName, const String& AValue, const String& ADefValue) {
    WriteWideString(APropName, AValue, ADefValue);
  }
  template <QXEnumeration E>
  E ReadEnum(const String& APropName, E ADefValue) {
    return static_cast<E>(ReadEnum(APropName, TypeInfo<E>(), Ord(ADefValue)));
  }
  template <QXEnumeration E>
  void WriteEnum(const String& APropName, E AValue, E ADefValue) {
    WriteEnum(APropName, TypeInfo<E>(), Ord(AValue), Ord(ADefValue));
  }

  // Reads one whole object of any registered class; the caller owns it.
  std::unique_ptr<TObject> LoadObject();
  void SaveObject(TObject* AObject);
  // Queues AAction(APropName, AValue) for the end of the outermost load; ignored when a
  // value is empty or the action unset.
  void DeferAction(const String& APropName, const String& AValue, TQXStorageDeferredAction AAction);
  // Whether the part of a table named by AItem is saved and loaded.
  bool IsStored(TQXStoreItem AItem) const;
  // The scratch buffer, grown to at least ASize bytes.
  TMemoryStream* CheckBuffer(int64_t ASize);
  // Marks the output as failed: Close then leaves the file target untouched.
  void DiscardOutput() { FDiscard = true; }

  TQXStorageMode GetMode() const { return FMode; }
  int GetStreamVersion() const { return FStreamVersion; }
  bool GetOwnStream() const { return FOwnStream; }
  void SetOwnStream(bool AValue) { FOwnStream = AValue; }
  TQXBottomResourceOptions* GetResOpts() const { return FResOpts; }

 protected:
  TQXStorageMode FMode = TQXStorageMode::smRead;
  int FStreamVersion = 9;
  TStream* FStream = nullptr;
  bool FOwnStream = false;
  bool FDiscard = false;

 private:
  friend class TQXStorableObject;
  struct TDeferredAction {
    String FPropName;
    String FValue;
    TQXStorageDeferredAction FAction;
  };
  int LookupClass(const String& AName);
  void PerformActions();
  String BackupFileName() const;

  String FPrevName;
  int FPrevIndex = -1;
  std::vector<TDeferredAction> FActions;
  int FLevel = 0;
  std::unique_ptr<TMemoryStream> FBuff;
  TQXBottomResourceOptions* FResOpts;
  String FWorkFileName;
  int FUncaught = 0;
};

// ---------------------------------------------------------------------------------------------
// The registry

class TQXStorageManager : public TObject {
  QX_CLASS(TQXStorageManager, TObject)
 public:
  struct TEntry {
    String Name;
    TClass Class;
    TQXStorageLoaderProc Loader;
    TQXStorageSaverProc Saver;
  };

  void RegisterClass(TQXStorableObjectClass AClass);
  // Another element name for AClass, for files written under an older name.
  void RegisterClassAlias(const String& AName, TQXStorableObjectClass AClass);
  void RegisterClass(TClass AClass, const String& AStreamingName, TQXStorageLoaderProc ALoader,
                     TQXStorageSaverProc ASaver);
  void RegisterStorage(TQXStorageClass AClass);
  // A new storage for the file name and format (error 716 when none serves them).
  std::unique_ptr<TQXStorage> GetStorage(const String& AFileName, TQXStorageFormat AFormat,
                                         TQXBottomResourceOptions* AResOpts);

  // The first entry with this name (case-insensitive), or -1.
  int IndexOf(const String& AName) const;
  // The first entry with a saver registered for exactly this class, or -1.
  int IndexOfClass(TClass AClass) const;
  const TEntry& GetEntry(int AIndex) const { return FClasses[AIndex]; }

 private:
  std::vector<TEntry> FClasses;
  std::vector<TQXStorageClass> FStorages;
};

// The process's one manager.
TQXStorageManager* QXStorageManager();

// ---------------------------------------------------------------------------------------------
// The binary storage: a 12-byte header, the records of the tree, then the name dictionary.

class TQXBinStorageBmk : public TObject {
  QX_CLASS(TQXBinStorageBmk, TObject)
 public:
  explicit TQXBinStorageBmk(int64_t APos = 0) : FPos(APos) {}
  int64_t FPos;
};

class TQXBinStorage : public TQXStorage {
  QX_STORAGE_CLASS(TQXBinStorage, TQXStorage)
 public:
  explicit TQXBinStorage(TQXBottomResourceOptions* AResOpts = nullptr) : TQXStorage(AResOpts) {}
  ~TQXBinStorage() override;

  static bool CheckExtention(const String& AExt);
  static bool CheckFormat(TQXStorageFormat AFormat) {
    return AFormat == TQXStorageFormat::sfAuto || AFormat == TQXStorageFormat::sfBinary;
  }

  void Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode) override;
  void Close() override;
  bool IsObjectEnd(const String& AObjectName) override;
  bool ReadBoolean(const String& APropName, bool ADefValue) override;
  TDateTime ReadDate(const String& APropName, TDateTime ADefValue) override;
  double ReadFloat(const String& APropName, double ADefValue) override;
  int32_t ReadInteger(const String& APropName, int32_t ADefValue) override;
  uint32_t ReadLongWord(const String& APropName, uint32_t ADefValue) override;
  int64_t ReadInt64(const String& APropName, int64_t ADefValue) override;
  String ReadObjectBegin(const String& AObjectName) override;
  void ReadObjectEnd(const String& AObjectName) override;
  AnsiString ReadAnsiString(const String& APropName, const AnsiString& ADefValue) override;
  String ReadWideString(const String& APropName, const String& ADefValue) override;
  bool ReadValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, void*& ABuff,
                 uint32_t& ALen) override;
  int ReadEnum(const String& APropName, const TEnumInfo& ATypeInfo, int ADefValue) override;
  bool TestObject(const String& AObjectName) override;
  bool TestProperty(const String& APropName) override;
  bool TestAndReadProperty(const String& APropName) override;
  void WriteBoolean(const String& APropName, bool AValue, bool ADefValue) override;
  void WriteDate(const String& APropName, TDateTime AValue, TDateTime ADefValue) override;
  void WriteFloat(const String& APropName, double AValue, double ADefValue) override;
  void WriteInteger(const String& APropName, int32_t AValue, int32_t ADefValue) override;
  void WriteLongWord(const String& APropName, uint32_t AValue, uint32_t ADefValue) override;
  void WriteInt64(const String& APropName, int64_t AValue, int64_t ADefValue) override;
  void WriteObjectBegin(const String& AObjectName) override;
  void WriteObjectEnd(const String& AObjectName) override;
  void WriteAnsiString(const String& APropName, const AnsiString& AValue, const AnsiString& ADefValue) override;
  void WriteWideString(const String& APropName, const String& AValue, const String& ADefValue) override;
  void WriteValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, const void* ABuff,
                  uint32_t ALen) override;
  void WriteEnum(const String& APropName, const TEnumInfo& ATypeInfo, int AValue, int ADefValue) override;
  std::unique_ptr<TObject> GetBookmark() override;
  void SetBookmark(const TObject* AValue) override;

  using TQXStorage::ReadEnum;
  using TQXStorage::WriteEnum;

 private:
  int LookupName(const String& AName);
  void InternalWriteProperty(const String& AName, const void* AData, int32_t ASize);
  void WriteLengthAndBytes(const String& APropName, const void* AData, uint64_t ALength);
  [[noreturn]] void RefuseWrite(int ACode);
  String InternalReadProperty();
  bool InternalReadObject(String& AName);
  // Reading within the body; a record cut short raises 710.
  void ReadBytes(void* ABuff, int64_t ACount);
  bool PeekBytes(void* ABuff, int64_t ACount);
  const String& DictName(unsigned AIndex) const;
  uint32_t ReadLength(uint32_t AUnit);

  // Writing: names by upper-cased key; reading and writing: names in index order.
  std::unordered_map<String, int> FDictionaryMap;
  std::vector<String> FDictionary;
  int FDictionaryIndex = 0;
  int64_t FBodyEnd = 0;
};

// ---------------------------------------------------------------------------------------------
// The XML storage: one element per object, one attribute per property, binary column values as
// child elements holding hexadecimal CDATA. Properties are found by name in any order; objects
// and binary values are read in document order.

class TQXXMLStorageBmk : public TObject {
  QX_CLASS(TQXXMLStorageBmk, TObject)
 public:
  pugi::xml_node_struct* FCurrentChildElement = nullptr;
  pugi::xml_node_struct* FCurrentElement = nullptr;
};

class TQXXMLStorage : public TQXStorage {
  QX_STORAGE_CLASS(TQXXMLStorage, TQXStorage)
 public:
  explicit TQXXMLStorage(TQXBottomResourceOptions* AResOpts = nullptr);
  ~TQXXMLStorage() override;

  static bool CheckExtention(const String& AExt);
  static bool CheckFormat(TQXStorageFormat AFormat) { return AFormat == TQXStorageFormat::sfXML; }

  // "_0xHHHH_" for every character not allowed at its place in an XML name, and for an
  // underscore that would otherwise start such a sequence; DecodeName undoes it.
  static String EncodeName(const String& AName);
  static String DecodeName(const String& AName);

  void Open(const String& AFileName, TStream* AStream, TQXStorageMode AMode) override;
  void Close() override;
  bool IsObjectEnd(const String& AObjectName) override;
  bool ReadBoolean(const String& APropName, bool ADefValue) override;
  TDateTime ReadDate(const String& APropName, TDateTime ADefValue) override;
  double ReadFloat(const String& APropName, double ADefValue) override;
  int32_t ReadInteger(const String& APropName, int32_t ADefValue) override;
  uint32_t ReadLongWord(const String& APropName, uint32_t ADefValue) override;
  int64_t ReadInt64(const String& APropName, int64_t ADefValue) override;
  String ReadObjectBegin(const String& AObjectName) override;
  void ReadObjectEnd(const String& AObjectName) override;
  AnsiString ReadAnsiString(const String& APropName, const AnsiString& ADefValue) override;
  String ReadWideString(const String& APropName, const String& ADefValue) override;
  bool ReadValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, void*& ABuff,
                 uint32_t& ALen) override;
  int ReadEnum(const String& APropName, const TEnumInfo& ATypeInfo, int ADefValue) override;
  bool TestObject(const String& AObjectName) override;
  bool TestProperty(const String& APropName) override;
  void WriteBoolean(const String& APropName, bool AValue, bool ADefValue) override;
  void WriteDate(const String& APropName, TDateTime AValue, TDateTime ADefValue) override;
  void WriteFloat(const String& APropName, double AValue, double ADefValue) override;
  void WriteInteger(const String& APropName, int32_t AValue, int32_t ADefValue) override;
  void WriteLongWord(const String& APropName, uint32_t AValue, uint32_t ADefValue) override;
  void WriteInt64(const String& APropName, int64_t AValue, int64_t ADefValue) override;
  void WriteObjectBegin(const String& AObjectName) override;
  void WriteObjectEnd(const String& AObjectName) override;
  void WriteAnsiString(const String& APropName, const AnsiString& AValue, const AnsiString& ADefValue) override;
  void WriteWideString(const String& APropName, const String& AValue, const String& ADefValue) override;
  void WriteValue(const String& APropName, uint16_t APropIndex, TQXDataType ADataType, const void* ABuff,
                  uint32_t ALen) override;
  void WriteEnum(const String& APropName, const TEnumInfo& ATypeInfo, int AValue, int ADefValue) override;
  std::unique_ptr<TObject> GetBookmark() override;
  void SetBookmark(const TObject* AValue) override;

  using TQXStorage::ReadEnum;
  using TQXStorage::WriteEnum;

 private:
  void AddAttribute(const String& AName, const std::string& AValue);
  void AddCData(const std::string& AValue);
  void AddFormat();
  void AddElement(const String& AName);
  // The element or, before the root, the document.
  pugi::xml_node_struct* CurrentElement() const;
  // The text of the current element's binary value; 713 when it has none.
  const char* ReadCData();
  // The text of the current element's attribute that is named APropName, or nil.
  const char* FindAttribute(const String& APropName) const;
  // The next object to read, or null.
  pugi::xml_node_struct* GetXMLObject() const;
  std::string DateText(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) const;

  pugi::xml_node_struct* FCurrentChildElement = nullptr;
  pugi::xml_node_struct* FCurrentElement = nullptr;
  std::unique_ptr<pugi::xml_document> FParser;
  // The names and values of FAttributesOf's attributes, gathered by its first lookup: a record's
  // properties are looked up one after the other in the same few attributes.
  struct TAttribute {
    const char* Name;
    const char* Value;
    char16_t Initial;  // the name's first letter in upper case, 0 when it may start an escape
  };
  mutable std::vector<TAttribute> FAttributes;
  mutable pugi::xml_node_struct* FAttributesOf = nullptr;
  char FDecimalSeparator = '.';
  int FLevel = 0;
};

void QXStanStorageInitialize();
void QXStanStorageFinalize();

}  // namespace Quonix
