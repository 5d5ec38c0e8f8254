// The SQL text control of the editors, the explorer's script windows and the monitor: the SQL
// editor pane whose dialect follows the database kind of the text. The keywords are the standard
// ones, or those of a connection's dialect once its metadata is handed over.
#pragma once

#include "QXSqlEdit.h"
#include "uQXStanIntf.h"

class QEvent;

namespace Quonix {

class QXForm;
struct IQXPhysConnectionMetadata;

class TQXGUIxFormsMemo : public QXSqlEdit {
 public:
  explicit TQXGUIxFormsMemo(QWidget* AParent = nullptr);

  // The kind from the dialect: a kind of its own for the dialects that have one, mkOther else.
  TQXRDBMSKind GetRDBMSKind() const { return KindOfDialect(FDialect); }
  void SetRDBMSKind(TQXRDBMSKind AValue);
  // "sqlStandard", "sqlOracle", ...: the SQL dialect the text is read in.
  const String& GetDialect() const { return FDialect; }
  // The dialect of the metadata's kind, and its reserved words as keywords; nil: the standard
  // words again.
  void SetMetadata(IQXPhysConnectionMetadata* AMetadata);

  // The editors' keys, for an event of this memo that a form filters: Ctrl+A selects the whole
  // text, Esc closes AForm as Cancel; both are consumed (true), before any shortcut sees them.
  bool EditorKey(QEvent* AEvent, QXForm* AForm);

  static String DialectOfKind(TQXRDBMSKind AKind);
  static TQXRDBMSKind KindOfDialect(const String& ADialect);

 private:
  void SetDialect(const String& ADialect);
  String FDialect;
};

}  // namespace Quonix
