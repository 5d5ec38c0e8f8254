/*
 * Lets the user edit a query's SQL, parameters, macros and options, run it and look at its rows,
 * structure and messages. Execute drives one session: Start copies the definition into the working
 * query FQuery and the controls, and Finish writes it back on OK. In between, FDefinitionChanged
 * marks edits of the SQL or the options, and UpdateQuery brings them into FQuery before a run, a
 * page change or the query builder. The parameter and macro fields show one selected item and are
 * stored when a field loses focus.
 */
#include "uQXGUIxFormsfQEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "uQXDatSManager.h"
#include "uQXGUIxDataSetModel.h"
#include "uQXGUIxFormsControls.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxFormsfFetchOptions.h"
#include "uQXGUIxFormsfFormatOptions.h"
#include "uQXGUIxFormsfQBldr.h"
#include "uQXGUIxFormsfResourceOptions.h"
#include "uQXGUIxFormsfUSEdit.h"
#include "uQXGUIxFormsfUpdateOptions.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

QComboBox* NewCombo(QWidget* AParent, const char* AName) {
  auto* combo = new QComboBox(AParent);
  combo->setObjectName(QLatin1String(AName));
  combo->setEditable(false);
  return combo;
}

QLineEdit* NewEdit(QWidget* AParent, const char* AName) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  return edit;
}

// Items are added in array order, so an item's index is the ordinal of its enumeration value. The
// Load methods select by that ordinal and Chosen casts the index back, so the combos must not be
// sorted or given extra items.
template <size_t N>
void AddNames(QComboBox* ACombo, const std::array<StringView, N>& ANames, const char16_t* APrefix = u"") {
  for (StringView name : ANames) ACombo->addItem(QXToQString(String(APrefix) + String(name)));
}

// The combo's selection as an enumeration value; false without one.
template <class E>
bool Chosen(QComboBox* ACombo, E& AValue) {
  // Qt reports -1 when nothing is selected. AValue is then left untouched, and as the callers pass
  // uninitialized variables they must test the result before using it.
  if (ACombo->currentIndex() < 0) return false;
  AValue = static_cast<E>(ACombo->currentIndex());
  return true;
}

void ShowNumber(QLineEdit* AEdit, int64_t AValue) { AEdit->setText(QString::number(AValue)); }

// The SELECT of a whole table component's table, its name written by the connection's dialect.
String TableSelect(TQXTable* ATable) {
  // A catalog or schema written in the table name wins; the component's own properties fill in
  // just the parts the name leaves empty. With SchemaName "Sales", a name that decodes without a
  // schema is selected from "Sales", while one that carries its own schema keeps it.
  TQXCustomConnection* conn = ATable->GetConnection(true);
  String catalog, schema, base, object;
  conn->DecodeObjectName(ATable->GetTableName(), catalog, schema, base, object);
  if (catalog.empty()) catalog = ATable->GetCatalogName();
  if (schema.empty()) schema = ATable->GetSchemaName();
  return u"SELECT * FROM " + conn->EncodeObjectName(catalog, schema, base, object);
}

}  // namespace

// Builds the definition pages and buttons in the upper pane and the result pages in the lower one.
// The signals are connected last because adding tabs already changes the current page, and the
// handlers use controls from both panes.
TfrmQXGUIxFormsQEdit::TfrmQXGUIxFormsQEdit()
    : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsQEdit"),
      FQuery(std::make_unique<TQXQuery>()),
      QBldrDialog(std::make_unique<TQXGUIxFormsQBldrDialog>()) {
  setSizeGripEnabled(true);
  GetPrompt()->setText(QStringLiteral("Setup query SQL, parameters, macros and options"));
  SetClientSize(720, 600);
  auto* client = new QVBoxLayout(GetClientArea());
  client->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Vertical, GetClientArea());
  splitter->setObjectName(QStringLiteral("Splitter1"));
  client->addWidget(splitter);

  // The definition: main pages and the buttons.
  auto* top = new QWidget(splitter);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(top);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  topLayout->addWidget(pcMain, 1);

  auto* tsSQL = new QWidget(pcMain);
  tsSQL->setObjectName(QStringLiteral("tsSQL"));
  pcMain->addTab(tsSQL, QStringLiteral("SQL Command"));
  auto* sqlLayout = new QVBoxLayout(tsSQL);
  sqlLayout->setContentsMargins(5, 5, 6, 6);
  mmSQL = new TQXGUIxFormsMemo(tsSQL);
  mmSQL->setObjectName(QStringLiteral("mmSQL"));
  mmSQL->installEventFilter(this);
  sqlLayout->addWidget(mmSQL);

  auto* tsParams = new QWidget(pcMain);
  // eventFilter recognizes the parameter fields by this object name of their parent. With another
  // name, or with the fields moved into a nested widget, leaving a field would no longer store it.
  tsParams->setObjectName(QStringLiteral("tsParams"));
  pcMain->addTab(tsParams, QStringLiteral("Parameters"));
  auto* paramsLayout = new QHBoxLayout(tsParams);
  lbParams = new QListWidget(tsParams);
  lbParams->setObjectName(QStringLiteral("lbParams"));
  paramsLayout->addWidget(lbParams, 1);
  auto* paramFields = new QFormLayout();
  paramsLayout->addLayout(paramFields, 2);
  cbParamType = NewCombo(tsParams, "cbParamType");
  cbDataType = NewCombo(tsParams, "cbDataType");
  edtDataSize = NewEdit(tsParams, "edtDataSize");
  edtValue = NewEdit(tsParams, "edtValue");
  cbArrayType = NewCombo(tsParams, "cbArrayType");
  edtArraySize = NewEdit(tsParams, "edtArraySize");
  edtPosition = NewEdit(tsParams, "edtPosition");
  paramFields->addRow(QStringLiteral("&Param type:"), cbParamType);
  paramFields->addRow(QStringLiteral("&Data type:"), cbDataType);
  paramFields->addRow(QStringLiteral("Data &size:"), edtDataSize);
  paramFields->addRow(QStringLiteral("&Value:"), edtValue);
  paramFields->addRow(QStringLiteral("&Array type:"), cbArrayType);
  paramFields->addRow(QStringLiteral("Array si&ze:"), edtArraySize);
  paramFields->addRow(QStringLiteral("P&osition:"), edtPosition);
  AddNames(cbParamType, C_ParamTypeNames);
  // The field types are listed by walking the ordinals from 0, which keeps the item index equal to
  // the enumeration value as in the other combos.
  for (int i = 0; i < EnumCount<TFieldType>(); ++i)
    cbDataType->addItem(QXToQString(GetEnumName(static_cast<TFieldType>(i))));
  AddNames(cbArrayType, C_QXParamArrayTypeNames);

  auto* tsMacros = new QWidget(pcMain);
  // This name too is looked up by eventFilter, which stores the macro when one of this page's
  // fields loses focus.
  tsMacros->setObjectName(QStringLiteral("tsMacros"));
  pcMain->addTab(tsMacros, QStringLiteral("Macros"));
  auto* macrosLayout = new QHBoxLayout(tsMacros);
  lbMacros = new QListWidget(tsMacros);
  lbMacros->setObjectName(QStringLiteral("lbMacros"));
  macrosLayout->addWidget(lbMacros, 1);
  auto* macroFields = new QFormLayout();
  macrosLayout->addLayout(macroFields, 2);
  cbMacroType = NewCombo(tsMacros, "cbMacroType");
  edtMacroValue = NewEdit(tsMacros, "edtMacroValue");
  macroFields->addRow(QStringLiteral("&Data type:"), cbMacroType);
  macroFields->addRow(QStringLiteral("&Value:"), edtMacroValue);
  AddNames(cbMacroType, C_MacroTypeNames);

  auto* tsOptions = new QWidget(pcMain);
  tsOptions->setObjectName(QStringLiteral("tsOptions"));
  pcMain->addTab(tsOptions, QStringLiteral("Options"));
  auto* optionsLayout = new QVBoxLayout(tsOptions);
  ptreeOptions = new TQXGUIxFormsPanelTree(tsOptions);
  ptreeOptions->setObjectName(QStringLiteral("ptreeOptions"));
  optionsLayout->addWidget(ptreeOptions);
  frmFetchOptions = new TfrmQXGUIxFormsFetchOptions(ptreeOptions);
  frmFetchOptions->setObjectName(QStringLiteral("frmFetchOptions"));
  frmUpdateOptions = new TfrmQXGUIxFormsUpdateOptions(ptreeOptions);
  frmUpdateOptions->setObjectName(QStringLiteral("frmUpdateOptions"));
  frmFormatOptions = new TfrmQXGUIxFormsFormatOptions(ptreeOptions);
  frmFormatOptions->setObjectName(QStringLiteral("frmFormatOptions"));
  frmResourceOptions = new TfrmQXGUIxFormsResourceOptions(ptreeOptions);
  frmResourceOptions->setObjectName(QStringLiteral("frmResourceOptions"));
  // The tree receives each frame's hint and panels, and the frame itself stays hidden; LoadOptions
  // and SaveOptions still work through it. A change in a frame only sets the flag: the values
  // reach the option sets with the next UpdateQuery or with Finish.
  for (TQXGUIxFormsOptionFrame* frame : std::initializer_list<TQXGUIxFormsOptionFrame*>{
           frmFetchOptions, frmUpdateOptions, frmFormatOptions, frmResourceOptions}) {
    ptreeOptions->addFrame(frame->GetHint(), frame->Panels());
    frame->hide();
    frame->OnModified = QXGuarded([this](QWidget*) { FDefinitionChanged = true; });
  }

  auto* buttons = new QVBoxLayout();
  topLayout->addLayout(buttons);
  auto button = [&](const char* AName, const char* ACaption) {
    auto* b = new QPushButton(QLatin1String(ACaption), top);
    b->setObjectName(QLatin1String(AName));
    // In a dialog Qt makes push buttons auto-default, so without this the Enter key could press
    // one of them, for example run the query.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnExecute = button("acExecute", "&Execute               ");
  btnNextRS = button("acNextRS", "&Next RecordSet  ");
  btnUpdateSQLEditor = button("acUpdateSQLEditor", "&UpdateSQL Editor");
  btnQueryBuilder = button("acQueryBuilder", "&Query Builder      ");
  cbRollback = new QCheckBox(QStringLiteral("Auto Rollback"), top);
  cbRollback->setObjectName(QStringLiteral("cbRollback"));
  buttons->addWidget(cbRollback);
  buttons->addStretch(1);

  // The result.
  pcResult = new QTabWidget(splitter);
  pcResult->setObjectName(QStringLiteral("pcResult"));
  dbGrid = new QTableView(pcResult);
  dbGrid->setObjectName(QStringLiteral("dbGrid"));
  // The grid shows the working query, not the edited one, so running a statement here does not
  // open the caller's query.
  FDataModel = new TQXGUIxDataSetModel(FQuery.get(), this);
  dbGrid->setModel(FDataModel);
  pcResult->addTab(dbGrid, QStringLiteral("RecordSet"));
  lvStructure = new QTreeWidget(pcResult);
  lvStructure->setObjectName(QStringLiteral("lvStructure"));
  lvStructure->setRootIsDecorated(false);
  // FillStructure writes its six cells by index, so the headings must keep the order of the cells
  // in QXQEditStructureRow's result.
  lvStructure->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("DataType"), QStringLiteral("Attributes"),
                                QStringLiteral("Source column"), QStringLiteral("Source DataType"),
                                QStringLiteral("Source type name")});
  pcResult->addTab(lvStructure, QStringLiteral("Structure"));
  mmMessages = new QPlainTextEdit(pcResult);
  mmMessages->setObjectName(QStringLiteral("mmMessages"));
  mmMessages->setReadOnly(true);
  pcResult->addTab(mmMessages, QStringLiteral("Messages"));

  // The filter reports when one of these fields loses focus. The two lists are left out, as they
  // hold nothing to store.
  for (QWidget* field : std::initializer_list<QWidget*>{cbParamType, cbDataType, edtDataSize, edtValue, cbArrayType,
                                                        edtArraySize, edtPosition, cbMacroType, edtMacroValue})
    field->installEventFilter(this);
  QObject::connect(mmSQL, &QsciScintilla::textChanged, this, QXGuarded([this] {
                     FDefinitionChanged = true;
                     UpdateActions();
                   }));
  QObject::connect(lbParams, &QListWidget::currentRowChanged, this,
                   QXGuarded([this](int ARow) { LoadParameter(ARow); }));
  QObject::connect(lbMacros, &QListWidget::currentRowChanged, this, QXGuarded([this](int ARow) { LoadMacro(ARow); }));
  // Changing the page brings edited SQL into the working query, so the Parameters and Macros pages
  // list what the current text uses.
  QObject::connect(pcMain, &QTabWidget::currentChanged, this, QXGuarded([this] { UpdateQuery(); }));
  QObject::connect(btnExecute, &QPushButton::clicked, this, QXGuarded([this] { ExecQuery(); }));
  QObject::connect(btnNextRS, &QPushButton::clicked, this, QXGuarded([this] { NextRecordSet(); }));
  QObject::connect(btnQueryBuilder, &QPushButton::clicked, this, QXGuarded([this] { QueryBuilder(); }));
  QObject::connect(btnUpdateSQLEditor, &QPushButton::clicked, this, QXGuarded([this] { UpdateSQLEditor(); }));
}

// Qt deletes the child widgets in the base class's destructor, which runs after the FQuery member
// is destroyed, so the grid has to be detached here.
TfrmQXGUIxFormsQEdit::~TfrmQXGUIxFormsQEdit() {
  // The grid lets go of the working query before it goes.
  dbGrid->setModel(nullptr);
}

// Runs one modal session on AQuery and returns true when it was closed with OK. Finish runs inside
// the outer try, so a failure while writing back also restores the options before the exception
// goes on to the caller.
bool TfrmQXGUIxFormsQEdit::Execute(TQXCustomQuery* AQuery, const String& ACaption) {
  auto form = std::make_unique<TfrmQXGUIxFormsQEdit>();
  form->LoadState();
  // The option sets are shared with the working query: what the user applies reaches the edited
  // query at once, so Cancel (or a failure) gives them back the values they had.
  TQXGUIxFormsQEditOptionsKeeper kept(AQuery->GetOptionsIntf());
  bool result = false;
  try {
    form->Start(AQuery, ACaption);
    try {
      result = form->ShowModal() == mrOk;
    } catch (...) {
      // Start set the update object on the working query as well. It is set on the edited query
      // again whether the dialog closes normally or ends with an exception, before the form and
      // its working query are destroyed.
      AQuery->SetUpdateObject(form->FQuery->GetUpdateObject());
      throw;
    }
    AQuery->SetUpdateObject(form->FQuery->GetUpdateObject());
    if (result) form->Finish(AQuery);
  } catch (...) {
    kept.Restore();
    form->SaveState();
    throw;
  }
  // On OK the options are left as they are now, since Finish has just written them; after Cancel
  // they go back to the values kept before Start.
  if (!result) kept.Restore();
  form->SaveState();
  return result;
}

// Fills the working query first and the controls after it, because LoadParameters and LoadMacros
// read their lists from FQuery.
void TfrmQXGUIxFormsQEdit::Start(TQXCustomQuery* AQuery, const String& ACaption) {
  SetCaption(Format(S_QX_QEditCaption, {ACaption}));
  FQuery->SetOptionsIntf(AQuery->GetOptionsIntf());
  // A connection component takes precedence; the name is used when the edited query has no
  // component set.
  if (AQuery->GetConnection())
    FQuery->SetConnection(AQuery->GetConnection());
  else
    FQuery->SetConnectionName(AQuery->GetConnectionName());
  FQuery->SetUpdateObject(AQuery->GetUpdateObject());
  String sql = AQuery->GetSQL()->GetText();
  // A table component with blank SQL but a table name is shown as a SELECT of the whole table.
  // Finish does the reverse and takes the table name out of the statement.
  if (auto* table = dynamic_cast<TQXTable*>(AQuery); table && Trim(sql).empty() && !table->GetTableName().empty())
    sql = TableSelect(table);
  FQuery->GetSQL()->SetText(sql);
  {
    // With the signals blocked, filling the memo does not run the textChanged handler, which would
    // mark the definition as changed by the user.
    const QSignalBlocker block(mmSQL);
    mmSQL->SetLines(sql);
  }
  // The memo takes its SQL dialect from the query's connection, or else from the connection the
  // manager finds under the query's connection name. When neither exists the memo keeps the
  // dialect it has.
  if (TQXCustomConnection* conn = AQuery->GetPointedConnection())
    mmSQL->SetRDBMSKind(conn->GetRDBMSKind());
  else if (!AQuery->GetConnectionName().empty())
    if (TQXCustomConnection* named = QXManager()->FindConnection(AQuery->GetConnectionName()))
      mmSQL->SetRDBMSKind(named->GetRDBMSKind());
  FDefinitionChanged = false;
  // The parameters and macros are assigned after the SQL text, so the edited query's types and
  // values are the last ones written before the lists are loaded.
  FQuery->GetParams()->Assign(AQuery->GetParams());
  FQuery->GetMacros()->Assign(AQuery->GetMacros());
  LoadParameters(0);
  LoadMacros(0);
  LoadOptions(AQuery->GetOptionsIntf());
  // If this changes the page, UpdateQuery is called but returns at once while FDefinitionChanged
  // is false.
  pcMain->setCurrentIndex(0);
  UpdateActions();
}

// UpdateQuery comes first because it can reload the lists; SaveParameter and SaveMacros then store
// the fields of the rows selected in the refreshed lists.
void TfrmQXGUIxFormsQEdit::Finish(TQXCustomQuery* AQuery) {
  UpdateQuery();
  SaveParameter();
  SaveMacros();
  // A table component gets back just the table name read from the statement, by the naming rules
  // of the connection's metadata. Its SQL, parameters and macros are not assigned; any other query
  // takes all three.
  if (auto* table = dynamic_cast<TQXTable*>(AQuery)) {
    IPtr<IQXPhysConnectionMetadata> meta = FQuery->GetConnection(true)->GetConnectionMetadata(true);
    table->SetTableName(QXQEditTableNameOf(FQuery->GetSQL()->GetText(), meta.Get()));
  } else {
    AQuery->GetSQL()->Assign(FQuery->GetSQL());
    AQuery->GetParams()->Assign(FQuery->GetParams());
    AQuery->GetMacros()->Assign(FQuery->GetMacros());
  }
  SaveOptions(AQuery->GetOptionsIntf());
}

void TfrmQXGUIxFormsQEdit::LoadOptions(IQXStanOptions* AOpts) {
  frmFetchOptions->LoadFrom(AOpts->GetFetchOptions());
  frmUpdateOptions->LoadFrom(AOpts->GetUpdateOptions());
  frmFormatOptions->LoadFrom(AOpts->GetFormatOptions());
  frmResourceOptions->LoadFrom(AOpts->GetResourceOptions());
}

void TfrmQXGUIxFormsQEdit::SaveOptions(IQXStanOptions* AOpts) {
  frmFetchOptions->SaveTo(AOpts->GetFetchOptions());
  frmUpdateOptions->SaveTo(AOpts->GetUpdateOptions());
  frmFormatOptions->SaveTo(AOpts->GetFormatOptions());
  frmResourceOptions->SaveTo(AOpts->GetResourceOptions());
}

// Does nothing unless the SQL or an option changed, so callers may call it freely before they use
// FQuery.
void TfrmQXGUIxFormsQEdit::UpdateQuery() {
  if (!FDefinitionChanged) return;
  FDefinitionChanged = false;
  FQuery->GetSQL()->SetText(mmSQL->GetLines());
  // The lists are loaded again after the text is set, since a new statement may have other
  // parameters and macros. The selection is kept by row number, not by name.
  LoadParameters(lbParams->currentRow());
  LoadMacros(lbMacros->currentRow());
  SaveOptions(FQuery->GetOptionsIntf());
}

// ---------------------------------------------------------------------------------------------
// Parameters and macros

void TfrmQXGUIxFormsQEdit::LoadParameters(int AIndex) {
  // Clearing the list and setting the row would each fire currentRowChanged, so the signals are
  // blocked and LoadParameter is called once at the end.
  const QSignalBlocker block(lbParams);
  lbParams->clear();
  TQXParams* params = FQuery->GetParams();
  for (int i = 0; i < params->GetCount(); ++i) lbParams->addItem(QXToQString(params->GetItems(i)->GetName()));
  const int n = lbParams->count();
  // Keeps the row within the list: with three parameters a wanted row 5 becomes 2 and -1 becomes
  // 0, while an empty list gives -1, which makes LoadParameter blank the fields.
  const int at = n == 0 ? -1 : AIndex < 0 ? 0 : std::min(AIndex, n - 1);
  lbParams->setCurrentRow(at);
  LoadParameter(at);
}

void TfrmQXGUIxFormsQEdit::LoadParameter(int AIndex) {
  if (AIndex < 0) {
    for (QComboBox* c : {cbParamType, cbDataType, cbArrayType}) c->setCurrentIndex(-1);
    for (QLineEdit* e : {edtDataSize, edtValue, edtArraySize, edtPosition}) e->clear();
    return;
  }
  TQXParam* p = FQuery->GetParams()->GetItems(AIndex);
  cbParamType->setCurrentIndex(Ord(p->GetParamType()));
  cbDataType->setCurrentIndex(Ord(p->GetDataType()));
  cbArrayType->setCurrentIndex(Ord(p->GetArrayType()));
  ShowNumber(edtDataSize, p->GetSize());
  ShowNumber(edtArraySize, p->GetArraySize());
  ShowNumber(edtPosition, p->GetPosition());
  edtValue->setText(QXToQString(QXQEditValueText(p->GetAsVariant())));
}

// Stores the fields into the selected parameter; the other parameters were stored when their own
// fields lost focus. Without a selected row there is nothing to store.
void TfrmQXGUIxFormsQEdit::SaveParameter() {
  const int at = lbParams->currentRow();
  if (at < 0) return;
  TQXParam* p = FQuery->GetParams()->GetItems(at);
  // An empty number field leaves the parameter's present value alone instead of setting it to 0.
  const auto number = [](QLineEdit* AEdit, auto ASet) {
    if (AEdit->text().isEmpty()) return;
    ASet(StrToInt(QXFromQString(AEdit->text())));
  };
  TParamType paramType;
  if (Chosen(cbParamType, paramType)) p->SetParamType(paramType);
  TFieldType dataType;
  // The data type has to be set before the value, because the text is converted to the variant
  // type that belongs to the parameter's data type. Changing a parameter from a string to an
  // integer type thus converts the same text as an integer.
  if (Chosen(cbDataType, dataType)) p->SetDataType(dataType);
  number(edtDataSize, [p](int AValue) { p->SetSize(AValue); });
  p->SetAsVariant(QXQEditTextValue(QXFromQString(edtValue->text()), C_FieldType2VarType[Ord(p->GetDataType())]));
  TQXParamArrayType arrayType;
  if (Chosen(cbArrayType, arrayType)) p->SetArrayType(arrayType);
  number(edtArraySize, [p](int AValue) { p->SetArraySize(AValue); });
  number(edtPosition, [p](int AValue) { p->SetPosition(AValue); });
}

void TfrmQXGUIxFormsQEdit::LoadMacros(int AIndex) {
  // Works as LoadParameters does: signals blocked, the row kept within the list, and one explicit
  // LoadMacro at the end.
  const QSignalBlocker block(lbMacros);
  lbMacros->clear();
  TQXMacros* macros = FQuery->GetMacros();
  for (int i = 0; i < macros->GetCount(); ++i) lbMacros->addItem(QXToQString(macros->GetItems(i)->GetName()));
  const int n = lbMacros->count();
  const int at = n == 0 ? -1 : AIndex < 0 ? 0 : std::min(AIndex, n - 1);
  lbMacros->setCurrentRow(at);
  LoadMacro(at);
}

void TfrmQXGUIxFormsQEdit::LoadMacro(int AIndex) {
  if (AIndex < 0) {
    cbMacroType->setCurrentIndex(-1);
    edtMacroValue->clear();
    return;
  }
  TQXMacro* m = FQuery->GetMacros()->GetItems(AIndex);
  cbMacroType->setCurrentIndex(Ord(m->GetDataType()));
  edtMacroValue->setText(QXToQString(QXQEditValueText(m->GetValue())));
}

// Stores just the selected macro, the one whose fields are shown.
void TfrmQXGUIxFormsQEdit::SaveMacros() {
  const int at = lbMacros->currentRow();
  if (at < 0) return;
  TQXMacro* m = FQuery->GetMacros()->GetItems(at);
  TQXMacroDataType type;
  // The type comes first here as well: the next statement reads it back to convert the text and
  // passes it on with the data.
  if (Chosen(cbMacroType, type)) m->SetDataType(type);
  m->SetData(QXQEditTextValue(QXFromQString(edtMacroValue->text()), C_MacroDataType2VarType[Ord(m->GetDataType())]),
             m->GetDataType());
}

// ---------------------------------------------------------------------------------------------
// Running

void TfrmQXGUIxFormsQEdit::ExecQuery() {
  // The grid is not refreshed while the query is closed and run again. Both the failing and the
  // normal way out of the try block call EnableControls to balance this call.
  FQuery->DisableControls();
  FQuery->Disconnect();
  TQXCustomConnection* conn = nullptr;
  bool transactions = false;
  try {
    UpdateQuery();
    SaveParameter();
    SaveMacros();
    // With Auto Rollback ticked the statement runs in a transaction that is rolled back
    // afterwards, so an UPDATE can be tried out. A connection whose metadata reports no
    // transaction support runs the statement without one.
    if (cbRollback->isChecked()) {
      conn = FQuery->GetConnection(true);
      conn->CheckActive();
      transactions = conn->GetConnectionMetadata(true)->GetTxSupported();
      if (transactions) conn->StartTransaction();
    }
    FQuery->Prepare();
    // The command kind is asked for after Prepare and decides the call: a SELECT or a stored
    // procedure with cursors is opened to show its rows, while an UPDATE, like any kind not
    // listed, goes to ExecSQL.
    const TQXPhysCommandKind kind = FQuery->GetCommand()->GetCommandKind();
    using enum TQXPhysCommandKind;
    if (kind == skSelect || kind == skSelectForLock || kind == skSelectForUnLock || kind == skStoredProcWithCrs)
      FQuery->Open();
    else
      FQuery->ExecSQL();
  } catch (...) {
    // A failed run is reported too: the messages are collected before the rollback, so they are
    // what the statement left, and then the exception goes on.
    FillInfos();
    if (transactions) conn->Rollback();
    FQuery->EnableControls();
    UpdateActions();
    throw;
  }
  FillInfos();
  if (transactions) conn->Rollback();
  FQuery->EnableControls();
  UpdateActions();
  TQXCustomConnection* pointed = FQuery->GetPointedConnection();
  // A statement that left no open record set but did produce messages turns to the Messages page,
  // as the grid has no rows to show.
  if (!FQuery->GetActive() && pointed && pointed->GetMessages() && pointed->GetMessages()->GetCount() > 0)
    pcResult->setCurrentWidget(mmMessages);
}

// Moves on to the next result of the statement already run and refreshes the structure, messages
// and buttons on success and on failure alike. The structure is filled again because another
// record set can have other columns.
void TfrmQXGUIxFormsQEdit::NextRecordSet() {
  FQuery->DisableControls();
  try {
    UpdateQuery();
    FQuery->NextRecordSet();
  } catch (...) {
    FillInfos();
    FQuery->EnableControls();
    UpdateActions();
    throw;
  }
  FillInfos();
  FQuery->EnableControls();
  UpdateActions();
}

// Each half is skipped when it has nothing to read, and its page then keeps what it showed: the
// structure needs a table, the messages a connection with an open interface and a message log.
void TfrmQXGUIxFormsQEdit::FillInfos() {
  if (TQXDatSTable* table = FQuery->GetTable()) FillStructure(table);
  TQXCustomConnection* conn = FQuery->GetPointedConnection();
  if (conn && conn->GetConnectionIntf())
    if (TQXLog* messages = conn->GetMessages()) {
      mmMessages->clear();
      for (int i = 0; i < messages->GetCount(); ++i) mmMessages->appendPlainText(QXToQString(messages->Get(i)));
    }
}

void TfrmQXGUIxFormsQEdit::FillStructure(TQXDatSTable* ATable) {
  lvStructure->clear();
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    const std::array<String, 6> cells = QXQEditStructureRow(columns->GetItemsI(i));
    // An item constructed with the tree as its parent adds itself at the end, so the rows keep the
    // order of the columns.
    auto* item = new QTreeWidgetItem(lvStructure);
    for (int c = 0; c < 6; ++c) item->setText(c, QXToQString(cells[c]));
  }
}

void TfrmQXGUIxFormsQEdit::UpdateActions() {
  // This tests the memo and not FQuery, so the button follows the typing although the text reaches
  // the working query later.
  btnExecute->setEnabled(!Trim(mmSQL->GetLines()).empty());
  btnNextRS->setEnabled(FQuery->GetActive());
  // The editor handles TQXUpdateSQL alone, so any other kind of update object, or none, disables
  // the button.
  btnUpdateSQLEditor->setEnabled(dynamic_cast<TQXUpdateSQL*>(FQuery->GetUpdateObject()) != nullptr);
}

void TfrmQXGUIxFormsQEdit::QueryBuilder() {
  UpdateQuery();
  // The order matters: setting a connection component clears the dialog's connection name, so when
  // the query has both, the component is the one that stays.
  QBldrDialog->SetConnectionName(FQuery->GetConnectionName());
  if (FQuery->GetConnection()) QBldrDialog->SetConnection(FQuery->GetConnection());
  String info = FQuery->GetConnectionName();
  // The caption takes the first name that is not empty: the query's connection name, then the
  // connection's own name, its definition name and last its component name.
  if (info.empty())
    if (TQXCustomConnection* conn = FQuery->GetConnection()) {
      info = conn->GetConnectionName();
      if (info.empty()) info = conn->GetConnectionDefName();
      if (info.empty()) info = conn->GetName();
    }
  QBldrDialog->InfoCaption1 = info;
  QBldrDialog->GetSQL()->SetText(mmSQL->GetLines());
  if (!QBldrDialog->Execute()) return;
  mmSQL->SetLines(QBldrDialog->GetSQL()->GetText());
  // The flag is set before the page changes, so if currentChanged fires, UpdateQuery already takes
  // the new statement; otherwise the next call does. The query is closed because its rows came
  // from the old statement, and UpdateActions then disables Next RecordSet.
  FDefinitionChanged = true;
  FQuery->Close();
  pcMain->setCurrentIndex(0);
  UpdateActions();
}

void TfrmQXGUIxFormsQEdit::UpdateSQLEditor() {
  // The same test enables the button in UpdateActions; it is repeated here because the cast
  // pointer is needed for the call.
  auto* update = dynamic_cast<TQXUpdateSQL*>(FQuery->GetUpdateObject());
  if (!update) return;
  UpdateQuery();
  TfrmQXGUIxFormsUSEdit::Execute(update, update->GetName());
}

// ---------------------------------------------------------------------------------------------

void TfrmQXGUIxFormsQEdit::LoadFormState(TCustomIniFile& AIni) {
  TfrmQXGUIxFormsOptsBase::LoadFormState(AIni);
  // The option tree's state is kept in the form's own section of the ini file, so SaveFormState
  // has to use the same section.
  ptreeOptions->LoadState(GetSection(), AIni);
}

void TfrmQXGUIxFormsQEdit::SaveFormState(TCustomIniFile& AIni) {
  TfrmQXGUIxFormsOptsBase::SaveFormState(AIni);
  ptreeOptions->SaveState(GetSection(), AIni);
}

// Gives the memo's events to EditorKey first and stops those it reports as handled. For the other
// watched fields it acts when the focus leaves.
bool TfrmQXGUIxFormsQEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == mmSQL) {
    if (mmSQL->EditorKey(AEvent, this)) return true;
  } else if (AEvent->type() == QEvent::FocusOut) {
    // The value is stored as the focus leaves, before a click on another list row makes
    // LoadParameter or LoadMacro overwrite the fields. The page that holds the field tells which
    // of the two to save.
    auto* w = static_cast<QWidget*>(AWatched);
    if (w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("tsParams"))
      QXGuarded([this] { SaveParameter(); })();
    else if (w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("tsMacros"))
      QXGuarded([this] { SaveMacros(); })();
  }
  // A focus event is passed on after the save, so the field still handles it itself.
  return TfrmQXGUIxFormsOptsBase::eventFilter(AWatched, AEvent);
}

}  // namespace Quonix
