// Test doubles of the physical layer: a stub SQL dialect whose rules the tests set, the connection
// side a metadata object sees, and a command that only names a catalog, schema and base object.
#pragma once

#include <functional>
#include <vector>

#include "../stan/uQXStanErrorCode_fixture.h"
#include "uQXPhysConnMeta.h"

namespace QuonixTest {

using namespace Quonix;

// A dialect whose kind, name rules, quote levels, separators, marker styles and line ends are
// fields. The setters of name parts and quote characters work the name rules out again.
// InternalGetSQLCommandKind answers skNotResolved while every word so far is one of PrefixWords,
// and otherwise the base's kind of the words that follow them (a dialect that needs more words).
class TStubDialect : public TQXPhysConnectionMetadata {
  QX_CLASS(TStubDialect, TQXPhysConnectionMetadata)
 public:
  // The base constructor runs before the fields below have their values and before the overrides
  // take effect. Whatever is worked out from them has to wait for Initialize(), which
  // NewStubDialect and TTestMetaOwner::CreateMetadata both call after construction.
  explicit TStubDialect(TQXPhysMetadataOwner* AOwner = nullptr, int64_t AServerVersion = 0, int64_t AClientVersion = 0)
      : TQXPhysConnectionMetadata(AOwner, AServerVersion, AClientVersion, true) {}

  // The getters read these fields at each call, so a plain assignment shows at the next one. Name
  // parts and quote characters are different: rules are worked out from them, so change them
  // through SetNameParts and SetQuote once the object is initialized.
  TQXRDBMSKind Kind = TQXRDBMSKind::mkOther;
  // By default a name has no catalog, schema or link part. Tests of longer names add those parts
  // through SetNameParts.
  TQXPhysNameParts NameParts{TQXPhysNamePart::npBaseObject, TQXPhysNamePart::npObject};
  TQXPhysNameParts QuotedCaseSensParts{TQXPhysNamePart::npCatalog, TQXPhysNamePart::npSchema,
                                       TQXPhysNamePart::npDBLink, TQXPhysNamePart::npBaseObject,
                                       TQXPhysNamePart::npObject};
  // Both sets start empty: unless a test fills them, unquoted names are neither case sensitive nor
  // lower case by default.
  TQXPhysNameParts CaseSensParts;
  TQXPhysNameParts DefLowCaseParts;
  // [level][side]; #0 switches a level off.
  WideChar Quotes[3][2] = {{u'"', u'"'}, {u'\0', u'\0'}, {u'\0', u'\0'}};
  WideChar CatalogSeparator = u'.';
  WideChar SchemaSeparator = u'.';
  TQXPhysParamMark NamedParamMark = TQXPhysParamMark::prQMark;
  TQXPhysParamMark PositionedParamMark = TQXPhysParamMark::prQMark;
  int ParamNameMaxLength = 32;
  TQXTextEndOfLine LineSeparator = TQXTextEndOfLine::elDefault;
  // Compared without regard to case. While the list is empty, the command kind comes straight from
  // the base class.
  std::vector<String> PrefixWords;
  bool TxMultiple = false;
  bool TxSupported = true;
  bool TxNested = false;
  bool TxSavepoints = false;
  bool TxAutoCommit = true;
  bool EventSupported = false;
  bool AsyncAbortSupported = false;
  TQXPhysArrayExecMode ArrayExecMode = TQXPhysArrayExecMode::aeUpToFirstError;
  bool TxAtomic = false;
  TQXPhysLimitOptions LimitOptions{TQXPhysLimitOption::loRows};
  String EventKinds;
  bool FileBased = false;
  bool ColumnOriginProvided = true;
  // What the command generator asks of a dialect.
  bool GeneratorSupported = false;
  TQXPhysInsertHBlobMode InsertHBlobMode = TQXPhysInsertHBlobMode::hmInInsert;
  bool IdentityInsertSupported = false;
  bool IdentityInWhere = true;
  bool TruncateSupported = true;
  TQXPhysDefaultValues DefValuesSupported = TQXPhysDefaultValues::dvDef;
  bool InlineRefresh = false;
  bool SelectWithoutFrom = true;

  // The field is stored first because ConfigNameParts() takes no argument and can learn the new
  // parts only from the object.
  void SetNameParts(TQXPhysNameParts AParts) {
    NameParts = AParts;
    ConfigNameParts();
  }
  // Both sides are stored before the single recalculation, so it does not see a new left character
  // paired with an old right one. Passing u'\0' for both switches the level off.
  void SetQuote(TQXPhysNameQuoteLevel ALevel, WideChar ALeft, WideChar ARight) {
    Quotes[Ord(ALevel)][0] = ALeft;
    Quotes[Ord(ALevel)][1] = ARight;
    ConfigQuoteChars();
  }

  // The connection definition's "MetaCaseIns" as the metadata read it.
  bool GetCISearch() const { return FCISearch; }

  TQXRDBMSKind GetKind() override { return Kind; }
  bool GetIsFileBased() override { return FileBased; }
  bool GetColumnOriginProvided() override { return ColumnOriginProvided; }
  bool GetGeneratorSupported() override { return GeneratorSupported; }
  int GetParamNameMaxLength() override { return ParamNameMaxLength; }
  TQXPhysNameParts GetNameParts() override { return NameParts; }
  TQXPhysNameParts GetNameQuotedCaseSensParts() override { return QuotedCaseSensParts; }
  TQXPhysNameParts GetNameCaseSensParts() override { return CaseSensParts; }
  TQXPhysNameParts GetNameDefLowCaseParts() override { return DefLowCaseParts; }
  // The enum ordinals index the array directly and without a range check, so the order of the enum
  // members has to match the [level][side] layout of Quotes.
  WideChar GetNameQuoteChar(TQXPhysNameQuoteLevel AQuote, TQXPhysNameQuoteSide ASide) override {
    return Quotes[Ord(AQuote)][Ord(ASide)];
  }
  WideChar GetCatalogSeparator() override { return CatalogSeparator; }
  WideChar GetSchemaSeparator() override { return SchemaSeparator; }
  TQXPhysParamMark GetNamedParamMark() override { return NamedParamMark; }
  TQXPhysParamMark GetPositionedParamMark() override { return PositionedParamMark; }
  TQXTextEndOfLine GetLineSeparator() override { return LineSeparator; }
  bool GetTxMultiple() override { return TxMultiple; }
  bool GetTxSupported() override { return TxSupported; }
  bool GetTxNested() override { return TxNested; }
  bool GetTxSavepoints() override { return TxSavepoints; }
  bool GetTxAutoCommit() override { return TxAutoCommit; }
  bool GetAsyncAbortSupported() override { return AsyncAbortSupported; }
  TQXPhysArrayExecMode GetArrayExecMode() override { return ArrayExecMode; }
  bool GetTxAtomic() override { return TxAtomic; }
  TQXPhysLimitOptions GetLimitOptions() override { return LimitOptions; }
  bool GetEventSupported() override { return EventSupported; }
  String GetEventKinds() override { return EventKinds; }
  TQXPhysInsertHBlobMode GetInsertHBlobMode() override { return InsertHBlobMode; }
  bool GetIdentityInsertSupported() override { return IdentityInsertSupported; }
  bool GetIdentityInWhere() override { return IdentityInWhere; }
  bool GetTruncateSupported() override { return TruncateSupported; }
  TQXPhysDefaultValues GetDefValuesSupported() override { return DefValuesSupported; }
  bool GetInlineRefresh() override { return InlineRefresh; }
  bool GetSelectWithoutFrom() override { return SelectWithoutFrom; }

 protected:
  // With PrefixWords {"EXPLAIN"}, the tokens [explain] give skNotResolved, since skip reaches the
  // count of 1. With [explain, SELECT] skip stops at 1 and the base judges [SELECT] alone. With
  // [SELECT, explain] skip stays 0 and the base gets the list unchanged, because only leading
  // words are passed over.
  TQXPhysCommandKind InternalGetSQLCommandKind(TStrings* ATokens) override {
    // A null list goes to the base as it is; the loop below would dereference it.
    if (!ATokens) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
    int skip = 0;
    while (skip < ATokens->GetCount() && IsPrefixWord(ATokens->Get(skip))) ++skip;
    // This check has to come before the next one. For an empty list skip and the count are both 0,
    // and in the other order the answer would be skNotResolved instead of the base's own.
    if (skip == 0) return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(ATokens);
    if (skip == ATokens->GetCount()) return TQXPhysCommandKind::skNotResolved;
    // The remaining words are copied, so the caller's list keeps its prefix words. The copy lives
    // only for the duration of the base call.
    TStringList rest;
    for (int i = skip; i < ATokens->GetCount(); ++i) rest.Add(ATokens->Get(i));
    return TQXPhysConnectionMetadata::InternalGetSQLCommandKind(&rest);
  }

 private:
  bool IsPrefixWord(const String& AWord) const {
    for (const String& w : PrefixWords)
      if (SameText(w, AWord)) return true;
    return false;
  }
};

// A new stub dialect that counts its own references (no connection).
inline IPtr<TStubDialect> NewStubDialect() {
  // The pointer takes its reference before Initialize() runs, so references taken and dropped
  // during initialization cannot bring the count to zero and free the object.
  IPtr<TStubDialect> result(new TStubDialect());
  result->Initialize();
  return result;
}

// The connection side of a metadata object: the values it hands out are fields, and it records
// the names it was asked to complete. It owns the metadata it creates, as a connection does.
class TTestMetaOwner : public TInterfacedObject, public TQXPhysMetadataOwner {
  QX_CLASS(TTestMetaOwner, TInterfacedObject)
 public:
  String DriverID = u"Stub";
  // Empty until a test sets it, so by default the metadata sees an owner without a connection
  // definition.
  IPtr<IQXStanConnectionDef> ConnectionDef;
  String DefaultCatalog;
  String DefaultSchema;
  TQXPhysNameParts RemoveDefaultMeta;
  // Written into an empty schema part by InternalOverrideNameByCommand.
  String CurrentSchema;
  // Counts each call of InternalOverrideNameByCommand, including those that leave the schema as it
  // was, so a test can tell "not asked" from "asked, nothing to fill in".
  int Overrides = 0;
  // Public so that tests can set the dialect's fields after CreateMetadata. It is null before that
  // call and is destroyed together with this object.
  std::unique_ptr<TStubDialect> Metadata;

  // Creates the owned metadata; the interface reference counts on this object.
  IPtr<IQXPhysConnectionMetadata> CreateMetadata() {
    // Assigning here destroys the metadata of an earlier call, so call this once per owner, or
    // only after the interfaces from the earlier call are released.
    Metadata = std::make_unique<TStubDialect>(this);
    Metadata->Initialize();
    return IPtr<IQXPhysConnectionMetadata>(Metadata.get());
  }

  String GetDriverID() override { return DriverID; }
  IPtr<IQXStanConnectionDef> GetConnectionDef() override { return ConnectionDef; }
  String GetDefaultCatalog() override { return DefaultCatalog; }
  String GetDefaultSchema() override { return DefaultSchema; }
  TQXPhysNameParts GetRemoveDefaultMeta() override { return RemoveDefaultMeta; }
  bool TakeMetadataCacheStale() override { return false; }
  // Only an empty schema is filled: with CurrentSchema "S", a name without a schema gets "S",
  // while one that already has "X" keeps it. The command itself is not looked at, so null would do
  // as well.
  void InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName, IQXPhysCommand*) override {
    ++Overrides;
    if (AParsedName.FSchema.empty()) AParsedName.FSchema = CurrentSchema;
  }
};

// A command that answers its catalog, schema and base object names; everything else is inert.
class TTestNameCommand : public TInterfacedObject, public IQXPhysCommand {
  // It serves code that takes an IQXPhysCommand just to read the three names. Their setters write
  // the same fields the getters read, so a test may use either the fields or the interface.
  QX_CLASS(TTestNameCommand, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysCommand)
 public:
  String CatalogName, SchemaName, BaseObjectName;

  String GetSchemaName() override { return SchemaName; }
  String GetCatalogName() override { return CatalogName; }
  String GetBaseObjectName() override { return BaseObjectName; }
  // The object getters from here on answer null, so code under test that goes beyond the names
  // must cope with a command that has no connection, options or parameters.
  IPtr<IQXPhysConnection> GetConnection() override { return nullptr; }
  IPtr<IQXStanOptions> GetOptions() override { return nullptr; }
  TQXPhysCommandState GetState() override { return TQXPhysCommandState::csInactive; }
  String GetCommandText() override { return String(); }
  TQXPhysCommandKind GetCommandKind() override { return TQXPhysCommandKind::skUnknown; }
  TQXParams* GetParams() override { return nullptr; }
  TQXMacros* GetMacros() override { return nullptr; }
  uint16_t GetOverload() override { return 0; }
  bool GetNextRecordSet() override { return false; }
  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return nullptr; }
  String GetSourceObjectName() override { return String(); }
  String GetSourceRecordSetName() override { return String(); }
  int GetRowsAffected() override { return 0; }
  bool GetRowsAffectedReal() override { return false; }
  TQXErrorAction GetErrorAction() override { return TQXErrorAction::eaFail; }
  IPtr<IQXPhysMappingHandler> GetMappingHandler() override { return nullptr; }
  int GetSQLOrderByPos() override { return 0; }
  TObject* GetCliObj() override { return nullptr; }
  IPtr<IQXPhysTransaction> GetTransaction() override { return nullptr; }
  String GetSQLText() override { return String(); }
  IPtr<IQXPhysCommandStateHandler> GetStateHandler() override { return nullptr; }
  void SetSchemaName(const String& AValue) override { SchemaName = AValue; }
  void SetCatalogName(const String& AValue) override { CatalogName = AValue; }
  void SetBaseObjectName(const String& AValue) override { BaseObjectName = AValue; }
  // The setters from here on drop their value, so nothing set through them reads back: the command
  // text, for one, stays empty whatever is assigned.
  void SetOptions(IQXStanOptions*) override {}
  void SetCommandText(const String&) override {}
  void SetCommandKind(TQXPhysCommandKind) override {}
  void SetSourceObjectName(const String&) override {}
  void SetSourceRecordSetName(const String&) override {}
  void SetNextRecordSet(bool) override {}
  void SetErrorHandler(IQXStanErrorHandler*) override {}
  void SetOverload(uint16_t) override {}
  void SetMappingHandler(IQXPhysMappingHandler*) override {}
  void SetTransaction(IQXPhysTransaction*) override {}
  void SetStateHandler(IQXPhysCommandStateHandler*) override {}
  void SetMacros(TQXMacros*) override {}
  void SetParams(TQXParams*) override {}
  void AbortJob(bool) override {}
  void SetPendingAbort(const std::atomic<bool>*) override {}
  void Close() override {}
  void CloseAll() override {}
  void CheckAsyncProgress() override {}
  void Disconnect() override {}
  // No table is created or filled; both forms of Define answer null, even when the caller passes a
  // table in.
  TQXDatSTable* Define(TQXDatSManager*, TQXDatSTable*, TQXPhysMetaInfoMergeMode) override { return nullptr; }
  TQXDatSTable* Define(TQXDatSTable*, TQXPhysMetaInfoMergeMode) override { return nullptr; }
  // Running the command changes nothing: after Execute, Open or Prepare the state is still
  // csInactive and the affected row count still 0.
  void Execute(int, int, bool) override {}
  void Fetch(TQXDatSTable*, bool, bool) override {}
  void Fetch(TQXDatSManager*, TQXPhysMetaInfoMergeMode) override {}
  void Open(bool) override {}
  void Prepare(const String&, bool) override {}
  void Unprepare() override {}
};

}  // namespace QuonixTest
