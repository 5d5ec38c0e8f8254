// The stand-in's PL/SQL: exactly the forms of the blocks the driver builds to call a stored
// routine, run for real. A block is
//   [DECLARE {local BOOLEAN; | local INTEGER; | local type.name;}] BEGIN {statement} END;
// and a statement one of
//   target := expression;          (a bind ":X", a local, a record local's field "v0.F")
//   IF condition THEN ... {ELSIF condition THEN ...} [ELSE ...] END IF;
//   routine[(argument {, argument})];  and  target := routine[(...)];
//   OPEN :cursor FOR query;        (the host opens the query on the REF cursor bind)
//   NULL;
// with expressions NULL, TRUE, FALSE, numbers, 'texts', binds, locals, fields, "(a = b)" and
// "(a)", conditions "x IS NULL", "a = b" and a BOOLEAN, arguments positional or "name => expression".
// Names are folded to upper case unless quoted. Binds, index-by table binds and the routines are
// the host's.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qxoci {

// A value: NULL, a BOOLEAN, a scalar (numbers as their decimal text), a record (its fields by
// name), an index-by table (its elements from index 1) or a REF cursor (Text its query).
struct TValue {
  bool Null = true;
  bool IsBool = false;
  bool Bool = false;
  std::string Text;
  bool IsRecord = false;
  std::map<std::string, TValue> Fields;
  bool IsTable = false;
  std::vector<TValue> Elements;
  bool IsCursor = false;
  int Type = 0;  // a bind's value: the bind's external type (0 for any other value)

  static TValue Of(const std::string& AText) {
    TValue v;
    v.Null = false;
    v.Text = AText;
    return v;
  }
  static TValue OfCursor(const std::string& AQuery) {
    TValue v = Of(AQuery);
    v.IsCursor = true;
    return v;
  }
  static TValue OfBool(bool AValue) {
    TValue v;
    v.Null = false;
    v.IsBool = true;
    v.Bool = AValue;
    return v;
  }
};

// One argument of a call: its name when given by name (upper case unless quoted), its value in,
// and what the routine gives back for it (Out set when it does).
struct TArgument {
  std::string Name;
  TValue In;
  bool Out = false;
  TValue OutValue;
};

class TPlsqlHost {
 public:
  virtual ~TPlsqlHost() = default;
  // The value of a bind (":NAME", upper case); false when there is no such bind.
  virtual bool GetBind(const std::string& AName, TValue& AValue) = 0;
  virtual bool SetBind(const std::string& AName, const TValue& AValue, std::string& AError) = 0;
  // Whether a record type of that name exists (parts upper-cased unless quoted, joined by ".").
  virtual bool HasType(const std::string& AName) = 0;
  // Runs the routine (its name as written, parts upper-cased unless quoted, joined by "."):
  // AResult is set for a function. False with an Oracle error text when it fails.
  virtual bool Call(const std::string& AName, std::vector<TArgument>& AArgs, TValue* AResult, std::string& AError) = 0;
};

// Runs the block; false with an Oracle error text ("ORA-06550: ..." for text it does not read).
bool RunPlsql(const std::string& ABlock, TPlsqlHost& AHost, std::string& AError);

}  // namespace qxoci
