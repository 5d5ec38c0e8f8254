// Part of uQXDatSManager.h (include that header): unique keys, foreign keys and check
// constraints, and a table's constraint list.
#pragma once

#include "uQXDatSManager_View.h"

namespace Quonix {

// A constraint acts while it is actually enforced: its own switch, its list's and (for a table
// of a manager) the manager's are on. Setting a definition property to a new value switches the
// constraint off until the caller switches it on again.
class TQXDatSConstraintBase : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSConstraintBase, TQXDatSNamedObject)
 public:
  TQXDatSConstraintBase() = default;
  ~TQXDatSConstraintBase() override;

  bool GetEnforce() const;
  void SetEnforce(bool AValue);
  bool GetActualEnforce() const;
  // False: the existing rows are checked when enforcement starts.
  bool GetRely() const;
  void SetRely(bool AValue);
  TQXDatSCheckTime GetCheckTime() const;
  void SetCheckTime(TQXDatSCheckTime AValue);
  // Replaces the catalogue text of the constraint's errors when not empty.
  String GetMessage() const;
  void SetMessage(const String& AValue);
  TQXDatSConstraintList* GetConstraintList() const;

  void Check(TQXDatSRow* ARow, TQXDatSRowState AProposedState, TQXDatSCheckTime ATime);
  void CheckAll();
  void EnforceUpdated();
  // The deferred action of loading that switches enforcement on.
  void ResolveEnforce(const String& APropName, const String& AValue);

  // The base checks nothing.
  virtual void DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState);
  // Prepares or releases what enforcement needs; the base has nothing to prepare.
  virtual void DoEnforceUpdated();
  // Whether the row is checked at all; the base checks every row.
  virtual bool CheckRow(TQXDatSRow* ARow);

  void DoListInserted() override;
  void DoListRemoved(TQXDatSObject* AOwner) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 protected:
  // Switches enforcement off after a definition change; the caller switches it on again.
  void DefinitionChanged() { SetEnforce(false); }
  // Raises ACode with the custom text ACustom when set, else with the catalogue text for AArg.
  [[noreturn]] void RaiseError(int ACode, const String& ACustom, const String& AArg) const;

 private:
  bool FEnforce = true;
  bool FLastActualEnforce = false;
  String FMessage;
  TQXDatSCheckTime FCheckTime = TQXDatSCheckTime::ctAtEditEnd;
  bool FRely = true;
};

class TQXDatSUniqueConstraint : public TQXDatSConstraintBase {
  QX_DATS_CLASS(TQXDatSUniqueConstraint, TQXDatSConstraintBase)
 public:
  TQXDatSUniqueConstraint() = default;
  TQXDatSUniqueConstraint(TQXDatSColumn* AColumn, bool APrimaryKey);
  TQXDatSUniqueConstraint(const String& AName, TQXDatSColumn* AColumn, bool APrimaryKey);
  TQXDatSUniqueConstraint(const String& AName, const String& AColumnNames, bool APrimaryKey);
  TQXDatSUniqueConstraint(const String& AName, const TQXDatSColumnArray& AColumns, bool APrimaryKey);
  // A primary key gives its columns back their nulls.
  ~TQXDatSUniqueConstraint() override;

  // Filled only while the constraint is actually enforced.
  TQXDatSColumnSublist* GetColumns() const;
  TQXDatSColumn* GetColumns(int AIndex) const;
  int GetColumnCount() const;
  String GetColumnNames() const;
  void SetColumnNames(const String& AValue);
  TQXSortOptions GetOptions() const;
  void SetOptions(TQXSortOptions AValue);
  bool GetIsPrimaryKey() const;
  void SetIsPrimaryKey(bool AValue);
  TQXDatSView* GetUniqueSortedView();

  void DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) override;
  void DoEnforceUpdated() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  // Adds or takes back what a primary key does to its columns.
  void MarkKeyColumns(bool AInKey);

  String FColumnNames;
  std::unique_ptr<TQXDatSColumnSublist> FColumns = std::make_unique<TQXDatSColumnSublist>();
  TQXSortOptions FOptions{TQXSortOption::soUnique};
};

class TQXDatSForeignKeyConstraint : public TQXDatSConstraintBase {
  QX_DATS_CLASS(TQXDatSForeignKeyConstraint, TQXDatSConstraintBase)
 public:
  // Every rule crCascade, the accept/reject rule arCascade.
  TQXDatSForeignKeyConstraint() = default;
  TQXDatSForeignKeyConstraint(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn,
                              TQXDatSConstraintRule ADeleteRule, TQXDatSConstraintRule AUpdateRule);
  TQXDatSForeignKeyConstraint(const String& AName, TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn,
                              TQXDatSConstraintRule ADeleteRule, TQXDatSConstraintRule AUpdateRule);
  TQXDatSForeignKeyConstraint(const String& AName, const String& AParentTableName,
                              const String& AParentColumnNames, const String& AChildColumnNames,
                              TQXDatSConstraintRule ADeleteRule, TQXDatSConstraintRule AUpdateRule);
  TQXDatSForeignKeyConstraint(const String& AName, TQXDatSTable* AParentTable, const String& AParentColumnNames,
                              const String& AChildColumnNames, TQXDatSConstraintRule ADeleteRule,
                              TQXDatSConstraintRule AUpdateRule);
  TQXDatSForeignKeyConstraint(const String& AName, const TQXDatSColumnArray& AParentColumns,
                              const TQXDatSColumnArray& AChildColumns, TQXDatSConstraintRule ADeleteRule,
                              TQXDatSConstraintRule AUpdateRule);

  TQXDatSColumnSublist* GetColumns() const;
  TQXDatSColumn* GetColumns(int AIndex) const;
  TQXDatSColumnSublist* GetRelatedColumns() const;
  TQXDatSColumn* GetRelatedColumns(int AIndex) const;
  int GetColumnCount() const;
  int GetRelatedColumnCount() const;
  // Resolved by name while enforced, nil otherwise.
  TQXDatSTable* GetRelatedTable() const;
  String GetColumnNames() const;
  void SetColumnNames(const String& AValue);
  String GetRelatedColumnNames() const;
  void SetRelatedColumnNames(const String& AValue);
  String GetRelatedTableName() const;
  void SetRelatedTableName(const String& AValue);
  TQXDatSConstraintRule GetDeleteRule() const;
  void SetDeleteRule(TQXDatSConstraintRule AValue);
  TQXDatSConstraintRule GetInsertRule() const;
  void SetInsertRule(TQXDatSConstraintRule AValue);
  TQXDatSConstraintRule GetUpdateRule() const;
  void SetUpdateRule(TQXDatSConstraintRule AValue);
  TQXDatSConstraintARRule GetAcceptRejectRule() const;
  void SetAcceptRejectRule(TQXDatSConstraintARRule AValue);
  // True: a check runs only when every key column looked at has a value.
  bool GetFieldValueRequired() const;
  void SetFieldValueRequired(bool AValue);
  String GetParentMessage() const;
  void SetParentMessage(const String& AValue);
  TQXDatSView* GetChildSortedView();
  TQXDatSView* GetMasterSortedView();
  // Copies the parent row's key values into the child row.
  void DoInsertAssignParentValues(TQXDatSRow* AParentRow, TQXDatSRow* AChildRow);

  void DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) override;
  void DoEnforceUpdated() override;
  bool CheckRow(TQXDatSRow* ARow) override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  enum class TAction { Delete, Nullify, Update, Accept, Reject };
  void CheckParentRow(TQXDatSRow* ARow, TQXDatSRowState AProposedState);
  void CheckChildRow(TQXDatSRow* ARow);
  // Every key column of ARow (on AColumns) has a value, or values are not required.
  bool KeyPresent(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumns) const;
  // The child rows whose key equals the parent row's related values in AVersion; error 39 when
  // the row that started the check is among them.
  std::vector<TQXDatSRow*> CollectChildRows(TQXDatSRow* AParentRow, TQXDatSRowVersion AVersion);
  // Appends the deleted child rows whose previous key equals the parent row's previous key.
  void CollectDeletedChildRows(TQXDatSRow* AParentRow, std::vector<TQXDatSRow*>& ARows);
  void ApplyAction(const std::vector<TQXDatSRow*>& ARows, TQXDatSRow* AParentRow, TAction AAction);
  void ApplyEdit(TQXDatSRow* ARow, TQXDatSRow* AParentRow, bool ANullify);

  String FColumnNames;
  std::unique_ptr<TQXDatSColumnSublist> FColumns = std::make_unique<TQXDatSColumnSublist>();
  TQXDatSConstraintRule FDeleteRule = TQXDatSConstraintRule::crCascade;
  String FRelatedColumnNames;
  std::unique_ptr<TQXDatSColumnSublist> FRelatedColumns = std::make_unique<TQXDatSColumnSublist>();
  TQXDatSTable* FRelatedTable = nullptr;
  TQXDatSConstraintRule FUpdateRule = TQXDatSConstraintRule::crCascade;
  String FParentMessage;
  String FRelatedTableName;
  std::vector<TQXDatSRow*> FCascadingRows;
  TQXDatSConstraintARRule FAcceptRejectRule = TQXDatSConstraintARRule::arCascade;
  bool FFieldValueRequired = false;
  TQXDatSConstraintRule FInsertRule = TQXDatSConstraintRule::crCascade;
};

// A Boolean expression over the row (error 5 when false).
class TQXDatSCheckConstraint : public TQXDatSConstraintBase {
  QX_DATS_CLASS(TQXDatSCheckConstraint, TQXDatSConstraintBase)
 public:
  TQXDatSCheckConstraint() = default;
  explicit TQXDatSCheckConstraint(const String& AExpression);
  TQXDatSCheckConstraint(const String& AName, const String& AExpression, const String& AMessage,
                         TQXDatSCheckTime ACheckTime);

  String GetExpression() const;
  void SetExpression(const String& AValue);

  void DoCheck(TQXDatSRow* ARow, TQXDatSRowState AProposedState) override;
  void DoEnforceUpdated() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  IPtr<IQXStanExpressionEvaluator> FEvaluator;
  String FExpression;
};

// A table's constraints. Passes on only metadata notices.
class TQXDatSConstraintList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSConstraintList, TQXDatSNamedList)
 public:
  TQXDatSConstraintList();
  // CreateForTable.
  explicit TQXDatSConstraintList(TQXDatSTable* ATable);

  int Add(TQXDatSConstraintBase* AObj) { return AddObject(AObj); }
  TQXDatSConstraintBase* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSConstraintBase*>(TQXDatSList::GetItemsI(AIndex));
  }
  TQXDatSUniqueConstraint* AddUK(const String& AName, TQXDatSColumn* AColumn, bool APrimaryKey);
  TQXDatSUniqueConstraint* AddUK(const String& AName, const String& AColumnNames, bool APrimaryKey);
  TQXDatSUniqueConstraint* AddUK(const String& AName, const TQXDatSColumnArray& AColumns, bool APrimaryKey);
  // Foreign keys with the delete rule crCascade and the update rule crRestrict.
  TQXDatSForeignKeyConstraint* AddFK(const String& AName, TQXDatSColumn* APrimaryKeyColumn,
                                     TQXDatSColumn* AForeignKeyColumn);
  TQXDatSForeignKeyConstraint* AddFK(const String& AName, const String& AParentTableName,
                                     const String& APrimaryKeyColumns, const String& AForeignKeyColumns);
  TQXDatSForeignKeyConstraint* AddFK(const String& AName, TQXDatSTable* AParentTable,
                                     const String& APrimaryKeyColumns, const String& AForeignKeyColumns);
  TQXDatSForeignKeyConstraint* AddFK(const String& AName, const TQXDatSColumnArray& APrimaryKeyColumns,
                                     const TQXDatSColumnArray& AForeignKeyColumns);
  // A column-level check passes ctAtColumnChange.
  TQXDatSCheckConstraint* AddChk(const String& AName, const String& AExpression, const String& AMessage = String(),
                                 TQXDatSCheckTime ACheckTime = TQXDatSCheckTime::ctAtEditEnd);
  void Check(TQXDatSRow* ARow, TQXDatSRowState AProposedState, TQXDatSCheckTime ATime);
  // Error 2 when missing.
  TQXDatSConstraintBase* ConstraintByName(const String& AName) const;
  // The first unique constraint on exactly AFields (compared without regard to case), or nil.
  TQXDatSUniqueConstraint* FindUnique(const String& AFields) const;
  TQXDatSUniqueConstraint* FindPrimaryKey() const;
  void CheckAll();
  void EnforceUpdated();
  bool GetEnforce() const { return FEnforce; }
  void SetEnforce(bool AValue);

  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 protected:
  TClass GetMemberClass() const override;

 private:
  bool FEnforce = true;
};

}  // namespace Quonix
