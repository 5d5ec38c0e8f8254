#include "QXSqlEdit.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include "QXApplication.h"

namespace Quonix {

QXSqlLexer::QXSqlLexer(QObject* AParent) : QsciLexerSQL(AParent) {}

void QXSqlLexer::SetKeywords(int ASet, const QString& AWords) {
  if (ASet < 1 || ASet > CMaxKeywordSet) return;
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  FKeywords[static_cast<size_t>(ASet - 1)] =
      AWords.toLower().split(separators, Qt::SkipEmptyParts).join(QLatin1Char(' ')).toUtf8();
}

const char* QXSqlLexer::keywords(int ASet) const {
  if (ASet < 1 || ASet > CMaxKeywordSet) return nullptr;
  const QByteArray& words = FKeywords[static_cast<size_t>(ASet - 1)];
  // Nil leaves the set empty; an empty text would do the same, but the lexer asks for nil.
  return words.isEmpty() ? nullptr : words.constData();
}

QXSqlEdit::QXSqlEdit(QWidget* AParent) : QsciScintilla(AParent), FLexer(new QXSqlLexer(this)) {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  FLexer->setDefaultFont(font);
  FLexer->setFont(font);
  setLexer(FLexer);
  setFont(font);
  setUtf8(true);
  setWrapMode(WrapNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTabWidth(2);
}

void QXSqlEdit::SetKeywords(int ASet, const QString& AWords) {
  FLexer->SetKeywords(ASet, AWords);
  const char* words = FLexer->keywords(ASet);
  // The lexer gives its lists when it is installed; a changed one goes to the editor directly,
  // and the text is styled again.
  SendScintilla(SCI_SETKEYWORDS, static_cast<unsigned long>(ASet - 1), words ? words : "");
  SendScintilla(SCI_COLOURISE, 0ul, -1l);
}

void QXSqlEdit::SetModified(bool AValue) {
  const bool was = GetModified();
  const bool own = isModified();
  FMarked = AValue;
  // Scintilla signals its own flag's clearing; the mark's changes are signalled here.
  if (!AValue && own) setModified(false);
  if (GetModified() != was && (AValue || !own)) emit modificationChanged(AValue);
}

String QXSqlEdit::GetLines() const { return QXFromQString(text()); }

void QXSqlEdit::SetLines(const String& AValue) { setText(QXToQString(AValue)); }

long QXSqlEdit::PositionOf(int ALine, int AColumn) const {
  const int lastLine = lines() - 1;
  const int line = ALine < 0 ? 0 : (ALine > lastLine ? lastLine : ALine);
  const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
  if (ALine > lastLine) return end;
  const long available = SendScintilla(SCI_COUNTCODEUNITS, static_cast<unsigned long>(start), end);
  const long column = AColumn < 0 ? 0 : (AColumn > available ? available : AColumn);
  return SendScintilla(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(start), column);
}

QPoint QXSqlEdit::GetCaretPos() const {
  const long pos = SendScintilla(SCI_GETCURRENTPOS);
  const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
  const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  const long column = SendScintilla(SCI_COUNTCODEUNITS, static_cast<unsigned long>(start), pos);
  return QPoint(static_cast<int>(column), static_cast<int>(line));
}

void QXSqlEdit::SetCaretPos(const QPoint& AValue) {
  const long pos = PositionOf(AValue.y(), AValue.x());
  SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(pos));
}

int QXSqlEdit::StyleAt(int ALine, int AColumn) const {
  const long pos = PositionOf(ALine, AColumn);
  // The editor styles what it shows as it paints; style the text to the line's end first (a
  // word cut short would be styled as another word).
  const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos));
  SendScintilla(SCI_COLOURISE, 0ul, SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)));
  return static_cast<int>(SendScintilla(SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
}

}  // namespace Quonix
