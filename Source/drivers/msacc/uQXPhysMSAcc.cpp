// The Access driver, its link, connection and native exception.
#include "uQXPhysMSAcc.h"

#include "RtlString.h"
#include "uQXPhysMSAccMeta.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

using K = TQXCommandExceptionKind;

// GetConnParamCount and GetConnParams both read this one table, so a row added here appears in the
// count and in the listing together. "Choose" is the default of "StringFormat", and
// InternalConnect takes it as neither Unicode nor ANSI.
constexpr TQXPhysODBCConnParam CMSAccParams[] = {
    {u"SystemDB", u"@S", u"", -1},
    {u"ReadOnly", u"@L", u"", -1},
    {u"StringFormat", u"Choose;Unicode;ANSI", u"Choose", -1},
};

// The native numbers with an error kind of their own, and whether the message names the object.
constexpr TQXODBCNativeCode CMSAccCodes[] = {
    {-1905, K::ekUserPwdInvalid, false}, {-1613, K::ekFKViolated, false}, {-1605, K::ekUKViolated, false},
    {-1305, K::ekObjNotExists, true},    {-1102, K::ekRecordLocked, false},
};

}  // namespace

TQXPhysMSAccessDriverLink::TQXPhysMSAccessDriverLink(TComponent* AOwner) : TQXPhysODBCBaseDriverLink(AOwner) {}

bool QXMSAccessObjectName(const String& AMessage, String& AObject) {
  return QXODBCQuotedName(AMessage, u'\'', AObject);
}

// ---------------------------------------------------------------------------------------------
// EMSAccessNativeException

TQXODBCNativeError* EMSAccessNativeException::AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                                          int ANativeError, const String& ADiagMessage,
                                                          const String& AResultMessage, const String& ACommandText,
                                                          const String& AObject, TQXCommandExceptionKind AKind,
                                                          int ACmdOffset, int ARowIndex) {
  // The kind and object arrive as read-only arguments, so copies are made for the code table to
  // overwrite. Native number -1305 with a message naming 'Orders' turns the kind into
  // ekObjNotExists and the object into Orders; a number outside the table passes the caller's
  // values on to the inherited method.
  K kind = AKind;
  String object = AObject;
  QXODBCApplyNativeCode(CMSAccCodes, ANativeError, ADiagMessage, u'\'', kind, object);
  return EODBCNativeException::AppendError(AHandle, ARecNum, ASQLState, ANativeError, ADiagMessage, AResultMessage,
                                           ACommandText, object, kind, ACmdOffset, ARowIndex);
}

TObject* EMSAccessNativeException::StorageLoad(TQXStorage* AStorage) {
  // The smart pointer frees the object if loading throws; after a complete load, release hands
  // ownership to the caller.
  auto result = std::make_unique<EMSAccessNativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

// ---------------------------------------------------------------------------------------------
// TQXPhysMSAccessDriver

void TQXPhysMSAccessDriver::InternalLoad() {
  // Set before the inherited load so that it acts as a default which configuration can still
  // replace.
  FODBCAdvanced = u"ExtendedAnsiSQL=1";
  TQXPhysODBCDriverBase::InternalLoad();
  // This must follow the inherited load, which fills in a configured driver name. The candidates
  // stand in order of preference, beginning with the one that also covers .accdb files.
  if (FODBCDriver.empty())
    FODBCDriver = FindBestDriver({u"Microsoft Access Driver (*.mdb, *.accdb)", u"Microsoft Access Driver (*.mdb)",
                                  u"Driver do Microsoft Access (*.mdb)", u"Microsoft Access-Treiber (*.mdb)"},
                                 String());
}

TQXPhysConnection* TQXPhysMSAccessDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysMSAccessConnection(this, AConnHost);
}

void TQXPhysMSAccessDriver::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(AKeywords);
  // The inherited call must come first, because this looks for the exact entry it added. The entry
  // is replaced in place, so the other keywords keep their positions.
  const int password = AKeywords->IndexOf(u"Password=PWD");
  if (password >= 0) AKeywords->SetStrings(password, u"Password=PWD*");
  for (const char16_t* entry : {u"Database=DBQ*", u"SystemDB", u"ReadOnly", u"=ExtendedAnsiSQL"})
    AKeywords->Add(entry);
}

int TQXPhysMSAccessDriver::GetConnParamCount(TStrings* AKeys) { return ConnParamCountWith(AKeys, CMSAccParams); }

void TQXPhysMSAccessDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                          String& ACaption, int& ALoginIndex) {
  ConnParamsWith(AKeys, AIndex, CMSAccParams, AName, AType, ADefVal, ACaption, ALoginIndex);
  // The test is by name, so AName must already be filled by the call above, and the override holds
  // whatever index the row has.
  if (AName == u"Database") {
    AType = u"@F:Microsoft Access Database|*.mdb;*.accdb";
    ALoginIndex = 2;
  }
}

// ---------------------------------------------------------------------------------------------
// TQXPhysMSAccessConnection

void TQXPhysMSAccessConnection::GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool, SQLLEN& ACharSize,
                                                SQLLEN& AByteSize) {
  // The fixed-length flag is ignored. Wide text takes two bytes a character, hence 255 characters
  // in 510 bytes.
  switch (AStrDataType) {
    case SQL_CHAR:
      ACharSize = AByteSize = 255;
      break;
    case SQL_WCHAR:
      ACharSize = 255;
      AByteSize = 510;
      break;
    case SQL_BINARY:
      ACharSize = AByteSize = 510;
      break;
    // Neither size is assigned on this path.
    default:
      QXCapabilityNotSupported(this, {u"Phys", u"MSAcc"});
  }
}

void TQXPhysMSAccessConnection::InternalConnect() {
  TQXPhysODBCConnectionBase::InternalConnect();
  // Read at each connect, after the inherited one succeeds. Blanks and case don't matter: "
  // unicode " gives dtWideString, while "Choose" or an empty value gives dtUnknown.
  const String format = Trim(GetConnectionDef()->GetAsString(u"StringFormat"));
  FStringFormat = SameText(format, u"Unicode") ? TQXDataType::dtWideString
                  : SameText(format, u"ANSI")  ? TQXDataType::dtAnsiString
                                               : TQXDataType::dtUnknown;
}

TQXPhysConnectionMetadata* TQXPhysMSAccessConnection::InternalCreateMetadata() {
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  return new TQXPhysMSAccMetadata(this, server, client, GetKeywords());
}

IPtr<IQXPhysCommandGenerator> TQXPhysMSAccessConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // A null command is allowed: the generator is then bound to the connection, and the cast selects
  // that constructor.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysMSAccCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysMSAccCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

}  // namespace Quonix
