/*
 * Asks for login parameters or for a new password in a modal Quick form and writes the answer into
 * the connection definition. For a login the parameters become rows in FParams, BuildRows hands
 * them to the view, which makes one editor for each, and after OK WriteRows reads the editors back
 * by the same row index. The profile list fills those editors from the login history, and a
 * successful run is saved there. WipeInput ends both kinds of run and has to come after the values
 * are read, because it empties FParams and removes the rows. The factory at the end makes the
 * dialog objects.
 */
#include "uQXGUIxFMXfLogin.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QVariantMap>

#include "uQXStanDef.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Sizes of the form's parts; ExecuteLogin and ExecuteChngPwd add them up to the client size.
constexpr int CRowHeight = 26;
constexpr int CFormWidth = 260;
constexpr int CChngPwdWidth = 250;
constexpr int CHistoryHeight = 30;
constexpr int CChngPwdHeight = 60;

// The row's editor kind in the view, from the driver's type.
const char* KindOf(const String& AType) {
  // The kind decides which property holds the value: "checked" for a switch, "text" for an edit or
  // a file, "currentIndex" and "currentText" for a combo. A type without one of these marks is
  // itself the list of choices.
  if (AType == u"@L" || AType == u"@Y") return "switch";
  if (AType == u"@S" || AType == u"@I") return "edit";
  if (AType.starts_with(u"@F")) return "file";
  return "combo";
}

// The loop ends because QXExtractFieldName moves pos past the name it returns; positions count
// from 1, hence the <= against the size.
QStringList ChoicesOf(const String& AType) {
  QStringList items;
  int pos = 1;
  while (pos <= static_cast<int>(AType.size())) items << QXToQString(Trim(QXExtractFieldName(AType, pos)));
  return items;
}

// The result can be nil when no wait cursor is registered, so RunLogin tests it before each use.
IPtr<IQXGUIxWaitCursor> WaitCursor() {
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, false, u"FMX");
  return cursor;
}

}  // namespace

// =============================================================================================
// TfrmQXGUIxFMXLogin

TfrmQXGUIxFMXLogin::TfrmQXGUIxFMXLogin() : TfrmQXGUIxFMXOptsBase(u"frmQXGUIxFMXLogin", QStringLiteral("FMXLogin.qml")) {
  SetCaption(S_QX_LoginDialogDefCaption);
  FCentered = true;
  QXQuickConnect(Control("imgEnabled"), SIGNAL(clicked()), [this] { imgEnabledClick(); });
  QXQuickConnect(Control("cbxProfiles"), SIGNAL(activated(int)), [this] { cbxProfilesClick(); });
  QXQuickConnect(Control("edtNewPassword"), SIGNAL(textChanged()), [this] { edtNewPasswordChange(); });
  QXQuickConnect(Control("edtNewPassword2"), SIGNAL(textChanged()), [this] { edtNewPasswordChange(); });
  // Runs on the first activation of each showing, so FFocus has to be chosen before ShowModal.
  OnShow = [this] {
    if (FFocus) QMetaObject::invokeMethod(FFocus, "forceActiveFocus");
  };
  // The strips around the rows: the title, the buttons and the history.
  FAddToOptionsHeight = Get("pnlTop", "height").toInt() + Get("pnlButtons", "height").toInt() + CHistoryHeight;
}

TfrmQXGUIxFMXLogin::~TfrmQXGUIxFMXLogin() { WipeInput(); }

// Editors are found by name: the row of a parameter Server has the editor edtServer. ARow must be
// a valid index into FParams; the result is nil when the view has no such item.
QObject* TfrmQXGUIxFMXLogin::Editor(size_t ARow) const {
  return QXQuickFind(rootObject(), QXToQString(u"edt" + FParams[ARow].FParam));
}

void TfrmQXGUIxFMXLogin::BuildRows() {
  QVariantList rows;
  for (const TQXLoginItem& item : FParams) {
    QVariantMap row;
    row[QStringLiteral("param")] = QXToQString(item.FParam);
    row[QStringLiteral("caption")] = QXToQString(item.FCaption);
    row[QStringLiteral("kind")] = QLatin1String(KindOf(item.FType));
    row[QStringLiteral("items")] = ChoicesOf(item.FType);
    // Every parameter that holds a secret is masked, not only the one named Password.
    row[QStringLiteral("masked")] = QXIsSecretKey(item.FParam);
    rows << row;
  }
  // Setting the model makes the view create the editors, so values and file buttons can only be
  // set up after it.
  Set("frmRoot", "rows", rows);
  for (size_t i = 0; i < FParams.size(); ++i) {
    SetEditorValue(i, FParams[i].FValue);
    if (FParams[i].FType.starts_with(u"@F"))
      QXQuickConnect(QXQuickFind(rootObject(), QXToQString(u"btn" + FParams[i].FParam)), SIGNAL(clicked()),
                     [this, i] { FileEditClick(i); });
  }
}

void TfrmQXGUIxFMXLogin::SetEditorValue(size_t ARow, const String& AValue) {
  QObject* editor = Editor(ARow);
  if (!editor) return;
  const String& type = FParams[ARow].FType;
  const char* kind = KindOf(type);
  // The string_view makes this a comparison of the characters; two const char* would compare
  // addresses.
  if (kind == std::string_view("switch")) {
    editor->setProperty("checked", QXGUIxLoginChecked(AValue));
  } else if (kind == std::string_view("combo")) {
    // The value chosen when it is among the items; a value not among them is added.
    QStringList items = editor->property("model").toStringList();
    // With the items A and B, the value C is appended and gets index 2, while an empty value
    // leaves index -1, nothing chosen.
    int index = items.indexOf(QXToQString(AValue));
    if (index < 0 && !AValue.empty()) {
      items << QXToQString(AValue);
      editor->setProperty("model", items);
      index = static_cast<int>(items.size()) - 1;
    }
    editor->setProperty("currentIndex", index);
  } else {
    editor->setProperty("text", QXToQString(AValue));
  }
}

bool TfrmQXGUIxFMXLogin::EditorEmpty(size_t ARow) const {
  QObject* editor = Editor(ARow);
  const char* kind = KindOf(FParams[ARow].FType);
  // A switch has a value in either position, and a missing editor cannot take the focus, so
  // neither counts as empty.
  if (!editor || kind == std::string_view("switch")) return false;
  if (kind == std::string_view("combo")) return editor->property("currentIndex").toInt() < 0;
  return editor->property("text").toString().isEmpty();
}

void TfrmQXGUIxFMXLogin::FillProfiles() {
  const String current = TQXGUIxLoginHistory::ProfileName(FConnectionDef.Get());
  QStringList names;
  // Stays -1, no profile chosen, when the definition's own profile is not in the history.
  int selected = -1;
  for (const String& name : History().Profiles(FConnectionDef->GetDriverID())) {
    if (name == current) selected = static_cast<int>(names.size());
    names << QXToQString(name);
  }
  Set("cbxProfiles", "model", names);
  Set("cbxProfiles", "currentIndex", selected);
}

bool TfrmQXGUIxFMXLogin::ExecuteLogin() {
  if (!FConnectionDef) return false;
  Set("pnlChngPwd", "visible", false);
  Set("pnlLogin", "visible", true);
  SetPrompt(S_QX_LoginCredentials);
  // Clears the rows of an earlier run while FParams still names their editors.
  WipeInput();
  FParams = QXGUIxLoginRows(FConnectionDef.Get(), FVisibleItems);
  if (FParams.empty()) return true;
  BuildRows();
  FFocus = nullptr;
  // The focus goes to the first row still to be filled in, or to OK when every row has a value.
  for (size_t i = 0; i < FParams.size() && !FFocus; ++i)
    if (EditorEmpty(i)) FFocus = Editor(i);
  if (!FFocus) FFocus = Control("btnOk");
  // FAddToOptionsHeight already includes the history strip. Three rows take 3 * 26 = 78 on top of
  // it, and 30 come off again when the history is disabled.
  int height = CRowHeight * static_cast<int>(FParams.size()) + FAddToOptionsHeight;
  Set("pnlHistory", "visible", FHistoryEnabled);
  if (FHistoryEnabled)
    FillProfiles();
  else
    height -= CHistoryHeight;
  SetClientSize(CFormWidth, height);
  const bool ok = RunLogin();
  if (ok) {
    // The definition takes the entries first, so that the history is handed a definition that
    // already holds them.
    WriteRows();
    if (FHistoryEnabled) History().Save(FConnectionDef.Get(), FParams);
  }
  WipeInput();
  QCoreApplication::processEvents();
  return ok;
}

bool TfrmQXGUIxFMXLogin::RunLogin() {
  IPtr<IQXGUIxWaitCursor> cursor = WaitCursor();
  if (cursor) cursor->PopWait();
  bool ok = false;
  try {
    ok = ShowModal() == mrOk;
  } catch (...) {
    // The cursor calls have to stay paired on this way out too.
    if (cursor) cursor->PushWait();
    throw;
  }
  if (cursor) cursor->PushWait();
  return ok;
}

void TfrmQXGUIxFMXLogin::WriteRows() {
  for (size_t i = 0; i < FParams.size(); ++i) {
    const TQXLoginItem& item = FParams[i];
    QObject* editor = Editor(i);
    if (!editor) continue;
    const char* kind = KindOf(item.FType);
    if (kind == std::string_view("switch")) {
      const bool on = editor->property("checked").toBool();
      // The two switch types differ only in how the definition stores them: @Y as yes or no, @L as
      // a boolean.
      if (item.FType == u"@Y")
        FConnectionDef->SetAsYesNo(item.FParam, on);
      else
        FConnectionDef->SetAsBoolean(item.FParam, on);
      continue;
    }
    // A drop-down list without a choice leaves the parameter as it was.
    if (kind == std::string_view("combo") && editor->property("currentIndex").toInt() < 0) continue;
    String value = QXFromQString(editor->property(kind == std::string_view("combo") ? "currentText" : "text").toString());
    FConnectionDef->SetAsString(item.FParam, value);
    QXGUIxWipe(value);
  }
}

bool TfrmQXGUIxFMXLogin::ExecuteChngPwd() {
  Set("pnlLogin", "visible", false);
  Set("pnlChngPwd", "visible", true);
  SetPrompt(S_QX_LoginNewPassword);
  // The history strip is taken off and the password part put in its place, a net 30 more than
  // FAddToOptionsHeight.
  SetClientSize(CChngPwdWidth, FAddToOptionsHeight - CHistoryHeight + CChngPwdHeight);
  WipeInput();
  // Must follow WipeInput: clearing the edits can run edtNewPasswordChange, which finds two equal
  // empty texts and enables OK.
  Set("btnOk", "enabled", false);
  FFocus = Control("edtNewPassword");
  bool ok = ShowModal() == mrOk;
  const QString entered = Get("edtNewPassword", "text").toString();
  // OK counts only while both entries agree, however the form was closed.
  ok = ok && entered == Get("edtNewPassword2", "text").toString();
  if (ok) {
    String value = QXFromQString(entered);
    FConnectionDef->SetNewPassword(value);
    QXGUIxWipe(value);
  }
  WipeInput();
  return ok;
}

// Goes through the editors first, since Editor needs the names in FParams, then empties FParams
// and the view's rows. Calling it again with no rows is harmless.
void TfrmQXGUIxFMXLogin::WipeInput() {
  for (size_t i = 0; i < FParams.size(); ++i)
    if (QObject* editor = Editor(i); editor && editor->property("text").isValid() &&
                                      KindOf(FParams[i].FType) != std::string_view("combo"))
      editor->setProperty("text", QString());
  for (TQXLoginItem& item : FParams) QXGUIxWipe(item.FValue);
  FParams.clear();
  Set("frmRoot", "rows", QVariantList());
  Set("edtNewPassword", "text", QString());
  Set("edtNewPassword2", "text", QString());
}

void TfrmQXGUIxFMXLogin::cbxProfilesClick() {
  const int index = Get("cbxProfiles", "currentIndex").toInt();
  if (index < 0) return;
  const QStringList names = Get("cbxProfiles", "model").toStringList();
  // The values come back in the order of FParams, so the index ties each one to its row.
  std::vector<String> values = History().Load(QXFromQString(names.value(index)), FParams);
  for (size_t i = 0; i < FParams.size() && i < values.size(); ++i) {
    if (KindOf(FParams[i].FType) == std::string_view("combo")) {
      // A stored value not among the items chooses none.
      QObject* editor = Editor(i);
      // Unlike SetEditorValue this leaves the list of items alone; indexOf gives -1 for an unknown
      // value.
      if (editor) editor->setProperty("currentIndex", editor->property("model").toStringList().indexOf(QXToQString(values[i])));
    } else {
      SetEditorValue(i, values[i]);
    }
    QXGUIxWipe(values[i]);
  }
}

void TfrmQXGUIxFMXLogin::imgEnabledClick() {
  // Only a chosen profile is deleted.
  const int index = Get("cbxProfiles", "currentIndex").toInt();
  if (index < 0) return;
  QStringList names = Get("cbxProfiles", "model").toStringList();
  History().Delete(QXFromQString(names.value(index)));
  // The history and the list in the view are kept in step; the editors keep what the deleted
  // profile had filled in.
  names.removeAt(index);
  Set("cbxProfiles", "model", names);
  Set("cbxProfiles", "currentIndex", -1);
}

void TfrmQXGUIxFMXLogin::edtNewPasswordChange() {
  Set("btnOk", "enabled", Get("edtNewPassword", "text").toString() == Get("edtNewPassword2", "text").toString());
}

void TfrmQXGUIxFMXLogin::FileEditClick(size_t ARow) {
  QObject* editor = Editor(ARow);
  if (!editor) return;
  const String& type = FParams[ARow].FType;
  TQXFileRequest request;
  // What follows the first three characters of the type is the filter: "@F:Text|*.txt" gives
  // "Text|*.txt|All Files|*.*".
  request.FFilter = (type.size() > 3 ? type.substr(3) : String()) + u"|All Files|*.*";
  request.FFilterIndex = 1;  // the first filter (the prompts count from 1)
  request.FFileName = QXFromQString(editor->property("text").toString());
  // The edit keeps its text when the prompt is not confirmed.
  if (QXPrompts()->OpenFile(request)) editor->setProperty("text", QXToQString(request.FFileName));
}

// =============================================================================================
// TQXGUIxFMXLoginDialogImpl

// A new form for each question, deleted as soon as it is answered.
bool TQXGUIxFMXLoginDialogImpl::InternalExecuteLogin() { return NewLoginForm<TfrmQXGUIxFMXLogin>()->ExecuteLogin(); }

bool TQXGUIxFMXLoginDialogImpl::InternalExecuteChngPwd() {
  return NewLoginForm<TfrmQXGUIxFMXLogin>()->ExecuteChngPwd();
}

namespace {

TQXFactory* GLoginFactory = nullptr;

}  // namespace

void QXGUIxFMXLoginInitialize() {
  // Each request gets a dialog object of its own, unlike the error dialog, which is a singleton.
  GLoginFactory = new TQXMultyInstanceFactory(TQXGUIxFMXLoginDialogImpl::StaticClass(), IQXGUIxLoginDialog::IID,
                                              u"FMX", u"uQXGUIxFMXfLogin");
}

void QXGUIxFMXLoginFinalize() { QXReleaseFactory(GLoginFactory); }

}  // namespace Quonix
