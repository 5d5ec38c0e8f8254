/*
 * Builds the query builder's dialog for one table link and moves the link's settings in and out of
 * it. The constructor lays out four read-only fields for the two linked columns and two radio
 * groups, whose button ids are positions in the operator and type lists. SetLink fills the fields
 * and checks the buttons by those positions; the getters read the checked ids back.
 */
#include "uQXGUIxFormsfQBldrLink.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uQXGUIxFormsQBldrModel.h"

namespace Quonix {

namespace {

// Each button's id is its position in ATexts, so button(index) finds it and checkedId() gives the
// same index back. The group is a child of the box and is deleted with it.
QButtonGroup* AddRadioGroup(QWidget* AParent, QBoxLayout* ALayout, const char* AName, const QString& ACaption,
                            const char16_t* const* ATexts, int ACount) {
  auto* box = new QGroupBox(ACaption, AParent);
  box->setObjectName(AName);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < ACount; ++i) {
    auto* button = new QRadioButton(QXToQString(ATexts[i]), box);
    button->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(AName)).arg(i));
    group->addButton(button, i);
    layout->addWidget(button);
  }
  layout->addStretch();
  ALayout->addWidget(box);
  return group;
}

QLineEdit* AddReadOnly(QWidget* AParent, QFormLayout* ALayout, const char* AName, const QString& ALabel) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(AName);
  edit->setReadOnly(true);
  ALayout->addRow(ALabel, edit);
  return edit;
}

}  // namespace

TfrmQXGUIxFormsQBldrLink::TfrmQXGUIxFormsQBldrLink() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsQBldrLink") {
  SetCaption(u"Quonix QB");
  GetPrompt()->setText(QStringLiteral("Set table link options"));
  QWidget* client = GetClientArea();
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* form = new QFormLayout();
  FEdtTable1 = AddReadOnly(client, form, "edtTable1", QStringLiteral("Table 1:"));
  FEdtColumn1 = AddReadOnly(client, form, "edtColumn1", QStringLiteral("Column 1:"));
  FEdtTable2 = AddReadOnly(client, form, "edtTable2", QStringLiteral("Table 2:"));
  FEdtColumn2 = AddReadOnly(client, form, "edtColumn2", QStringLiteral("Column 2:"));
  layout->addLayout(form);
  auto* groups = new QHBoxLayout();
  // The counts 6 and 4 must not exceed the lengths of the text arrays: AddRadioGroup gets bare
  // pointers and cannot check them.
  FLinkOpt = AddRadioGroup(client, groups, "rgrpLinkOpt", QStringLiteral("Join Operator"), sQBldrLinkOpts, 6);
  FLinkType = AddRadioGroup(client, groups, "rgrpLinkType", QStringLiteral("Join Type"), sQBldrLinkTypes, 4);
  layout->addLayout(groups);
  SetClientSize(380, 330);
}

void TfrmQXGUIxFormsQBldrLink::SetLink(const String& ATable1, const String& AColumn1, const String& ATable2,
                                       const String& AColumn2, int ALinkOpt, int ALinkType) {
  FEdtTable1->setText(QXToQString(ATable1));
  FEdtColumn1->setText(QXToQString(AColumn1));
  FEdtTable2->setText(QXToQString(ATable2));
  FEdtColumn2->setText(QXToQString(AColumn2));
  // An index without a button leaves the group as it was; on a fresh form nothing is checked then,
  // and checkedId() gives -1.
  if (QAbstractButton* b = FLinkOpt->button(ALinkOpt)) b->setChecked(true);
  if (QAbstractButton* b = FLinkType->button(ALinkType)) b->setChecked(true);
}

}  // namespace Quonix
