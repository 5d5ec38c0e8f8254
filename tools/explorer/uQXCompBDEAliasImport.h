// BDE aliases into connection definitions, and the data type map rules that make a definition's
// datasets present values as the BDE did.
//
// The BDE is reached through TQXBDESession: its aliases with their driver and parameters, each
// driver's defaults, and the database list. TQXBDEExportSession reads these from an INI export of
// the BDE configuration ("[DRIVER:<name>]" sections with the defaults, "[ALIAS:<name>]" sections
// with "TYPE=" naming the driver); the export is in the OEM code page ("CP850" unless set) and is
// decoded as a whole. Imported passwords reach only the definitions; messages name the alias and
// the parameter, never a value.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "uQXStanIntf.h"
#include "uQXStanOption.h"

namespace Quonix {

class TMemIniFile;

// Error codes: a parameter of an alias that cannot be converted (its alias and name given, never
// its value); an export that cannot be read or decoded.
inline constexpr int er_QX_ExplBDEParamInvalid = 1953;
inline constexpr int er_QX_ExplBDEExportUnreadable = 1954;
inline constexpr const char16_t* S_QX_BDEUnsupportedPair =
    u"Cannot make connection definition compatible with BDE.\nReason - driver and RDBMS kind pair is unsupported";

// Where the BDE configuration export is found when no path is given: the settings store's key
// C_QX_BDEKey, values "ExportFile" and "CodePage", else the environment variable C_QX_BDEExportEnv.
inline constexpr const char16_t* C_QX_BDEKey = u"\\Software\\Velmor\\Quonix\\BDE";
inline constexpr const char16_t* C_QX_BDEExportEnv = u"QX_BDE_EXPORT";

// One entry of the BDE's database list.
struct TQXBDEDatabaseDesc {
  String Name;        // as the BDE gives it, in the OEM code page's letters (already decoded)
  String DriverType;
};

// The BDE session: what the import reads of the BDE.
class TQXBDESession : public TObject {
  QX_CLASS(TQXBDESession, TObject)
 public:
  virtual void Activate() = 0;
  virtual void GetAliasNames(TStrings* AList) = 0;
  virtual String GetAliasDriverName(const String& AAlias) = 0;
  virtual void GetAliasParams(const String& AAlias, TStrings* AList) = 0;
  virtual void GetDriverParams(const String& ADriver, TStrings* AList) = 0;
  virtual std::vector<TQXBDEDatabaseDesc> GetDatabaseList() = 0;
};

// The session over an INI export of the BDE configuration.
class TQXBDEExportSession : public TQXBDESession {
  QX_CLASS(TQXBDEExportSession, TQXBDESession)
 public:
  // An empty file name or code page takes the settings store's value; a file name missing there
  // takes the environment variable, a code page "CP850".
  explicit TQXBDEExportSession(const String& AFileName = String(), const String& ACodePage = String());
  ~TQXBDEExportSession() override;

  // Reads and decodes the export; er_QX_ExplBDEExportUnreadable when it cannot be.
  void Activate() override;
  void GetAliasNames(TStrings* AList) override;
  String GetAliasDriverName(const String& AAlias) override;
  void GetAliasParams(const String& AAlias, TStrings* AList) override;
  void GetDriverParams(const String& ADriver, TStrings* AList) override;
  std::vector<TQXBDEDatabaseDesc> GetDatabaseList() override;

  // Parses an export's bytes as the file's would be; er_QX_ExplBDEExportUnreadable when they
  // cannot be decoded or parsed.
  void LoadFromBytes(const TBytes& ABytes);
  const String& GetFileName() const { return FFileName; }

 private:
  void CheckActive();
  [[noreturn]] void Unreadable() const;
  std::vector<String> SectionNames(StringView APrefix);
  String FFileName;
  String FCodePage;
  std::unique_ptr<TMemIniFile> FIni;
};

// AOverwrite comes in as 1: 1 overwrites the definition, 0 imports beside it under a free numbered
// name, -1 ends the import without saving anything.
using TQXAliasImportOverwriteEvent = std::function<void(const String& AName, int& AOverwrite)>;

class TQXBDEAliasImporter : public TObject {
  QX_CLASS(TQXBDEAliasImporter, TObject)
 public:
  // The session is the BDE to read; null reads the export named by the environment.
  explicit TQXBDEAliasImporter(TQXBDESession* ASession = nullptr);
  ~TQXBDEAliasImporter() override;

  // Imports the aliases into the definition file (or, with an empty file name, the definition
  // list the factory's storage names). Returns False when the import was ended by the overwrite
  // question. Any error leaves the file as it was.
  bool Execute();
  // Same over a list the caller holds; nothing is saved.
  bool Execute(IQXStanConnectionDefs* ADefs);
  // Appends the BDE's map rules for the definition's driver to its own rules.
  void MakeBDECompatible(IQXStanConnectionDef* AConnectionDef, bool AEnableBCD, bool AEnableInteger);

  const String& GetConnectionDefFileName() const { return FConnectionDefFileName; }
  void SetConnectionDefFileName(const String& AValue) { FConnectionDefFileName = AValue; }
  TStrings* GetAliasesToImport() const { return FAliasesToImport.get(); }
  bool GetOverwriteDefs() const { return FOverwriteDefs; }
  void SetOverwriteDefs(bool AValue) { FOverwriteDefs = AValue; }

  TQXAliasImportOverwriteEvent OnOverwrite;

 private:
  enum class TRow { None, Oracle, IB, MSSQL, Access, DB2, ODBC };

  bool Has(StringView AName) const;
  String Value(StringView AName) const;
  bool BoolValue(StringView AName) const;
  int IntValue(StringView AName) const;
  void Translate(StringView ASource, const String& ATarget);
  void ResetOptions();
  void AddMapRules(TRow ARow);
  void ConvertParams(TRow ARow);
  void ConvertCommon();
  void ConvertMaxQueryTime();
  bool ImportAlias(IQXStanConnectionDefs* ADefs, const String& AAlias);

  TQXBDESession* FSession;
  std::unique_ptr<TQXBDESession> FOwnSession;
  std::unique_ptr<TStringList> FSrcParams;
  std::unique_ptr<TStringList> FDestParams;
  IPtr<IQXStanOptions> FOpts;
  String FConnectionDefFileName;
  String FAlias;
  bool FOverwriteDefs = false;
  std::unique_ptr<TStringList> FAliasesToImport;
};

}  // namespace Quonix
