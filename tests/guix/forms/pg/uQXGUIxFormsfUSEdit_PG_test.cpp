// The update-SQL editor over the PostgreSQL test server: a mixed-case key column, which the
// server's metadata reports quoted, is found in the lists and reaches the generated statements.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "../../../drivers/uQXTestService_fixture.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXGUIxFormsfUSEdit.h"
#include "uQXPhysPG.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

// Each test runs in a schema of its own, which SetUp creates and makes current and TearDown drops,
// so runs that share one server do not see each other's "Orders".
class FormsUSEditPG : public testing::Test {
 protected:
  void SetUp() override {
    const TTestServiceParams p = QXTestServiceParams("postgres");
    Conn = std::make_unique<TQXConnection>();
    Conn->SetDriverName(u"PG");
    TStrings* params = Conn->GetParams();
    params->SetValues(u"Server", Utf8Decode(p.Host));
    params->SetValues(u"Port", IntToStr(p.Port));
    params->SetValues(u"Database", Utf8Decode(p.Database));
    params->SetValues(u"User_Name", Utf8Decode(p.User));
    params->SetValues(u"Password", Utf8Decode(p.Password));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Schema = Utf8Decode(QXTestUniqueName("qx_usedit_"));
    Conn->ExecSQL(u"CREATE SCHEMA " + Schema);
    Conn->ExecSQL(u"SET search_path TO " + Schema);
    Conn->ExecSQL(u"CREATE TABLE \"Orders\"(\"OrderNo\" INTEGER PRIMARY KEY, note VARCHAR(20))");
  }
  void TearDown() override {
    // TearDown also runs when Open failed, and then there is no schema to drop. The drop needs the
    // live connection, so it comes before the reset; CASCADE takes the table along.
    if (Conn && Conn->GetConnected()) Conn->ExecSQL(u"DROP SCHEMA " + Schema + u" CASCADE");
    Conn.reset();
    QXCompClientFinalize();
  }

  TQXPhysPgDriverLink FLink;
  String Schema;
  std::unique_ptr<TQXConnection> Conn;
};

TEST_F(FormsUSEditPG, AQuotedMixedCaseKeyIsMatchedAfterUnquoting) {
  TQXUpdateSQL update;
  update.SetName(u"updOrders");
  update.SetConnection(Conn.get());
  std::string keys;
  // The answer is registered first because Execute returns only after the form has closed. It
  // fills keys by reference while Execute runs.
  QXAnswerNextModal([&keys](QWidget* AModal) {
    auto* form = dynamic_cast<TfrmQXGUIxFormsUSEdit*>(AModal);
    ASSERT_NE(form, nullptr);
    auto* box = form->findChild<QComboBox*>("cbxTableName");
    // The name is typed with its quotes, as PostgreSQL would otherwise look for orders and miss
    // the table.
    QTest::keyClicks(box->lineEdit(), QStringLiteral("\"Orders\""));
    QTest::mouseClick(form->findChild<QPushButton*>("btnServerInfo"), Qt::LeftButton);
    auto* list = form->findChild<QListWidget*>("lbKeyFields");
    // The texts are joined without a separator, so the comparison with "OrderNo" below also fails
    // if note is selected.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) keys += list->item(i)->text().toStdString();
    // Left unquoted, the server would fold the name to lower case.
    auto* quote = form->findChild<QCheckBox*>("cbQuoteFields");
    ASSERT_NE(quote, nullptr);
    quote->setChecked(true);
    QTest::mouseClick(form->findChild<QPushButton*>("btnGenSQL"), Qt::LeftButton);
    QTest::mouseClick(form->GetOkButton(), Qt::LeftButton);
  });
  ASSERT_TRUE(TfrmQXGUIxFormsUSEdit::Execute(&update, u"updOrders"));
  EXPECT_EQ(keys, "OrderNo");
  const String del = update.GetDeleteSQL()->GetText();
  // The match stops at the parameter's colon, which leaves the parameter's name open.
  EXPECT_NE(del.find(u"WHERE \"OrderNo\" = :"), String::npos) << StringToUtf8(del);
}

}  // namespace
}  // namespace QuonixTest
