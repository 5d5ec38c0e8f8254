#include "fBaseDesc.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "RtlExcept.h"

using namespace Quonix;

namespace {

// The tree's file as a page sees it: it logs what it is asked.
class TFakeTreeFile : public IQXBaseFile {
 public:
  bool CanClose() override { return Log(u"CanClose"); }
  void Close() override { Log(u"Close"); }
  bool HasFileName() override { return Log(u"HasFileName"); }
  void Save() override { Log(u"Save"); }
  // Negated, so the page has to pass on the file's answer: a page that returned true by itself
  // would fail.
  bool CanSaveAs() override { return !Log(u"CanSaveAs"); }
  // The exception carries the name, which shows that both the argument and the error get through
  // the page.
  void SaveAs(const String& AFileName) override { throw Exception(u"SaveAs " + AFileName); }
  bool IsModified() override { return Log(u"IsModified"); }
  bool Log(const String& AWhat) {
    FLog.push_back(AWhat);
    return true;
  }
  std::vector<String> FLog;
};

// A page with one editor; it counts how often its editors follow the read-only state and how
// often it was told of changed options.
class TTestPage : public TfrmBaseDesc {
 public:
  explicit TTestPage(IQXBaseFile& AFile) : TfrmBaseDesc(AFile) {
    auto* layout = new QVBoxLayout(this);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edName"));
    layout->addWidget(FEdit);
    // textEdited comes from typing only, not from setText, so filling the editor by code does not
    // count as a change.
    QObject::connect(FEdit, &QLineEdit::textEdited, this, [this] { CtrlChange(); });
  }
  void UpdateReadOnly() override {
    ++FReadOnlyUpdates;
    FEdit->setReadOnly(GetReadOnly());
  }
  void OptionsChanged() override { ++FOptionsTold; }
  QLineEdit* FEdit;
  int FReadOnlyUpdates = 0;
  int FOptionsTold = 0;
};

TEST(PropertyPage, TracksChangesAndReadOnlyAndForwardsFileCommandsToTheTree) {
  // Declared before the page, which keeps a reference to it and so must go first.
  TFakeTreeFile file;
  auto page = std::make_unique<TTestPage>(file);
  page->show();
  EXPECT_FALSE(page->GetModified());
  QTest::keyClicks(page->FEdit, QStringLiteral("x"));
  EXPECT_TRUE(page->GetModified());
  page->LoadData();
  EXPECT_FALSE(page->GetModified());
  QTest::keyClicks(page->FEdit, QStringLiteral("y"));
  page->ResetState(false);
  EXPECT_FALSE(page->GetModified());

  page->SetReadOnly(true);
  // Setting the same value again must not update the editors, so the count stays 1.
  page->SetReadOnly(true);
  EXPECT_EQ(page->FReadOnlyUpdates, 1);
  // A read-only QLineEdit ignores the key and sends no textEdited.
  QTest::keyClicks(page->FEdit, QStringLiteral("z"));
  EXPECT_FALSE(page->GetModified());

  EXPECT_TRUE(page->CanClose());
  page->Close();
  EXPECT_TRUE(page->HasFileName());
  page->Save();
  EXPECT_FALSE(page->CanSaveAs());
  // The file's state, not the page's: GetModified was false just above.
  EXPECT_TRUE(page->IsModified());
  EXPECT_EQ(file.FLog, (std::vector<String>{u"CanClose", u"Close", u"HasFileName", u"Save", u"CanSaveAs",
                                            u"IsModified"}));
  try {
    page->SaveAs(u"x.ini");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"SaveAs x.ini");
  }

  // Registered with the manager for its lifetime.
  QXExplorerManager().OptionsChanged();
  EXPECT_EQ(page->FOptionsTold, 1);
  page.reset();
  // The destroyed page must have left the manager's list, or this would call into a dead object.
  QXExplorerManager().OptionsChanged();
}

}  // namespace
