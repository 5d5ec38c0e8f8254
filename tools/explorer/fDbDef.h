// The explorer definition file: an INI file beside the program that tells, per database kind and
// hierarchy, which sets of objects each level of the tree shows, how a set is listed (an SQL
// query or a metadata request) and what its objects are named and pass on to the level below.
// The file is read, never written, and opened anew for each lookup; section and key names match
// without regard to case. These are the file's rules alone: the nodes that walk them are in
// fDbDesc, fDbObjDesc and fDbSetDesc. Nothing here knows the toolkit.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "RtlIni.h"
#include "uQXPhysIntf.h"

namespace Quonix {

// The explorer's error codes.
inline constexpr int er_QX_ExplDefFileFormat = 1951;
inline constexpr int er_QX_ExplMacroNotName = 1952;

// Raises er_QX_ExplDefFileFormat, "Definition file format error encountered".
[[noreturn]] void QXExplorerDefFormatError();

// The definition file in use: the program's full name with ".ini"; a program or a test may name
// another one (empty goes back to the program's).
String QXExplorerDefinitionFileName();
void QXSetExplorerDefinitionFileName(const String& AFileName);

// The DBMS name of a database kind ("SQLITE", "POSTGRESQL", ...; empty for mkUnknown).
String QXExplorerRDBMSName(TQXRDBMSKind AKind);

// A name list: items separated by ";" (not inside double quotes or braces), each trimmed.
std::vector<String> QXExplorerNameList(StringView AText);

// Opens the file and chooses the section pair for a DBMS name and a hierarchy name: the DBMS's
// own hierarchy when it has that one, else its "ByObjType", else "ANY" and "ByObjType". A missing
// file reads as empty.
std::unique_ptr<TCustomIniFile> QXExplorerOpenDef(const String& ARDBMSName, const String& AHierName,
                                                  String& ARDBMS, String& AHier);

// The child types of an object of type AObjType (empty for the connection itself) as the text
// after "<AObjType>:" in the first Level value that holds it; empty when none does.
String QXExplorerChildTypes(const TCustomIniFile& AIni, const String& ARDBMS, const String& AHier,
                            const String& AObjType);

// How the objects of a metadata set are named: from a column, or (AFullName) from the four
// parts catalog, schema, base object and object, each a column or, when that is empty, a
// parameter of that name.
struct TQXExplorerNameSource {
  bool FFullName = false;
  String FColumn;
  std::array<String, 4> FParts;
};

// One set section, read and checked.
struct TQXExplorerSetDef {
  String FSetName;
  // The part of ObjName before its first colon.
  String FNameField;
  String FPushFields;
  String FDataSQL;
  int FImageIndex = -1;
  // The SQL lines, each trimmed and followed by CR LF.
  String FExpandSQL;
  bool FFromMetaInfo = false;
  TQXPhysMetaInfoKind FMetaInfoKind = TQXPhysMetaInfoKind::mkNone;
  TQXPhysTableKinds FTableKinds;
  TQXPhysObjectScopes FObjectScopes;
  // The parameter names of the catalog, schema, base object and object.
  std::array<String, 4> FMetaNames;
};

// The set section "<ARDBMS>.<AObjType>"; a missing section gives the defaults. A malformed
// metadata request raises the format error.
TQXExplorerSetDef QXExplorerReadSet(const TCustomIniFile& AIni, const String& ARDBMS, const String& AObjType);
// The metadata request "#kind,[...]..." into ADef; the format error when it is malformed.
void QXExplorerParseMetaRequest(const String& AText, TQXExplorerSetDef& ADef);
// The name source of a metadata set; the format error for "#" followed by another word than
// "full_name".
TQXExplorerNameSource QXExplorerParseNameSource(const String& ANameField);

// The ObjPush pairs, source and parameter name, as long as both lists have items.
std::vector<std::pair<String, String>> QXExplorerPushPairs(const String& APushFields);

// The value of the first "AName=" line of a parameter stack (names without regard to case);
// empty when there is none.
String QXExplorerStackValue(const TStrings& AStack, const String& AName);

}  // namespace Quonix
