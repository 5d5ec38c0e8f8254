/*
 * Builds option panels from named check boxes, combo boxes and line edits, and funnels their
 * change signals into one notification. A frame calls AddPanel first and then adds controls to the
 * panel it returns. Change passes a signal on to OnModified unless FModifiedLocked is set, so code
 * that loads values must hold the lock. The Read and Show helpers convert between control text and
 * values.
 */
#include "uQXGUIxFormsOptionFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"

namespace Quonix {

TQXGUIxFormsOptionFrame::TQXGUIxFormsOptionFrame(const QString& AHint, QWidget* AParent) : QWidget(AParent) {
  setToolTip(AHint);
  setWindowTitle(AHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

QFrame* TQXGUIxFormsOptionFrame::AddPanel(const char* AName, const QString& ACaption) {
  auto* panel = new QFrame(this);
  panel->setObjectName(QLatin1String(AName));
  panel->setWindowTitle(ACaption);
  auto* form = new QFormLayout(panel);
  form->setContentsMargins(6, 4, 6, 4);
  // The cast holds because the constructor installed a QVBoxLayout; a frame that replaces its
  // layout would break it.
  static_cast<QVBoxLayout*>(layout())->addWidget(panel);
  FPanels.push_back(panel);
  return panel;
}

// Meant for panels made by AddPanel, which gives them a QFormLayout; the cast is unchecked.
QFormLayout* TQXGUIxFormsOptionFrame::PanelLayout(QFrame* APanel) { return static_cast<QFormLayout*>(APanel->layout()); }

QCheckBox* TQXGUIxFormsOptionFrame::AddCheck(QFrame* APanel, const char* AName, const QString& ACaption) {
  auto* check = new QCheckBox(ACaption, APanel);
  check->setObjectName(QLatin1String(AName));
  PanelLayout(APanel)->addRow(check);
  QObject::connect(check, &QCheckBox::toggled, this, QXGuarded([this] { Change(); }));
  return check;
}

QComboBox* TQXGUIxFormsOptionFrame::AddCombo(QFrame* APanel, const char* AName, const QString& ALabel,
                                            const QStringList& AItems, bool AList) {
  auto* combo = new QComboBox(APanel);
  combo->setObjectName(QLatin1String(AName));
  combo->setEditable(!AList);
  // Otherwise Enter would add the typed text to the list, and ComboIndex would then find it as an
  // item.
  if (!AList) combo->setInsertPolicy(QComboBox::NoInsert);
  combo->addItems(AItems);
  // Starts with no item chosen, so ComboIndex gives -1. This comes before the connections below
  // and so reports no change.
  combo->setCurrentIndex(-1);
  if (ALabel.isEmpty()) {
    PanelLayout(APanel)->addRow(combo);
  } else {
    auto* label = new QLabel(ALabel, APanel);
    label->setBuddy(combo);
    PanelLayout(APanel)->addRow(label, combo);
  }
  QObject::connect(combo, &QComboBox::currentIndexChanged, this, QXGuarded([this] { Change(); }));
  // Typed text need not change the index, so it has a signal of its own. Picking an item can raise
  // both signals and so notify twice.
  if (!AList) QObject::connect(combo, &QComboBox::editTextChanged, this, QXGuarded([this] { Change(); }));
  return combo;
}

QLineEdit* TQXGUIxFormsOptionFrame::AddEdit(QFrame* APanel, const char* AName, const QString& ALabel,
                                           const QString& AText) {
  auto* edit = new QLineEdit(AText, APanel);
  edit->setObjectName(QLatin1String(AName));
  auto* label = new QLabel(ALabel, APanel);
  label->setBuddy(edit);
  PanelLayout(APanel)->addRow(label, edit);
  QObject::connect(edit, &QLineEdit::textChanged, this, QXGuarded([this] { Change(); }));
  return edit;
}

int TQXGUIxFormsOptionFrame::ComboIndex(QComboBox* ACombo) {
  if (!ACombo->isEditable()) return ACombo->currentIndex();
  // Typing leaves the current index behind, so the item is looked up by the text shown, case
  // included.
  return ACombo->findText(ACombo->currentText(), Qt::MatchExactly);
}

int64_t TQXGUIxFormsOptionFrame::ReadInteger(QLineEdit* AEdit, int64_t AMin, int64_t AMax) {
  const String text = Trim(QXFromQString(AEdit->text()));
  int64_t value = 0;
  // With the default range, " 42 " reads as 42 after trimming, while 3000000000 throws because it
  // is above INT32_MAX.
  if (!TryStrToInt64(text, value) || value < AMin || value > AMax)
    throw EConvertError(Format(u"[%s]: '%s' is not a valid integer value", {QXFromQString(AEdit->objectName()), text}));
  return value;
}

String TQXGUIxFormsOptionFrame::ReadText(QLineEdit* AEdit) { return QXFromQString(AEdit->text()); }

void TQXGUIxFormsOptionFrame::ShowInteger(QLineEdit* AEdit, int64_t AValue) {
  AEdit->setText(QString::number(AValue));
}

void TQXGUIxFormsOptionFrame::ShowText(QLineEdit* AEdit, const String& AValue) { AEdit->setText(QXToQString(AValue)); }

void TQXGUIxFormsOptionFrame::Change() {
  if (!FModifiedLocked && OnModified) OnModified(this);
}

}  // namespace Quonix
