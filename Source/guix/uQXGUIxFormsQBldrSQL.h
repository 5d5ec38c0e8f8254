// The query builder's SELECT statement, made from the diagram's snapshot: the shown output
// columns, FROM and WHERE in the join style of the database's family (Oracle marks, or join
// chains), GROUP BY and ORDER BY, laid out in lines of about 70 characters.
//
// Every name passes the connection's metadata on its way into the text: a table name is split
// into its parts and put together again, each part left as it is when SQL reads it as that one
// name and quoted otherwise; aliases and column names are one-part names. Functions, sorts,
// operators and join types come only from the builder's fixed tables, so no text of the model
// other than a name reaches the statement.
#pragma once

#include <vector>

#include "RtlTypes.h"
#include "uQXGUIxFormsQBldrModel.h"
#include "uQXPhysIntf.h"
#include "uQXStanIntf.h"

namespace Quonix {

QX_ENUM(TQXGUIxFormsQBldrSQLJoinDialect, sdAnsiSQL, sdOracle, sdMSAccess)

// The join style of a database family: Oracle's marks, Access's keywords, else ANSI joins.
TQXGUIxFormsQBldrSQLJoinDialect QXQBldrJoinDialect(TQXRDBMSKind AKind);

// How names are written into the statement.
class TQXGUIxFormsQBldrNames {
 public:
  virtual ~TQXGUIxFormsQBldrNames() = default;
  // A table name, possibly qualified by catalog and schema.
  virtual String TableName(const String& AName) const = 0;
  // An alias or a column name.
  virtual String PartName(const String& AName) const = 0;
};

// The names as a connection's dialect reads them: a valid plain name that is no keyword, and a
// name in one level's quotes with no quote character of that level inside, are left unchanged,
// as the metadata lists deliver them; any other is quoted in the dialect's first level, its
// closing quote doubled inside (a name that only looks quoted is taken by what it holds).
class TQXGUIxFormsQBldrMetaNames : public TQXGUIxFormsQBldrNames {
 public:
  explicit TQXGUIxFormsQBldrMetaNames(IQXPhysConnectionMetadata* AMetadata);
  String TableName(const String& AName) const override;
  String PartName(const String& AName) const override;

 private:
  String Part(const String& AName, TQXPhysNamePart APart) const;
  IQXPhysConnectionMetadata* FMetadata;
};

// The generator's refusal of a model it cannot turn into SQL (a function, sort, operator or join
// type outside the fixed tables, a link to no table).
inline constexpr int C_QX_QBldrBadModel = 2091;

class TQXGUIxFormsQBldrSQLGenerator {
 public:
  TQXGUIxFormsQBldrSQLGenerator(TQXGUIxFormsQBldrSQLJoinDialect ADialect, const TQXGUIxFormsQBldrNames& ANames)
      : FDialect(ADialect), FNames(ANames) {}

  // The statement's lines into ALines; false, with ALines untouched, when no output column is
  // shown (the grid is empty or every column hidden). Error C_QX_QBldrBadModel for a value the
  // fixed tables do not hold.
  bool Generate(const TQXQBldrModel& AModel, std::vector<String>& ALines);

  // A link's condition: table 1's reference, ".", column 1, mark 1, the operator, table 2's
  // reference, ".", column 2, mark 2; marks (" (+)" on the outer side) only when asked for.
  String LinkEquity(const TQXQBldrLinkSnap& ALink, bool AMarks) const;

 private:
  struct TTableNames {
    String FFull;  // as written: the table name and its alias
    String FRef;   // as written: the alias, else the table name
    String FRawFull;
    String FRawRef;
  };
  const TTableNames& Table(int AIndex) const;
  String ColumnTable(const String& ARefName) const;
  String ColumnName(const String& AField) const;
  String JoinKeyword(int ALinkType) const;
  bool IsSelfLink(const TQXQBldrLinkSnap& ALink) const;
  void AnsiFrom(const TQXQBldrModel& AModel);
  String AnsiJoinTable(const TQXQBldrModel& AModel, const String& AFullName);
  bool IsPlaced(const String& AFullName) const;
  void Place(const String& AFullName);
  void AddClause(const String& ALead, const std::vector<String>& AItems, const String& ASeparator);

  TQXGUIxFormsQBldrSQLJoinDialect FDialect;
  const TQXGUIxFormsQBldrNames& FNames;
  std::vector<TTableNames> FTables;
  std::vector<String> FPlaced;
  // The working lists: the shown columns' field, table and function, the clause items, the lines.
  std::vector<String> FSQLcolumns;
  std::vector<String> FSQLcolumns_table;
  std::vector<String> FSQLcolumns_func;
  std::vector<String> FSQLfrom;
  std::vector<String> FSQLwhere;
  std::vector<String> FSQLgroupby;
  std::vector<String> FSQLorderby;
  std::vector<String> FSQL;
};

// Index of AText in one of the fixed tables, or -1.
int QXQBldrIndexOf(const char16_t* const* ATable, int ACount, const String& AText);

}  // namespace Quonix
