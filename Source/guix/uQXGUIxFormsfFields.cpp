/*
 * Lets the user choose and order field names in a modal dialog with two lists. EditFields drives
 * it: SetDSFields splits the names between the lists, the user moves them about, and GetFields
 * joins the included ones again once OK was chosen.
 */
#include "uQXGUIxFormsfFields.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <memory>

#include "RtlDataSet.h"
#include "uQXStanUtil.h"

namespace Quonix {

TfrmQXGUIxFormsFields::TfrmQXGUIxFormsFields() : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsFields") {
  SetCaption(u"Quonix Field List Editor");
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(8, 8, 8, 8);
  FLbFields = new TQXGUIxFormsDblListBox(GetClientArea());
  FLbFields->setObjectName(QStringLiteral("lbFields"));
  layout->addWidget(FLbFields);
  SetClientSize(440, 340);
}

bool TfrmQXGUIxFormsFields::EditFields(String& AFields, TDataSet* ADataSet, const String& ACaption) {
  auto form = std::make_unique<TfrmQXGUIxFormsFields>();
  form->SetDSFields(AFields, ADataSet);
  form->GetPrompt()->setText(QXToQString(ACaption));
  if (form->ShowModal() != mrOk) return false;
  AFields = form->GetFields();
  return true;
}

void TfrmQXGUIxFormsFields::SetDSFields(const String& AFields, TDataSet* ADataSet) {
  QListWidget* source = FLbFields->SrcList;
  QListWidget* included = FLbFields->DstList;
  source->setUpdatesEnabled(false);
  included->setUpdatesEnabled(false);
  source->clear();
  included->clear();
  if (ADataSet) {
    TStringList names;
    ADataSet->GetFieldNames(&names);
    for (int i = 0; i < names.GetCount(); ++i) source->addItem(QXToQString(names.GetStrings(i)));
    const int length = static_cast<int>(AFields.size());
    // The position counts from 1 and QXExtractFieldName moves it past each name. With fields ID,
    // Name and City, the text "name;ID;name" includes name and ID and leaves City; the second
    // "name" finds nothing, as its item is gone.
    for (int pos = 1; pos <= length;) {
      const String name = QXExtractFieldName(AFields, pos);
      if (name.empty()) continue;
      const QList<QListWidgetItem*> found = source->findItems(QXToQString(name), Qt::MatchFixedString);
      if (found.isEmpty()) continue;
      // Deleting the item also takes it out of the source list.
      delete found.front();
      included->addItem(QXToQString(name));
    }
  }
  source->setUpdatesEnabled(true);
  included->setUpdatesEnabled(true);
  // Called once both lists are final, since the buttons depend on their contents.
  FLbFields->SetButtons();
}

String TfrmQXGUIxFormsFields::GetFields() const {
  String fields;
  const QListWidget* included = FLbFields->DstList;
  for (int i = 0; i < included->count(); ++i) {
    if (i > 0) fields += u';';
    fields += QXFromQString(included->item(i)->text());
  }
  return fields;
}

}  // namespace Quonix
