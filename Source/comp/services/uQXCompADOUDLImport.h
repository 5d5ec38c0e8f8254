// Import of OLE DB connection strings and link files (".udl") into connection definitions: the
// provider chooses the driver, the provider's keys become the driver's connection parameters, and
// data-type map rules make the imported connections return the types an OLE DB application
// expects.
//
// Link files come from outside: their bytes are checked as UTF-16 little-endian text before any
// definition is touched, and a definition whose import fails half-way is taken out of the list
// again. Imported values (passwords among them) only reach the definitions; the importer's
// messages name the provider or the file, never a value.
#pragma once

#include <functional>
#include <memory>

#include "RtlClasses.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

inline constexpr const char16_t* S_QX_ADOUDLProviderNotSupported = u"UDL import for provider [%s] is not supported";
inline constexpr const char16_t* S_QX_ADOUDLInvalidFormat = u"UDL file [%s] has invalid format";

// AOverwrite comes in as 1: 0 adds a new definition, -1 keeps the existing one unchanged and ends
// the import, any other value overwrites it.
using TQXUDLImportOverwriteEvent = std::function<void(const String& AName, int& AOverwrite)>;
using TQXUDLImportBeforeWriteOptions =
    std::function<void(const String& ADriverID, TQXFormatOptions* AFormatOptions, TQXUpdateOptions* AUpdateOptions,
                       TQXFetchOptions* AFetchOptions, TQXResourceOptions* AResourceOptions)>;
using TQXUDLImportBeforeWriteSettings = std::function<void(TStrings* AParams)>;

class TQXADOUDLImporter : public TObject {
  QX_CLASS(TQXADOUDLImporter, TObject)
 public:
  TQXADOUDLImporter();
  ~TQXADOUDLImporter() override;

  // True when the string has a "FILE NAME" or a "Provider" entry.
  bool IsADOConnectingString(const String& AConnStr);
  // The kind of the string's provider; AProvider gets the upper-cased provider, AQXDirect whether
  // it names a library driver directly ("QX$DRIVER_ID_<id>").
  TQXRDBMSKind GetRDBMSKind(const String& AConnStr, String& AProvider, bool& AQXDirect);
  // Imports one connection string (or, through "File Name", a link file) into ADefs.
  IPtr<IQXStanConnectionDef> ImportConnStr(const String& AConnStr, IQXStanConnectionDefs* ADefs,
                                           const String& ADefName);
  // Imports one link file; an empty ADefName names the definition after the file.
  IPtr<IQXStanConnectionDef> ImportUDL(const String& AFileName, IQXStanConnectionDefs* ADefs,
                                       const String& ADefName);
  // Imports each file of UDLToImport, or when that is empty every "*.udl" file of the folder
  // AUDLPath; each definition is marked persistent. What was imported before a failure stays.
  void ImportAllUDLs(const String& AUDLPath, IQXStanConnectionDefs* ADefs);
  // Adds the map rules of the definition's driver to its options.
  void MakeADOCompatible(IQXStanConnectionDef* AConnectionDef);

  TStrings* GetUDLToImport() const { return FUDLToImport.get(); }
  bool GetMapDataTypes() const { return FMapDataTypes; }
  void SetMapDataTypes(bool AValue) { FMapDataTypes = AValue; }
  bool GetEnableBCD() const { return FEnableBCD; }
  void SetEnableBCD(bool AValue) { FEnableBCD = AValue; }
  bool GetForceWideString() const { return FForceWideString; }
  void SetForceWideString(bool AValue) { FForceWideString = AValue; }
  bool GetOverwriteDefs() const { return FOverwriteDefs; }
  void SetOverwriteDefs(bool AValue) { FOverwriteDefs = AValue; }
  bool GetMarkDefsPersistent() const { return FMarkDefsPersistent; }
  void SetMarkDefsPersistent(bool AValue) { FMarkDefsPersistent = AValue; }

  TQXUDLImportOverwriteEvent OnOverwrite;
  TQXUDLImportBeforeWriteOptions OnBeforeWriteOptions;
  TQXUDLImportBeforeWriteSettings OnBeforeWriteSettings;

 private:
  enum class TImport { None, MSSQL, Oracle, Access, DB2, ASA, IB, ODBC, Direct };

  // Source list: the connection string's entries, or a link file's lines.
  void ReadConnStr(const String& AConnStr);
  void ReadUDLFile(const String& AFileName);
  bool HasSource(StringView AName) const;
  // The value of the first of the keys that is present, without surrounding quotes.
  String SourceValue(std::initializer_list<StringView> AKeys) const;
  bool SourceBool(std::initializer_list<StringView> AKeys) const;
  // Sets the destination parameter when the source value is not empty.
  void Translate(const String& ATarget, std::initializer_list<StringView> AKeys);
  void MergeExtendedProperties();
  void TranslateKeys(TImport AImport);
  void TranslateCommon();

  TQXRDBMSKind ProviderKind(const String& AProvider, bool& AQXDirect) const;
  static TImport ImportOfKind(TQXRDBMSKind AKind);
  static TImport ImportOfDriverID(const String& ADriverID);
  void ResetOptions();
  void AddMapRules(TImport AImport);
  void WriteOptions(IQXStanConnectionDef* ADef);
  IPtr<IQXStanConnectionDef> ImportSource(IQXStanConnectionDefs* ADefs, const String& ADefName);
  String UniqueName(IQXStanConnectionDefs* ADefs, const String& ADefName) const;

  std::unique_ptr<TStringList> FSrcParams;
  std::unique_ptr<TStringList> FDestParams;
  std::unique_ptr<TStringList> FUDLToImport;
  IPtr<IQXStanOptions> FOptions;
  int FMaxBcdPrecision = 0;
  int FMaxBcdScale = 0;
  TQXDataType FBcdType = TQXDataType::dtFmtBCD;
  // Link files naming further link files through "File Name": how deep the chain is now.
  int FFileDepth = 0;
  bool FMapDataTypes = true;
  bool FEnableBCD = false;
  bool FForceWideString = false;
  bool FOverwriteDefs = false;
  bool FMarkDefsPersistent = false;
};

}  // namespace Quonix
