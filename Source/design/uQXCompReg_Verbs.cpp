// The component editors' verbs and the fields editor's designer.
#include <functional>
#include <memory>

#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompReg.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsfConnEdit.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXGUIxFormsfQBldr.h"
#include "uQXGUIxFormsfQEdit.h"
#include "uQXGUIxFormsfUSEdit.h"

namespace Quonix {

namespace {

// The index among an editor's own verbs, which follow ABaseCount verbs of its base; -1 for a
// verb of the base.
int OwnVerb(int ABaseCount, int AIndex) { return AIndex < ABaseCount ? -1 : AIndex - ABaseCount; }

// The caption of own verb AOwn, empty past the list.
String VerbOf(std::initializer_list<const char16_t*> AVerbs, int AOwn) {
  // AVerbs.size() is unsigned, so it is cast before the comparison with the signed AOwn. The lower
  // bound matters as much as the upper, since the -1 that OwnVerb gives for a base verb would
  // index before the list. With two captions, 0 and 1 give text, while -1 and 2 give an empty
  // string.
  return AOwn >= 0 && AOwn < static_cast<int>(AVerbs.size()) ? String(AVerbs.begin()[AOwn]) : String();
}

// A dialog verb: the form is told it changed only when the dialog was closed with OK.
void ModifiedOnOk(TComponentEditor* AEditor, bool AOk) {
  // GetDesigner may return null, in which case there is no form to tell.
  if (AOk && AEditor->GetDesigner()) AEditor->GetDesigner()->Modified();
}

// Runs AExecute and then sets Prepared back to what it was before (with AOnlyUnprepare only an
// object that was unprepared is unprepared again), also when AExecute fails: that failure passes
// on, one of setting Prepared back is dropped then.
template <class T>
void ExecuteKeepingPrepared(T* AObject, bool AOnlyUnprepare, const std::function<void()>& AExecute) {
  // The state has to be read before AExecute runs, because executing can itself prepare the
  // object.
  const bool prepared = AObject->GetPrepared();
  auto restore = [&] {
    // Nothing is set when the state did not change. If the object was unprepared and is now
    // prepared, both modes unprepare it. If it was prepared and is now unprepared, only
    // AOnlyUnprepare == false prepares it again.
    if (AObject->GetPrepared() != prepared && (!AOnlyUnprepare || !prepared)) AObject->SetPrepared(prepared);
  };
  try {
    AExecute();
  } catch (...) {
    // The inner handler swallows a failure of restore so that it cannot replace the exception
    // being handled.
    try {
      restore();
    } catch (...) {
    }
    // Once the inner handler has ended, the exception in flight is again the one from AExecute, so
    // a bare throw passes that one on with its type intact.
    throw;
  }
  // On the success path restore runs outside the try block, so a failure to set Prepared back does
  // reach the caller here.
  restore();
}

// In each of these lists a caption's position is the own index that the editor's ExecuteVerb
// tests, and the list's length is what its GetVerbCount adds to the base count. Adding or moving a
// verb means changing all three together.
const auto kConnectionVerbs = {S_QX_RegConnectionEditor};
const auto kUpdateSQLVerbs = {S_QX_RegUpdSQLEditor};
const auto kCommandVerbs = {S_QX_RegQEditor, S_QX_RegExecute};
const auto kRdbmsVerbs = {S_QX_RegExecute, S_QX_RegRdbmsNextRS};
const auto kDataMoveVerbs = {S_QX_RegExecute, S_QX_RegGuessTxt, S_QX_RegAddMappins};
const auto kScriptVerbs = {S_QX_RegExecute, S_QX_RegValidate};
const auto kQBldrVerbs = {S_QX_RegExecute};

// The command's query editor: a query of its own takes the command's binding, text, parameters,
// macros and options; on OK the command takes them back. The query goes on every path.
bool EditCommandInQueryEditor(TQXCustomCommand* ACommand) {
  auto query = std::make_unique<TQXQuery>(nullptr);
  query->SetName(ACommand->GetName());
  query->SetConnectionName(ACommand->GetConnectionName());
  // The connection object is handed over only when the command has one; otherwise the query is
  // bound by the connection name alone.
  if (ACommand->GetConnection()) query->SetConnection(ACommand->GetConnection());
  query->SetSQL(ACommand->GetCommandText());
  query->GetParams()->Assign(ACommand->GetParams());
  query->SetMacros(ACommand->GetMacros());
  // A dataset's fetch defaults differ from a command's: only the command's own values count.
  query->GetFetchOptions()->RestoreDefaults();
  query->GetFetchOptions()->Assign(ACommand->GetFetchOptions());
  query->GetResourceOptions()->Assign(ACommand->GetResourceOptions());
  query->GetUpdateOptions()->Assign(ACommand->GetUpdateOptions());
  query->GetFormatOptions()->Assign(ACommand->GetFormatOptions());
  // Until this dialog returns true only the query has been changed, so a cancelled edit leaves the
  // command as it was.
  if (!TfrmQXGUIxFormsQEdit::Execute(query.get(), ACommand->GetName())) return false;
  // Only the text, parameters, macros and four option groups go back. The command's name and
  // connection binding are not written, whatever the query holds by then.
  ACommand->SetCommandText(query->GetSQL());
  ACommand->SetParams(query->GetParams());
  ACommand->SetMacros(query->GetMacros());
  ACommand->GetFetchOptions()->Assign(query->GetFetchOptions());
  ACommand->GetResourceOptions()->Assign(query->GetResourceOptions());
  ACommand->GetUpdateOptions()->Assign(query->GetUpdateOptions());
  ACommand->GetFormatOptions()->Assign(query->GetFormatOptions());
  return true;
}

}  // namespace

// ---- TQXConnectionEditor

int TQXConnectionEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 1; }

String TQXConnectionEditor::GetVerb(int AIndex) {
  // With two base verbs, index 1 gives -1 and goes to the base, index 2 gives own verb 0, and
  // index 3 gives 1, which is past this one-entry list and yields an empty caption.
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kConnectionVerbs, own);
}

void TQXConnectionEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  // The cast is unchecked, so this editor must be registered only for components derived from
  // TQXCustomConnection.
  auto* connection = static_cast<TQXCustomConnection*>(GetComponent());
  if (own == 0) ModifiedOnOk(this, TfrmQXGUIxFormsConnEdit::Execute(connection, connection->GetName()));
}

// ---- TQXUpdateSQLEditor

int TQXUpdateSQLEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 1; }

String TQXUpdateSQLEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kUpdateSQLVerbs, own);
}

void TQXUpdateSQLEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  auto* updateSQL = static_cast<TQXUpdateSQL*>(GetComponent());
  if (own == 0) ModifiedOnOk(this, TfrmQXGUIxFormsUSEdit::Execute(updateSQL, updateSQL->GetName()));
}

// ---- TQXCommandEditor

int TQXCommandEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 2; }

String TQXCommandEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kCommandVerbs, own);
}

void TQXCommandEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  auto* command = static_cast<TQXCustomCommand*>(GetComponent());
  // The editor works on a temporary query, and the form is marked modified only after the command
  // has taken the values back.
  if (own == 0)
    ModifiedOnOk(this, EditCommandInQueryEditor(command));
  else if (own == 1)
    ExecuteKeepingPrepared(command, false, [&] { command->Execute(0, 0, false); });
}

// ---- TQXDataSetEditor

TClass TQXDataSetEditor::GetDSDesignerClass() { return TQXDSDesigner::StaticClass(); }

// ---- TQXRdbmsDataSetEditor

int TQXRdbmsDataSetEditor::GetVerbCount() { return TQXDataSetEditor::GetVerbCount() + 2; }

String TQXRdbmsDataSetEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TQXDataSetEditor::GetVerbCount(), AIndex);
  return own < 0 ? TQXDataSetEditor::GetVerb(AIndex) : VerbOf(kRdbmsVerbs, own);
}

void TQXRdbmsDataSetEditor::ExecuteVerb(int AIndex) {
  // The base count must come from TQXDataSetEditor, the same class GetVerb uses, or captions and
  // actions would drift apart.
  const int own = OwnVerb(TQXDataSetEditor::GetVerbCount(), AIndex);
  if (own < 0) return TQXDataSetEditor::ExecuteVerb(AIndex);
  auto* dataSet = static_cast<TQXRdbmsDataSet*>(GetComponent());
  // Passing true means a dataset that was unprepared is unprepared again after executing, but one
  // that was prepared is not prepared anew if executing left it unprepared.
  if (own == 0)
    ExecuteKeepingPrepared(dataSet, true, [&] { dataSet->Execute(0, 0); });
  else if (own == 1)
    dataSet->NextRecordSet();
}

// ---- TQXQueryEditor

int TQXQueryEditor::GetVerbCount() { return TQXRdbmsDataSetEditor::GetVerbCount() + 1; }

String TQXQueryEditor::GetVerb(int AIndex) {
  // Unlike the other editors, this one puts its own verb first and shifts the inherited ones up by
  // one. With three verbs in TQXDataSetEditor, 0 is the query editor, 1 to 3 are those three, 4
  // executes and 5 moves to the next record set.
  return AIndex == 0 ? String(S_QX_RegQEditor) : TQXRdbmsDataSetEditor::GetVerb(AIndex - 1);
}

void TQXQueryEditor::ExecuteVerb(int AIndex) {
  if (AIndex > 0) return TQXRdbmsDataSetEditor::ExecuteVerb(AIndex - 1);
  auto* query = static_cast<TQXCustomQuery*>(GetComponent());
  ModifiedOnOk(this, TfrmQXGUIxFormsQEdit::Execute(query, query->GetName()));
}

// Index 1 becomes index 0 of the inherited verbs, which is the first verb of TQXDataSetEditor as
// long as that class has one; index 0 is the query editor.
void TQXQueryEditor::Edit() { ExecuteVerb(GQXDCFieldsEditor ? 1 : 0); }

// ---- TQXDataMoveEditor

int TQXDataMoveEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 3; }

String TQXDataMoveEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kDataMoveVerbs, own);
}

void TQXDataMoveEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  auto* move = static_cast<TQXDataMove*>(GetComponent());
  // The branches follow the order of kDataMoveVerbs. Nothing is caught here, so an error from the
  // component goes on to the caller of ExecuteVerb.
  if (own == 0)
    move->Execute();
  else if (own == 1)
    move->GuessTextFormat();
  else if (own == 2)
    move->GetMappings()->AddAll();
}

// ---- TQXScriptEditor

int TQXScriptEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 2; }

String TQXScriptEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kScriptVerbs, own);
}

void TQXScriptEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  auto* script = static_cast<TQXScript*>(GetComponent());
  if (own == 0)
    script->ExecuteAll();
  else if (own == 1)
    script->ValidateAll();
}

// ---- TQXGUIxFormsQBldrDialogEditor

int TQXGUIxFormsQBldrDialogEditor::GetVerbCount() { return TComponentEditor::GetVerbCount() + 1; }

String TQXGUIxFormsQBldrDialogEditor::GetVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  return own < 0 ? TComponentEditor::GetVerb(AIndex) : VerbOf(kQBldrVerbs, own);
}

void TQXGUIxFormsQBldrDialogEditor::ExecuteVerb(int AIndex) {
  const int own = OwnVerb(TComponentEditor::GetVerbCount(), AIndex);
  if (own < 0) return TComponentEditor::ExecuteVerb(AIndex);
  // The dialog component's own Execute result serves as the OK flag, so the form is marked
  // modified only when it returns true.
  if (own == 0) ModifiedOnOk(this, static_cast<TQXGUIxFormsQBldrDialog*>(GetComponent())->Execute());
}

// ---- TQXDSDesigner

TField* TQXDSDesigner::DoCreateField(const String& AFieldName, TComponent* AOwner) {
  // The base creates the field first because the column lookup below takes the field object, not
  // its name.
  TField* field = TDSDesigner::DoCreateField(AFieldName, AOwner);
  if (auto* dataSet = dynamic_cast<TQXDataSet*>(GetDataSet()))
    if (TQXDatSColumn* column = dataSet->GetFieldColumn(field)) dataSet->SetFieldAttributes(field, column);
  // The field is returned in every case; when the dataset is no TQXDataSet or has no column for
  // it, it keeps the attributes the base gave it.
  return field;
}

}  // namespace Quonix
