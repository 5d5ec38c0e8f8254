// The memory table: an adapted dataset that normally has no table adapter. Its rows live in its
// own data manager: made from field definitions, loaded from and saved to files, streams and XML
// text, edited with a change log; an assigned table adapter connects it to a database. Every
// adapted dataset makes its nested datasets of this class. Part of unit uQXCompClient (include
// uQXCompClient.h).
//
// Options: without an adapter command the table's own option container holds them (its parent is
// the manager's options); once an adapter with a command arrives its settings move into the
// command's sets (TQXAdaptedDataSet::GetOptionsIntf), so nothing set before is lost.
//
// Optional parameters are one row of the manager's table "_QX_OPTIONAL_PARAMS", one column per
// parameter, typed from the value it got first.
#pragma once

#include "uQXCompClient_AdaptedDataSet.h"

namespace Quonix {

class TQXCustomMemTable : public TQXAdaptedDataSet {
  QX_COMPONENT_CLASS(TQXCustomMemTable, TQXAdaptedDataSet)
 public:
  // Fetches everything at once, shows no dialogs, posts without checking required fields.
  explicit TQXCustomMemTable(TComponent* AOwner = nullptr);

  // ---- Names of the client dataset's vocabulary over the library's options
  // The adapter command's text; empty (and ignored when set) without a command.
  String GetCommandText();
  void SetCommandText(const String& AValue);
  bool GetDisableStringTrim() { return !GetFormatOptions()->GetStrsTrim(); }
  void SetDisableStringTrim(bool AValue) { GetFormatOptions()->SetStrsTrim(!AValue); }
  // True sets fmOnDemand, false fmManual.
  bool GetFetchOnDemand() { return GetFetchOptions()->GetMode() == TQXFetchMode::fmOnDemand; }
  void SetFetchOnDemand(bool AValue);
  String GetFileName() { return GetResourceOptions()->GetPersistentFileName(); }
  void SetFileName(const String& AValue) { GetResourceOptions()->SetPersistentFileName(AValue); }
  // The top dataset above the nesting fields was cloned from another one.
  bool GetIsClone() const;
  bool GetLogChanges() { return GetCachedUpdates(); }
  void SetLogChanges(bool AValue) { SetCachedUpdates(AValue); }
  int GetPacketRecords() { return GetFetchOptions()->GetRowsetSize(); }
  void SetPacketRecords(int AValue) { GetFetchOptions()->SetRowsetSize(AValue); }
  bool GetProviderEOF() const { return GetSourceEOF(); }
  void SetProviderEOF(bool AValue) { SetSourceEOF(AValue); }
  bool GetReadOnly() { return GetUpdateOptions()->GetReadOnly(); }
  void SetReadOnly(bool AValue) { GetUpdateOptions()->SetReadOnly(AValue); }
  TQXUpdateRecordTypes GetStatusFilter() const { return GetFilterChanges(); }
  void SetStatusFilter(TQXUpdateRecordTypes AValue) { SetFilterChanges(AValue); }
  // The whole local data (rows, change log) in the XML storage format, and back.
  String GetXMLData();
  void SetXMLData(const String& AValue);
  // Field and index definitions go with the form (set by any change of them).
  bool GetStoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool AValue) { FStoreDefs = AValue; }

  // An inactive table takes AData as its data; an active one adds the referenced rows. AHitEOF:
  // the source has no more rows.
  void AppendData(IQXDataSetReference* AData, bool AHitEOF = true);
  bool GetConstraintsDisabled() const { return !GetConstraintsEnabled(); }
  void MergeChangeLog() { CommitUpdates(); }

  // Unassigned for an unknown name, or while the parameter table holds no single row.
  Variant GetOptionalParam(const String& AParamName);
  // The value is kept; AIncludeInDelta is accepted and not used.
  virtual void SetOptionalParam(const String& AParamName, const Variant& AValue, bool AIncludeInDelta = false);

  // The data go into the form only for an active top-level table that is persistent without a
  // file of its own.
  bool SaveToDFM() override;
  void DefChanged(TObject* ASender) override;

 protected:
  // The parameter table is kept behind the data tables: a load opens on the first root table.
  void AttachTable(TQXDatSTable* ATable, TQXDatSView* AView) override;

 private:
  bool FStoreDefs = false;
};

// The memory table as it is placed on a form.
class TQXMemTable : public TQXCustomMemTable {
  QX_COMPONENT_CLASS(TQXMemTable, TQXCustomMemTable)
  QX_PUBLISHED()
 public:
  using TQXCustomMemTable::TQXCustomMemTable;
};

}  // namespace Quonix
