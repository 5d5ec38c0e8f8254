/*
 * Tests the SQL memo as the forms use it: the database kind it is set to, its caret, its modified
 * mark and the styling of keywords. The kind selects a dialect, and the dialect together with any
 * metadata attached decides which words and comments are coloured. Text goes in through SetLines
 * or typed keys and is read back through the memo's own getters. Caret positions are given as
 * column and line, both from 0.
 */
#include "uQXGUIxFormsMemo.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "RtlIntf.h"
#include "uQXPhysPGMeta.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXRDBMSKind;

TEST(FormsMemo, KindsAndDialectsBothWays) {
  struct Case {
    TQXRDBMSKind FKind;
    const char16_t* FDialect;
    TQXRDBMSKind FBack;  // the kind the dialect reads as
  };
  // The way back loses detail: mkASA comes back as mkMSSQL, and kinds that share sqlStandard, such
  // as mkSQLite and mkDB2, come back as mkOther.
  const Case cases[] = {
      {mkOracle, u"sqlOracle", mkOracle},          {mkMSSQL, u"sqlMSSQL2K", mkMSSQL},
      {mkMySQL, u"sqlMySQL", mkMySQL},             {mkASA, u"sqlSybase", mkMSSQL},
      {mkInterbase, u"sqlInterbase6", mkInterbase}, {mkPostgreSQL, u"sqlPostgres", mkPostgreSQL},
      {mkSQLite, u"sqlStandard", mkOther},         {mkDB2, u"sqlStandard", mkOther},
      {mkUnknown, u"sqlStandard", mkOther},
  };
  TQXGUIxFormsMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.FKind));
    memo.SetRDBMSKind(c.FKind);
    EXPECT_EQ(memo.GetDialect(), c.FDialect);
    EXPECT_EQ(memo.GetRDBMSKind(), c.FBack);
  }
  // No kind above is written as this dialect, yet it must still be readable.
  EXPECT_EQ(TQXGUIxFormsMemo::KindOfDialect(u"sqlMSSQL7"), mkMSSQL);
}

TEST(FormsMemo, CaretIsZeroBasedInUtf16CharactersOnNonAsciiLines) {
  TQXGUIxFormsMemo memo;
  memo.resize(400, 200);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  // Line 1 holds two-byte characters and one outside the basic plane (two UTF-16 units).
  memo.SetLines(u"SELECT 1\n-- \u00e9t\u00e9 \U0001D11E x\nFROM t");
  memo.SetCaretPos(QPoint(6, 1));  // after "-- été"
  EXPECT_EQ(memo.GetCaretPos(), QPoint(6, 1));
  QTest::keyClicks(&memo, QStringLiteral("!"));
  EXPECT_EQ(memo.GetLines(), u"SELECT 1\n-- \u00e9t\u00e9! \U0001D11E x\nFROM t");
  EXPECT_EQ(memo.GetCaretPos(), QPoint(7, 1));
  QTest::keyClick(&memo, Qt::Key_End);
  // The column is 12 because the character outside the basic plane counts twice: seven units up to
  // the "!", a blank, two units, a blank and the "x". A count in bytes or code points would give
  // another number.
  EXPECT_EQ(memo.GetCaretPos(), QPoint(12, 1));
  // Past the end of a line, past the last line.
  memo.SetCaretPos(QPoint(50, 0));
  // The column is held to the line's eight characters.
  EXPECT_EQ(memo.GetCaretPos(), QPoint(8, 0));
  memo.SetCaretPos(QPoint(0, 9));
  EXPECT_EQ(memo.GetCaretPos(), QPoint(6, 2));
}

TEST(FormsMemo, ModifiedReadOnlyAndSelectAll) {
  TQXGUIxFormsMemo memo;
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  memo.SetLines(u"SELECT 1");
  memo.SetModified(false);
  // Created after the mark was cleared, so the counts below start from a clean memo. One signal is
  // expected per change of the mark, alternating true and false.
  QSignalSpy spy(&memo, &QsciScintilla::modificationChanged);
  memo.SetCaretPos(QPoint(8, 0));
  QTest::keyClicks(&memo, QStringLiteral("0"));
  EXPECT_TRUE(memo.GetModified());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).toBool());
  memo.SetModified(false);
  ASSERT_EQ(spy.count(), 2);
  // Marked modified without a change of the text (a new script), and cleared again.
  memo.SetModified(true);
  EXPECT_TRUE(memo.GetModified());
  ASSERT_EQ(spy.count(), 3);
  EXPECT_TRUE(spy.at(2).at(0).toBool());
  memo.SetModified(false);
  EXPECT_FALSE(memo.GetModified());
  ASSERT_EQ(spy.count(), 4);
  EXPECT_FALSE(spy.at(3).at(0).toBool());

  memo.SetReadOnly(true);
  QTest::keyClicks(&memo, QStringLiteral("x"));
  EXPECT_EQ(memo.GetLines(), u"SELECT 10");
  EXPECT_FALSE(memo.GetModified());
  memo.SelectAll();
  EXPECT_EQ(memo.selectedText(), QStringLiteral("SELECT 10"));
}

TEST(FormsMemo, StandardKeywordsAndTheDialectsOwnAreStyled) {
  TQXGUIxFormsMemo memo;
  memo.resize(420, 140);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  // The words begin at columns 0, 7, 15 and 20, the positions asked for below.
  memo.SetLines(u"select analyze from orders\n# note\nwhere id = 'a\\'b'");
  EXPECT_EQ(memo.StyleAt(0, 0), QsciLexerSQL::Keyword);
  EXPECT_EQ(memo.StyleAt(0, 15), QsciLexerSQL::Keyword);  // from
  EXPECT_NE(memo.StyleAt(0, 7), QsciLexerSQL::Keyword);   // analyze: no standard word
  EXPECT_NE(memo.StyleAt(0, 20), QsciLexerSQL::Keyword);  // orders
  EXPECT_NE(memo.StyleAt(1, 2), QsciLexerSQL::CommentLineHash);

  auto metadata = MakeIntf<TQXPhysPgMetadata, IQXPhysConnectionMetadata>(nullptr, int64_t{1600000000},
                                                                          int64_t{1600000000}, true, false, false);
  // Attaching the metadata also switches the kind, and the keywords it brings are added to the
  // standard ones.
  memo.SetMetadata(metadata.Get());
  EXPECT_EQ(memo.GetRDBMSKind(), mkPostgreSQL);
  EXPECT_EQ(memo.StyleAt(0, 7), QsciLexerSQL::Keyword);
  EXPECT_EQ(memo.StyleAt(0, 0), QsciLexerSQL::Keyword);
  EXPECT_NE(memo.StyleAt(0, 20), QsciLexerSQL::Keyword);

  // MySQL reads "#" as a comment to the line's end.
  memo.SetRDBMSKind(mkMySQL);
  EXPECT_EQ(memo.StyleAt(1, 2), QsciLexerSQL::CommentLineHash);
  memo.SetRDBMSKind(mkPostgreSQL);
  QXScreenshot(&memo, QStringLiteral("forms_memo"));

  // Without the metadata its extra words must go again, though the text was not touched.
  memo.SetMetadata(nullptr);
  EXPECT_NE(memo.StyleAt(0, 7), QsciLexerSQL::Keyword);
}
