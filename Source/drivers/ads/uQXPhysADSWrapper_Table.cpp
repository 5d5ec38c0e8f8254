// Tables opened or created by name with their maintenance, and the data dictionary's properties.
#include <cstring>

#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"

namespace Quonix {

namespace {

// Narrows a handle to a plain unsigned so that it can go into a trace's argument list.
unsigned H(ADSHANDLE AHandle) { return static_cast<unsigned>(AHandle); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TADSTable

TADSTable::TADSTable(TADSConnection* AConn, TObject* AOwningObj) : TADSCursor(AConn, 0, AOwningObj) {
  // FCharType and FCheckRights go to the engine from both Open and CreateTable, while Open101
  // passes neither.
  FCharType = 1;
  FCheckRights = 2;
}

// Opens the table named by FTableName with the object's own settings. The type and lock codes are
// worked out once, so the trace shows exactly what the engine was given.
void TADSTable::Open() {
  ADSHANDLE handle = 0;
  const UNSIGNED16 type = ADSTableCode(GetTableType()), lock = ADSLockCode(GetLockType());
  const UNSIGNED32 rc = FLib->FAdsOpenTable(FConnection->GetHandle(), ADSText(FTableName), ADSText(FAlias), type,
                                            FCharType, lock, FCheckRights, FOptions, &handle);
  // The trace comes after the call but before the check, so a failed open is traced too.
  if (GetTracing())
    Trace(u"AdsOpenTable", {u"hConnect", H(FConnection->GetHandle()), u"pucName", FTableName, u"pucAlias", FAlias,
                            u"usTableType", static_cast<int>(type), u"usCharType", static_cast<int>(FCharType),
                            u"usLockType", static_cast<int>(lock), u"usCheckRights", static_cast<int>(FCheckRights),
                            u"ulOptions", FOptions});
  FLib->Check(rc);
  // The new handle is first held in a local and stored after Check; if Check raises, FHandle keeps
  // its earlier value.
  FHandle = handle;
  // The field count belongs to the table just opened, so it is refreshed after FHandle is set.
  UpdateFieldsNum();
}

// The short form of Open: the engine gets the connection and the table name, and the alias, table
// type, lock type, rights and options of this object play no part.
void TADSTable::Open101() {
  ADSHANDLE handle = 0;
  const UNSIGNED32 rc = FLib->FAdsOpenTable101(FConnection->GetHandle(), ADSText(FTableName), &handle);
  if (GetTracing()) Trace(u"AdsOpenTable101", {u"hConnect", H(FConnection->GetHandle()), u"pucName", FTableName});
  FLib->Check(rc);
  FHandle = handle;
  UpdateFieldsNum();
}

// Creates the table from the field definitions in AFields and leaves it open: the engine's handle
// becomes FHandle and the fields are counted as after Open, so no separate Open is needed.
void TADSTable::CreateTable(const AnsiString& AFields, UNSIGNED16 AMemoSize) {
  ADSHANDLE handle = 0;
  const UNSIGNED16 type = ADSTableCode(GetTableType()), lock = ADSLockCode(GetLockType());
  const UNSIGNED32 rc =
      FLib->FAdsCreateTable(FConnection->GetHandle(), ADSText(FTableName), ADSText(FAlias), type, FCharType, lock,
                            FCheckRights, AMemoSize, ADSText(AFields), &handle);
  if (GetTracing())
    Trace(u"AdsCreateTable", {u"hConnect", H(FConnection->GetHandle()), u"pucName", FTableName, u"pucAlias", FAlias,
                              u"usTableType", static_cast<int>(type), u"usCharType", static_cast<int>(FCharType),
                              u"usLockType", static_cast<int>(lock), u"usCheckRights", static_cast<int>(FCheckRights),
                              u"usMemoSize", static_cast<int>(AMemoSize), u"pucFields", AFields});
  FLib->Check(rc);
  FHandle = handle;
  UpdateFieldsNum();
}

// The maintenance calls differ in the engine entry and its trace name alone; OnTable gets both, so
// the two must be changed together.
void TADSTable::Pack() { OnTable(FLib->FAdsPackTable, u"AdsPackTable"); }
void TADSTable::Zap() { OnTable(FLib->FAdsZapTable, u"AdsZapTable"); }
void TADSTable::RecallAll() { OnTable(FLib->FAdsRecallAllRecords, u"AdsRecallAllRecords"); }
void TADSTable::Reindex() { OnTable(FLib->FAdsReindex, u"AdsReindex"); }
void TADSTable::Encrypt() { OnTable(FLib->FAdsEncryptTable, u"AdsEncryptTable"); }
void TADSTable::Decrypt() { OnTable(FLib->FAdsDecryptTable, u"AdsDecryptTable"); }

void TADSTable::CreateIndex(const AnsiString& AFileName, const AnsiString& ATag, const AnsiString& AKeyExpr,
                            const AnsiString& ACondition, const AnsiString& AWhile, UNSIGNED32 AOptions) {
  // Traced before the call here, unlike Open, so the trace holds no result.
  if (GetTracing())
    Trace(u"AdsCreateIndex", {u"hTable", H(FHandle), u"pucFileName", AFileName, u"pucTag", ATag, u"pucExpr", AKeyExpr,
                              u"pucCondition", ACondition, u"pucWhile", AWhile, u"ulOptions", AOptions});
  // The engine needs somewhere to put the new index's handle; it stays in this local and is not
  // handed to the caller.
  ADSHANDLE index = 0;
  Check(FLib->FAdsCreateIndex(FHandle, ADSText(AFileName), ADSText(ATag), ADSText(AKeyExpr), ADSText(ACondition),
                              ADSText(AWhile), AOptions, &index));
}

// ---------------------------------------------------------------------------------------------
// TADSDictionary

TADSDictionary::TADSDictionary(TADSConnection* AConnection)
    : TADSHandle(AConnection->GetLib(), AConnection, AConnection->GetOwningObj()) {
  // The handle is borrowed from the connection, and FOwnHandle is cleared to mark that it is not
  // this object's own.
  FHandle = AConnection->GetHandle();
  FOwnHandle = false;
  // Whether the connection is to a dictionary at all; no answer raises here.
  UNSIGNED16 value = 0;
  // On the way in the length tells the engine how much room the buffer has, here two bytes.
  UNSIGNED16 length = sizeof value;
  // One code alone means there is no dictionary; another error still leaves FHasDictionary true.
  FHasDictionary = FLib->FAdsDDGetDatabaseProperty(FHandle, 103, &value, &length) != AE_NOT_A_DICTIONARY;
}

// Returns the engine's code unchecked, so that the typed getters can trace first and check
// afterwards. ALength is the buffer's room on entry and the engine's length on return.
UNSIGNED32 TADSDictionary::Get(UNSIGNED16 AID, void* ABuffer, UNSIGNED16& ALength) {
  return FLib->FAdsDDGetDatabaseProperty(FHandle, AID, ABuffer, &ALength);
}

AnsiString TADSDictionary::GetString(UNSIGNED16 AID) {
  std::string buffer(65534, '\0');
  // 65534 fits in 16 bits, so the cast loses nothing.
  UNSIGNED16 length = static_cast<UNSIGNED16>(buffer.size());
  const UNSIGNED32 rc = Get(AID, buffer.data(), length);
  // The engine counts the terminator; an empty answer, or one without it, is taken as it comes,
  // never beyond the buffer.
  const AnsiString value =
      rc == AE_SUCCESS ? ADSEngineBytes(reinterpret_cast<const UNSIGNED8*>(buffer.data()), buffer.size(), length)
                       : AnsiString();
  // A secret property shows as stars. A failed read is traced with an empty value before Check
  // reports it.
  if (GetTracing())
    Trace(u"AdsDDGetDatabaseProperty", {u"hObjects", H(FHandle), u"usPropertyID", static_cast<int>(AID),
                                        u"pvProperty", Secret(AID) ? String(u"***") : Utf8ToString(value)});
  Check(rc);
  return value;
}

UNSIGNED16 TADSDictionary::GetWord(UNSIGNED16 AID) {
  UNSIGNED16 value = 0;
  UNSIGNED16 length = sizeof value;
  // The value starts at 0, which is what the trace shows if the engine fails without writing
  // anything.
  const UNSIGNED32 rc = Get(AID, &value, length);
  if (GetTracing())
    Trace(u"AdsDDGetDatabaseProperty",
          {u"hObjects", H(FHandle), u"usPropertyID", static_cast<int>(AID), u"pvProperty", static_cast<int>(value)});
  Check(rc);
  return value;
}

UNSIGNED32 TADSDictionary::GetLongWord(UNSIGNED16 AID) {
  UNSIGNED32 value = 0;
  // Four bytes of room here, against two in GetWord; the property must be of the width the caller
  // asks for.
  UNSIGNED16 length = sizeof value;
  const UNSIGNED32 rc = Get(AID, &value, length);
  if (GetTracing())
    Trace(u"AdsDDGetDatabaseProperty", {u"hObjects", H(FHandle), u"usPropertyID", static_cast<int>(AID), u"pvProperty", value});
  Check(rc);
  return value;
}

// The typed setters end here. AShown is for the trace alone, and the engine receives the bytes at
// AValue.
void TADSDictionary::Set(UNSIGNED16 AID, const void* AValue, UNSIGNED16 ALength, const String& AShown) {
  if (GetTracing())
    Trace(u"AdsDDSetDatabaseProperty", {u"hObjects", H(FHandle), u"usPropertyID", static_cast<int>(AID), u"pvProperty",
                                        Secret(AID) ? String(u"***") : AShown});
  Check(FLib->FAdsDDSetDatabaseProperty(FHandle, AID, const_cast<void*>(AValue), ALength));
}

void TADSDictionary::SetString(UNSIGNED16 AID, const AnsiString& AValue) {
  // The length travels in 16 bits, so at most 65534 bytes are passed; without the limit a value of
  // 65536 bytes would be cast to a length of 0.
  Set(AID, AValue.c_str(), static_cast<UNSIGNED16>(std::min<size_t>(AValue.size(), 65534)), Utf8ToString(AValue));
}

void TADSDictionary::SetWord(UNSIGNED16 AID, UNSIGNED16 AValue) {
  // The engine gets the two bytes as they lie in memory; the decimal text is for the trace.
  Set(AID, &AValue, sizeof AValue, IntToStr(static_cast<int64_t>(AValue)));
}

void TADSDictionary::SetLongWord(UNSIGNED16 AID, UNSIGNED32 AValue) {
  Set(AID, &AValue, sizeof AValue, IntToStr(static_cast<int64_t>(AValue)));
}

}  // namespace Quonix
