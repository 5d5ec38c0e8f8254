// The SQL editor pane: a QScintilla editor with an SQL lexer whose keyword lists the owner sets
// (a dialect has words of its own). The fixed-pitch system font, no wrapping, both scroll bars.
// The caret is 0-based and counted in UTF-16 characters, as the library's strings count, whatever
// the editor keeps inside.
#pragma once

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QPoint>
#include <QString>
#include <array>

#include "RtlTypes.h"

namespace Quonix {

// The SQL lexer with settable keyword lists. Set 1 holds the words styled as keywords
// (QsciLexerSQL::Keyword), set 5 further words in QsciLexerSQL::KeywordSet5; the lexer compares
// in lower case, so the lists are stored so.
class QXSqlLexer : public QsciLexerSQL {
 public:
  explicit QXSqlLexer(QObject* AParent = nullptr);

  static constexpr int CMaxKeywordSet = 8;
  // Words separated by blanks, commas or line ends; empty clears the set. Sets outside 1..8 are
  // ignored. The owner restyles the text afterwards (QXSqlEdit::SetKeywords does).
  void SetKeywords(int ASet, const QString& AWords);
  const char* keywords(int ASet) const override;

 private:
  std::array<QByteArray, CMaxKeywordSet> FKeywords;
};

// The modified state is the editor's own, or set by SetModified(true) (Scintilla's own flag only
// follows the undo history's save point): modificationChanged(bool) signals each change of it.
class QXSqlEdit : public QsciScintilla {
 public:
  explicit QXSqlEdit(QWidget* AParent = nullptr);

  QXSqlLexer* GetLexer() const { return FLexer; }
  // Sets a keyword list of the lexer and styles the text again.
  void SetKeywords(int ASet, const QString& AWords);

  String GetLines() const;
  void SetLines(const String& AValue);
  // x the column, y the line, both from 0; a column past the end of its line (or a line past the
  // last) goes to that line's (the last line's) end.
  QPoint GetCaretPos() const;
  void SetCaretPos(const QPoint& AValue);
  bool GetModified() const { return FMarked || isModified(); }
  void SetModified(bool AValue);
  bool GetReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool AValue) { setReadOnly(AValue); }
  void SelectAll() { selectAll(true); }
  // The style of the character at the 0-based line and UTF-16 column.
  int StyleAt(int ALine, int AColumn) const;

 private:
  // The editor's byte position of a line's UTF-16 column, clamped to the line's end.
  long PositionOf(int ALine, int AColumn) const;
  QXSqlLexer* FLexer;
  // Marked modified by SetModified(true) until SetModified(false).
  bool FMarked = false;
};

}  // namespace Quonix
