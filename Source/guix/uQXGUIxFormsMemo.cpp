/*
 * Ties a SQL editor pane's lexer settings and keyword list to a database kind. A change of kind
 * goes through DialectOfKind to SetDialect, which stores the dialect name, sets the lexer flags
 * and recolours the text. SetMetadata takes the same path for a connection and then replaces the
 * keywords. EditorKey stands apart from this and answers key events that a form passes in.
 */
#include "uQXGUIxFormsMemo.h"

#include <QKeyEvent>

#include "QXApplication.h"
#include "QXForm.h"
#include "RtlClasses.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

using enum TQXRDBMSKind;

TQXGUIxFormsMemo::TQXGUIxFormsMemo(QWidget* AParent) : QXSqlEdit(AParent) {
  SetDialect(u"sqlStandard");
  SetMetadata(nullptr);
}

bool TQXGUIxFormsMemo::EditorKey(QEvent* AEvent, QXForm* AForm) {
  // Qt sends ShortcutOverride ahead of KeyPress, and accepting it keeps a shortcut from taking the
  // key. Both types are therefore matched and accepted, but the action runs on KeyPress alone, so
  // one keystroke acts once.
  if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(AEvent);
  const bool selectAll = key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier;
  const bool cancel = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
  if (!selectAll && !cancel) return false;
  if (AEvent->type() == QEvent::KeyPress) {
    if (selectAll)
      SelectAll();
    else
      AForm->SetModalResult(mrCancel);
  }
  AEvent->accept();
  return true;
}

String TQXGUIxFormsMemo::DialectOfKind(TQXRDBMSKind AKind) {
  switch (AKind) {
    case mkOracle:
      return u"sqlOracle";
    case mkMSSQL:
      return u"sqlMSSQL2K";
    case mkMySQL:
      return u"sqlMySQL";
    case mkASA:
      return u"sqlSybase";
    case mkInterbase:
      return u"sqlInterbase6";
    case mkPostgreSQL:
      return u"sqlPostgres";
    default:
      return u"sqlStandard";
  }
}

TQXRDBMSKind TQXGUIxFormsMemo::KindOfDialect(const String& ADialect) {
  struct TEntry {
    const char16_t* FDialect;
    TQXRDBMSKind FKind;
  };
  // Not the mirror of DialectOfKind: both MSSQL dialects and sqlSybase give mkMSSQL, so several
  // names share one kind.
  static constexpr TEntry CKinds[] = {
      {u"sqlInterbase6", mkInterbase}, {u"sqlMSSQL7", mkMSSQL}, {u"sqlMSSQL2K", mkMSSQL},
      {u"sqlSybase", mkMSSQL},         {u"sqlMySQL", mkMySQL},  {u"sqlOracle", mkOracle},
      {u"sqlPostgres", mkPostgreSQL},
  };
  for (const TEntry& entry : CKinds)
    if (ADialect == entry.FDialect) return entry.FKind;
  return mkOther;
}

void TQXGUIxFormsMemo::SetRDBMSKind(TQXRDBMSKind AValue) { SetDialect(DialectOfKind(AValue)); }

void TQXGUIxFormsMemo::SetDialect(const String& ADialect) {
  FDialect = ADialect;
  // MySQL reads "#" as a line comment and "\" as an escape inside strings.
  const bool mySQL = ADialect == u"sqlMySQL";
  GetLexer()->setHashComments(mySQL);
  GetLexer()->setBackslashEscapes(mySQL);
  // The range 0 to -1 is the whole document, so text already present is restyled under the new
  // flags.
  SendScintilla(SCI_COLOURISE, 0ul, -1l);
}

void TQXGUIxFormsMemo::SetMetadata(IQXPhysConnectionMetadata* AMetadata) {
  String words;
  if (AMetadata) {
    TStringList list;
    AMetadata->GetKeywords(&list);
    words = list.GetCommaText();
    SetDialect(DialectOfKind(AMetadata->GetKind()));
  } else {
    // Without metadata just the words go back to standard; the dialect stays as it was.
    words = TQXPhysConnectionMetadata::GetStandardKeywords();
  }
  SetKeywords(1, QXToQString(words));
}

}  // namespace Quonix
