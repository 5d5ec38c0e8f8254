// Data sources and data links: how controls and detail datasets follow a dataset. A dataset tells
// its data sources every data event; a source passes them to its links (single-record links
// first, then multi-record ones such as grids) and keeps the state they see. A link shows a window
// of BufferCount records of the dataset's ring; the dataset keeps as many buffers as its largest
// link asks for.
#pragma once

#include <vector>

#include "RtlDataSet.h"

namespace Quonix {

using TDataChangeEvent = std::function<void(TObject* ASender, TField* AField)>;

class TDataSource : public TComponent {
  QX_COMPONENT_CLASS(TDataSource, TComponent)
  QX_PUBLISHED()
 public:
  explicit TDataSource(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  // Leaves its dataset and detaches its links.
  ~TDataSource() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // Refuses a dataset whose masters lead back to this source (EDatabaseError, circular link).
  // The links see the old dataset go inactive before they see the new one.
  void SetDataSet(TDataSet* AValue);
  bool GetEnabled() const { return FEnabled; }
  // A disabled source shows its links an inactive dataset.
  void SetEnabled(bool AValue);
  // The dataset's state as the links see it: dsInactive without a dataset or while disabled.
  TDataSetState GetState() const { return FState; }
  // Whether this source would show ADataSet through itself: following ADataSet's masters comes
  // back here.
  bool IsLinkedTo(TDataSet* ADataSet) const;
  int GetDataLinkCount() const { return static_cast<int>(FDataLinks.size()); }
  TDataLink* GetDataLinks(int AIndex) const { return FDataLinks.at(static_cast<size_t>(AIndex)); }

  // After the links: a record or the window changed (the field for deFieldChange, else null).
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  // The links were asked to write their pending edits (deUpdateRecord).
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  TDataSetState FState = TDataSetState::dsInactive;

  void DataEvent(TDataEvent AEvent, intptr_t AInfo);
  void NotifyDataLinks(TDataEvent AEvent, intptr_t AInfo);
  void SetState(TDataSetState AValue);
  void UpdateState();
};

class TDataLink : public TPersistent {
  QX_CLASS(TDataLink, TPersistent)
 public:
  TDataLink() = default;
  // Leaves its data source (only the base hooks run by then).
  ~TDataLink() override;

  TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* AValue);
  TDataSet* GetDataSet() const { return FDataSource ? FDataSource->GetDataSet() : nullptr; }
  // The source shows an open dataset.
  bool GetActive() const { return FActive; }
  // The source's dataset edits, inserts or edits a key.
  bool GetEditing() const { return FEditing; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  int GetBufferCount() const { return FBufferCount; }
  // At least 1; the dataset's ring follows.
  void SetBufferCount(int AValue);
  // The dataset's active record within this link's window, from 0.
  int GetActiveRecord() const;
  // Makes another record of the window the dataset's active one, so its fields can be read
  // (a grid drawing its rows); EListError outside the window's records.
  void SetActiveRecord(int AValue);
  // Records in the window.
  int GetRecordCount() const;
  // The detail dataset this link drives; null for links that drive none.
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }

 protected:
  // Hooks, run only while the link is active unless noted.
  // Active changed (runs on both edges).
  virtual void ActiveChanged() {}
  // Editing changed (runs on both edges).
  virtual void EditingChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved ADistance records towards the end.
  virtual void DataSetScrolled(int ADistance) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  // A field changed (the field) or the whole record (null).
  virtual void RecordChanged(TField* AField) {}
  // The control writes its pending edit into the fields.
  virtual void UpdateData() {}
  // A control showing *AField takes the focus and clears *AField.
  virtual void FocusControl(TField** AField) {}
  // Every event of the source, active or not: the base keeps Active, Editing and the window and
  // calls the hooks above.
  virtual void DataEvent(TDataEvent AEvent, intptr_t AInfo);

 private:
  friend class TDataSource;
  friend class TDataSet;
  TDataSource* FDataSource = nullptr;
  int FBufferCount = 1;
  int FFirstRecord = 0;  // the dataset buffer shown first
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;

  void UpdateState();
  void SetActive(bool AValue);
  void SetEditing(bool AValue);
  void UpdateRange();
};

// The link through which a detail dataset follows its master: it holds the master fields named by
// FieldNames and tells the detail when the master's record or those fields change
// (OnMasterChange) or when the master can no longer be followed (OnMasterDisable).
class TMasterDataLink : public TDataLink {
  QX_CLASS(TMasterDataLink, TDataLink)
 public:
  explicit TMasterDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

  TDataSet* GetDetailDataSet() const override { return FDataSet; }
  const String& GetFieldNames() const { return FFieldNames; }
  // Re-reads the master fields (a missing field raises) and reports.
  void SetFieldNames(const String& AValue);
  const std::vector<TField*>& GetFields() const { return FFields; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  // Re-reads the master fields, then, while the detail is open, reports a change when the master
  // is active with fields, else a disable.
  void ActiveChanged() override;
  // The detail posts or cancels its pending edit before the master moves.
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  // A change of the whole record or of one of the master fields moves the detail; key edits of the
  // master (dsSetKey) do not.
  void RecordChanged(TField* AField) override;

 private:
  TDataSet* FDataSet;
  String FFieldNames;
  std::vector<TField*> FFields;
};

// Whether following masters from AFrom (its dataset, that dataset's master source, ...) meets
// ATarget, a source or a dataset. Circular data links are refused with it.
bool MasterChainReaches(TDataSource* AFrom, const TObject* ATarget);

}  // namespace Quonix
