// The field list editor over a memory table's fields: which names are included and in what order,
// what OK and Cancel give back, and the fields moved by the buttons and the keys.
#include "uQXGUIxFormsfFields.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "QXGuiTest_fixture.h"
#include "uQXCompClient_MemTable.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A table with five fields, none of them in sorted order.
class FormsFields : public testing::Test {
 protected:
  void SetUp() override {
    for (const char16_t* name : {u"NAME", u"ID", u"SALARY", u"CITY", u"BORN"})
      FTable.GetFieldDefs()->Add(name, TFieldType::ftInteger, 0, false);
    FTable.CreateDataSet();
  }
  static QStringList Items(const QListWidget* AList) {
    QStringList items;
    for (int i = 0; i < AList->count(); ++i) items << AList->item(i)->text();
    return items;
  }
  // Runs the dialog; AUser works on the shown form and closes it.
  bool Edit(String& AFields, TDataSet* ADataSet, std::function<void(TfrmQXGUIxFormsFields*)> AUser) {
    QXAnswerNextModal([AUser](QWidget* AModal) { AUser(dynamic_cast<TfrmQXGUIxFormsFields*>(AModal)); });
    return TfrmQXGUIxFormsFields::EditFields(AFields, ADataSet, u"Key fields of the table");
  }
  TQXMemTable FTable;
};

TEST_F(FormsFields, TheTextsNamesAreIncludedOnceInItsOrderAndUnknownOnesDropped) {
  String fields = u"salary; Id ;NOPE;SALARY;city";
  bool checked = false;
  EXPECT_TRUE(Edit(fields, &FTable, [&](TfrmQXGUIxFormsFields* AForm) {
    ASSERT_NE(AForm, nullptr);
    checked = true;
    TQXGUIxFormsDblListBox* box = AForm->GetFieldsBox();
    EXPECT_EQ(Items(box->DstList), (QStringList{"salary", "Id", "city"}));
    EXPECT_EQ(Items(box->SrcList), (QStringList{"BORN", "NAME"}));
    EXPECT_EQ(AForm->GetPrompt()->text(), QStringLiteral("Key fields of the table"));
    EXPECT_EQ(AForm->GetCaption(), u"Quonix Field List Editor");
    QXScreenshot(AForm, QStringLiteral("forms_fields"));
    QTest::mouseClick(AForm->GetOkButton(), Qt::LeftButton);
  }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(fields, u"salary;Id;city");
}

TEST_F(FormsFields, CancelLeavesTheTextAndNoDatasetGivesEmptyLists) {
  String fields = u"ID;NOPE";
  EXPECT_FALSE(Edit(fields, &FTable, [](TfrmQXGUIxFormsFields* AForm) {
    AForm->GetFieldsBox()->ExcludeAll();
    QTest::keyClick(AForm, Qt::Key_Escape);
  }));
  EXPECT_EQ(fields, u"ID;NOPE");

  EXPECT_TRUE(Edit(fields, nullptr, [](TfrmQXGUIxFormsFields* AForm) {
    EXPECT_EQ(AForm->GetFieldsBox()->SrcList->count(), 0);
    EXPECT_EQ(AForm->GetFieldsBox()->DstList->count(), 0);
    QTest::mouseClick(AForm->GetOkButton(), Qt::LeftButton);
  }));
  EXPECT_EQ(fields, u"");
}

TEST_F(FormsFields, FieldsMoveWithTheButtonsAndTheKeys) {
  String fields = u"CITY";
  EXPECT_TRUE(Edit(fields, &FTable, [](TfrmQXGUIxFormsFields* AForm) {
    TQXGUIxFormsDblListBox* box = AForm->GetFieldsBox();
    // The source list is sorted: BORN, ID, NAME, SALARY.
    box->SrcList->setCurrentRow(1);  // ID
    QTest::mouseClick(box->IncludeBtn, Qt::LeftButton);
    box->SrcList->setCurrentRow(0);  // BORN
    QTest::keyClick(box->SrcList, Qt::Key_Insert);
    box->DstList->setCurrentRow(0);  // CITY
    QTest::keyClick(box->DstList, Qt::Key_Delete);
    box->DstList->setCurrentRow(1);  // BORN
    QTest::mouseClick(box->UpBtn, Qt::LeftButton);
    EXPECT_EQ(Items(box->DstList), (QStringList{"BORN", "ID"}));
    EXPECT_EQ(Items(box->SrcList), (QStringList{"CITY", "NAME", "SALARY"}));
    QTest::mouseClick(AForm->GetOkButton(), Qt::LeftButton);
  }));
  EXPECT_EQ(fields, u"BORN;ID");
}

}  // namespace
