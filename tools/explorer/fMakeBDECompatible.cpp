/*
 * Asks for two options and, once confirmed, has the alias importer apply them to a single
 * connection definition. The flags passed to Execute only preset the boxes; the values used are
 * read from the boxes after the dialog closes.
 */
#include "fMakeBDECompatible.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "uQXCompBDEAliasImport.h"

namespace Quonix {

TfrmMakeBDECompatible::TfrmMakeBDECompatible() : TfrmDialog(u"frmMakeBDECompatible") {
  SetCaption(u"Quonix BDE Compatibility");
  GetPrompt()->setText(QStringLiteral("Set BDE compatibility options"));
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(8, 4, 8, 4);
  FCbEnableBCD = new QCheckBox(QStringLiteral("Enable &BCD"), GetClientArea());
  FCbEnableBCD->setObjectName(QStringLiteral("cbEnableBCD"));
  FCbEnableIntegers = new QCheckBox(QStringLiteral("Enable &Integers"), GetClientArea());
  FCbEnableIntegers->setObjectName(QStringLiteral("cbEnableIntegers"));
  layout->addWidget(FCbEnableBCD);
  layout->addWidget(FCbEnableIntegers);
  layout->addStretch();
  SetClientSize(195, 123);
}

bool TfrmMakeBDECompatible::Execute(IQXStanConnectionDef* AConnectionDef, bool ABDEEnableBCD,
                                    bool ABDEEnableIntegers) {
  TfrmMakeBDECompatible form;
  form.FCbEnableBCD->setChecked(ABDEEnableBCD);
  form.FCbEnableIntegers->setChecked(ABDEEnableIntegers);
  // A cancel leaves here, before anything has touched the definition.
  if (form.ShowModal() != mrOk) return false;
  // No session is needed, since the definition to change is passed in directly.
  TQXBDEAliasImporter importer(nullptr);
  importer.MakeBDECompatible(AConnectionDef, form.FCbEnableBCD->isChecked(), form.FCbEnableIntegers->isChecked());
  return true;
}

}  // namespace Quonix
