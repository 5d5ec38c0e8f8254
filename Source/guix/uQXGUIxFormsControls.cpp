/*
 * Fills and reads the dialogs' controls and keeps other windows out of use while a form acts as
 * modal. The panel tree and the list box convert between widget contents and the library's
 * strings, and the editor routine picks a control by type code. QXGUIxBeginModal and
 * QXGUIxEndModal work as a pair: the record the first returns belongs to the caller until the
 * second frees it.
 */
#include "uQXGUIxFormsControls.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>

#include "QXApplication.h"
#include "QXFileEdit.h"
#include "uQXStanUtil.h"

namespace Quonix {

// =============================================================================================
// Panel tree

// The settings store trims its values, and a leading blank is a closed section: the state is
// written in double quotes, which reading takes off again (a value without them reads as it is).
void TQXGUIxFormsPanelTree::LoadState(const String& ASection, TCustomIniFile& AIni) {
  String state = AIni.ReadString(ASection, QXFromQString(objectName()), String());
  // Four characters, a quote, a blank, an x and a quote, give the blank and the x. The size test
  // keeps a lone quote from counting as both ends of a pair.
  if (state.size() >= 2 && state.front() == u'"' && state.back() == u'"') state = state.substr(1, state.size() - 2);
  SetState(QXToQString(state));
}

void TQXGUIxFormsPanelTree::SaveState(const String& ASection, TCustomIniFile& AIni) {
  AIni.WriteString(ASection, QXFromQString(objectName()), u"\"" + QXFromQString(GetState()) + u"\"");
}

// =============================================================================================
// Double list box

void TQXGUIxFormsDblListBox::GetItems(QListWidget* AList, TStrings* AItems) {
  AItems->BeginUpdate();
  AItems->Clear();
  for (int i = 0; i < AList->count(); ++i) {
    QListWidgetItem* item = AList->item(i);
    AItems->AddObject(QXFromQString(item->text()), reinterpret_cast<TObject*>(item->data(Qt::UserRole).value<quintptr>()));
  }
  AItems->EndUpdate();
}

void TQXGUIxFormsDblListBox::SetItems(QListWidget* AList, TStrings* AItems) {
  AList->clear();
  for (int i = 0; i < AItems->GetCount(); ++i) {
    auto* item = new QListWidgetItem(QXToQString(AItems->Get(i)));
    // Only the object's address is kept, as a number: the item does not own the object, which must
    // outlive its use through the list.
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(AItems->GetObject(i))));
    AList->addItem(item);
  }
  SetButtons();
}

// =============================================================================================
// Parameter editors

int QXGUIxSetupEditor(const String& AType, QLineEdit* AEdit, QComboBox* ACombo, QXFileEdit* AFileEdit) {
  auto choices = [&](std::initializer_list<const char*> AItems, const char* AText) {
    ACombo->clear();
    ACombo->setEditable(true);
    for (const char* item : AItems) ACombo->addItem(QString::fromLatin1(item));
    ACombo->setCurrentText(QString::fromLatin1(AText));
    return 1;
  };
  if (AType == u"@L") return choices({"True", "False"}, "False");
  if (AType == u"@Y") return choices({"Yes", "No"}, "No");
  if (AType == u"@I") {
    AEdit->setText(QStringLiteral("0"));
    return 0;
  }
  if (AType.empty() || AType == u"@S") {
    AEdit->clear();
    return 0;
  }
  if (AType.starts_with(u"@F")) {
    AFileEdit->clear();
    TQXFileRequest& request = AFileEdit->GetRequest();
    // "@F:SQL|*.sql" becomes "SQL|*.sql|All Files|*.*"; the first three characters are the code.
    request.FFilter = (AType.size() > 3 ? AType.substr(3) : String()) + u"|All Files|*.*";
    request.FFilterIndex = 1;  // the first filter
    return 2;
  }
  ACombo->clear();
  ACombo->setEditable(true);
  // The position counts from 1 and QXExtractFieldName moves it past each name, which ends the
  // loop.
  int pos = 1;
  while (pos <= static_cast<int>(AType.size())) ACombo->addItem(QXToQString(QXExtractFieldName(AType, pos)));
  ACombo->setCurrentText(QString());
  return 1;
}

// =============================================================================================
// Modal routines

void QXGUIxCancel() {
  QDrag::cancel();
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

TQXGUIxModalData* QXGUIxBeginModal(QWidget* AForm, bool AKeepActive) {
  auto data = std::make_unique<TQXGUIxModalData>();
  if (AKeepActive) data->FActiveWindow = QApplication::activeWindow();
  try {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Windows already disabled are left off the list, so ending this state does not enable them.
      // That lets modal states nest: the inner one does not touch what the outer one disabled.
      if (window == AForm || !window->isVisible() || !window->isEnabled()) continue;
      window->setEnabled(false);
      data->FWindowList.emplace_back(window);
    }
  } catch (...) {
    for (const QPointer<QWidget>& window : data->FWindowList)
      if (window) window->setEnabled(true);
    throw;
  }
  return data.release();
}

void QXGUIxEndModal(TQXGUIxModalData*& AData) {
  // The caller's reference is cleared first, so a second call finds nil and does nothing.
  std::unique_ptr<TQXGUIxModalData> data(std::exchange(AData, nullptr));
  if (!data) return;
  for (const QPointer<QWidget>& window : data->FWindowList)
    if (window) window->setEnabled(true);
  // Activation comes last, once the remembered window is enabled again and can take input.
  if (data->FActiveWindow) QApplication::setActiveWindow(data->FActiveWindow);
}

}  // namespace Quonix
