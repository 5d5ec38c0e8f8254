/*
 * Shows a database engine exception in a modal Quick form and lets the user step through its
 * native errors. Execute keeps the exception in FError for the length of the modal run; activating
 * the window then copies it into the view, and the arrows move CurItem and refill the item fields.
 * Copy reads its text back from the view, not from the exception. The form is made once and kept
 * in GForm, which is cleared whenever the form is destroyed, so that the next request makes a new
 * one.
 */
#include "uQXGUIxFMXfError.h"

#include <QQuickItem>
#include <QVariantMap>

#include "QXGuiApplication.h"
#include "QXPlatformServices.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

// =============================================================================================
// TfrmQXGUIxFMXError

TfrmQXGUIxFMXError::TfrmQXGUIxFMXError() : TfrmQXGUIxFMXOptsBase(u"frmQXGUIxFMXError", QStringLiteral("FMXError.qml")) {
  SetCaption(S_QX_ErrorDialogDefCaption);
  SetPrompt(CQXGUIxErrorPrompt);
  SetTopMost(true);
  FCentered = true;
  FDetails = u"Details";
  QXQuickConnect(Control("btnPrior"), SIGNAL(clicked()), [this] { BackClick(); });
  QXQuickConnect(Control("btnNext"), SIGNAL(clicked()), [this] { NextClick(); });
  QXQuickConnect(Control("btnCopy"), SIGNAL(clicked()), [this] { btnCopyClick(); });
  QXQuickConnect(rootObject(), SIGNAL(copyPressed()), [this] { btnCopyClick(); });
  // Laid out open, then the details part is closed.
  FDetailsHeight = height();
  // DetailsBtnClick toggles, so the part has to be visible here for the call to close it and take
  // its height off the form.
  Set("pnlAdvanced", "visible", true);
  DetailsBtnClick();
  Set("btnOk", "focus", true);
}

// The exception is borrowed: it must outlive the call, which returns only when the user has closed
// the form.
void TfrmQXGUIxFMXError::Execute(EQXDBEngineException* AException) {
  // The sender is nil: the form is no library object.
  if (FOnShow) FOnShow(nullptr, AException);
  FError = AException;
  // A QPointer, because the window that had the focus may be destroyed while the modal loop runs.
  QPointer<QWindow> previous = QGuiApplication::focusWindow();
  if (QXGuiApplication* app = QXGuiApplication::Instance())
    if (QWindow* main = app->MainForm()) {
      main->raise();
      main->requestActivate();
    }
  try {
    ShowModal();
  } catch (...) {
    // Without this a later activation of the form would read an exception that may be gone.
    FError = nullptr;
    throw;
  }
  if (previous && previous != this) {
    previous->raise();
    previous->requestActivate();
  }
  FError = nullptr;
  if (FOnHide) FOnHide(nullptr, AException);
}

void TfrmQXGUIxFMXError::FormActivate() {
  TfrmQXGUIxFMXOptsBase::FormActivate();
  // The form can be activated outside Execute, when there is no exception to read.
  if (!FError) return;
  Set("memMsg", "text", QXToQString(QXFixCRLF(FError->GetMessage())));
  Set("edtClassName", "text", QXToQString(FError->ClassName()));
  Set("edtQXCode", "text", QXToQString(IntToStr(FError->GetQXCode())));
  Set("edtQXObjName", "text", QXToQString(FError->GetQXObjName()));
  // Coming back to the window from another one therefore starts again at the first error.
  CurItem = 0;
  ShowError();
  ShowCommand();
}

void TfrmQXGUIxFMXError::ShowError() {
  const int count = FError ? FError->GetErrorCount() : 0;
  // With three errors and CurItem 0, Back is disabled and Next enabled (0 < 2); at CurItem 2 it is
  // the other way round.
  Set("btnPrior", "enabled", CurItem > 0);
  Set("btnNext", "enabled", CurItem < count - 1);
  // Without errors count - 1 is -1; the outer max brings the index back to 0.
  CurItem = std::max(0, std::min(CurItem, count - 1));
  const TQXGUIxErrorView item = FError ? TQXGUIxErrorView::Item(*FError, CurItem) : TQXGUIxErrorView();
  Set("edtErrorCode", "text", QXToQString(item.FCode));
  Set("edtErrorKind", "text", QXToQString(item.FKind));
  Set("edtMessage", "text", QXToQString(item.FMessage));
  Set("edtServerObject", "text", QXToQString(item.FObject));
  Set("edtCommandTextOffset", "text", QXToQString(item.FOffset));
}

void TfrmQXGUIxFMXError::ShowCommand() {
  const String sql = FError ? FError->GetSQL() : String();
  Set("mmCommandText", "text", QXToQString(sql));
  QVariantList rows;
  if (FError)
    for (const auto& [name, value] : TQXGUIxErrorView::Params(*FError)) {
      QVariantMap row;
      // CopyText looks the rows up by the same two keys, "name" and "value"; change them together.
      row[QStringLiteral("name")] = QXToQString(name);
      row[QStringLiteral("value")] = QXToQString(value);
      rows << row;
    }
  Set("frmRoot", "params", rows);
  // A command text of blanks alone counts as none, but parameters are enough to show the page.
  Set("frmRoot", "queryVisible", !Trim(sql).empty() || !rows.isEmpty());
}

void TfrmQXGUIxFMXError::BackClick() {
  --CurItem;
  ShowError();
}

void TfrmQXGUIxFMXError::NextClick() {
  ++CurItem;
  ShowError();
}

void TfrmQXGUIxFMXError::DetailsBtnClick() {
  Set("pnlAdvanced", "visible", !Get("pnlAdvanced", "visible").toBool());
  UpdateLayout();
}

// Expects the visibility to be switched already. Closing remembers the full height and opening
// restores it: a form 400 high with a part of 150 closes to 250 and opens to 400 again.
void TfrmQXGUIxFMXError::UpdateLayout() {
  const bool open = Get("pnlAdvanced", "visible").toBool();
  if (open) {
    resize(width(), FDetailsHeight);
  } else {
    FDetailsHeight = height();
    resize(width(), height() - Get("pnlAdvanced", "height").toInt());
  }
  Set("btnCancel", "text", QXToQString(open ? u"<< " + FDetails : FDetails + u" >>"));
}

// Takes the native error on screen only, so the text changes with the arrows; it needs no FError.
String TfrmQXGUIxFMXError::CopyText() const {
  TQXGUIxErrorView shown;
  shown.FMessage = Field("edtMessage");
  shown.FCode = Field("edtErrorCode");
  shown.FKind = Field("edtErrorKind");
  shown.FObject = Field("edtServerObject");
  shown.FOffset = Field("edtCommandTextOffset");
  // One line for every parameter row of the list's model, whatever the list has drawn.
  for (const QVariant& row : Get("frmRoot", "params").toList()) {
    const QVariantMap map = row.toMap();
    shown.FParams.emplace_back(QXFromQString(map.value(QStringLiteral("name")).toString()),
                               QXFromQString(map.value(QStringLiteral("value")).toString()));
  }
  return TQXGUIxErrorView::CopyText(GetCaption(), shown, Field("mmCommandText"), Field("edtClassName"),
                                    Field("edtQXCode"), Field("edtQXObjName"));
}

void TfrmQXGUIxFMXError::btnCopyClick() {
  if (IQXClipboardService* clipboard = QXPlatformServices()->Clipboard()) clipboard->SetClipboard(CopyText());
}

// =============================================================================================
// FMX::TQXGUIxErrorDialogImpl

namespace FMX {

TQXGUIxErrorDialogImpl::~TQXGUIxErrorDialogImpl() {
  delete GForm;
  GForm = nullptr;
}

TQXGUIxErrorForm* TQXGUIxErrorDialogImpl::Form() {
  if (!GForm) {
    GForm = new TfrmQXGUIxFMXError();
    // The form can also be deleted from outside, as ApplicationStarts does; without this GForm
    // would keep pointing at the dead form.
    QObject::connect(GForm, &QObject::destroyed, [] { GForm = nullptr; });
  }
  return GForm;
}

}  // namespace FMX

namespace {

TQXFactory* GErrorDialogFactory = nullptr;

// When the application goes, the form goes with it.
void ApplicationStarts(bool AStarting) {
  // Deleting nil is harmless when no dialog was ever shown; otherwise the destroyed signal clears
  // GForm.
  if (!AStarting) delete FMX::TQXGUIxErrorDialogImpl::GetForm();
}

}  // namespace

// QXGUIxFMXfErrorFinalize undoes both steps, the handler and the factory.
void QXGUIxFMXfErrorInitialize() {
  QXGuiApplication::AddStartupHandler(&ApplicationStarts);
  GErrorDialogFactory = new TQXSingletonFactory(FMX::TQXGUIxErrorDialogImpl::StaticClass(), IQXGUIxErrorDialog::IID,
                                                u"FMX", u"uQXGUIxFMXfError");
}

void QXGUIxFMXfErrorFinalize() {
  QXGuiApplication::RemoveStartupHandler(&ApplicationStarts);
  QXReleaseFactory(GErrorDialogFactory);
}

}  // namespace Quonix
