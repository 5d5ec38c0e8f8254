// The design-time package: the library's components on the host IDE's palette, its field classes
// in the fields editor, and the property editors that offer value lists, file and folder pickers
// and field-list dialogs in the object inspector; the component editors whose verbs open the
// library's editors or run the component, the fields editor's designer, and the selection editor
// that names the source units a form's components need. Every editor is stateless beyond the
// component or property the IDE hands it, and lives for one use. The IDE menu and the about and
// splash entries are TQXExpert's, below.
#pragma once

#include <functional>
#include <memory>

#include "DesignIntf.h"
#include "uQXStanResStrs.h"

namespace Quonix {

class TDataSet;

// ---- Value lists

// A list of values made for the edited component: offered in the list's order, without
// completion while the user types.
class TQXListProperty : public TStringProperty {
  QX_CLASS(TQXListProperty, TStringProperty)
 public:
  TPropertyAttributes GetAttributes() override;
  bool AutoFill() override { return false; }
  // Fills a temporary list for the first selected component.
  void GetValues(const TGetStrProc& AProc) override;

 protected:
  virtual void GetValueList(TPersistent* AComponent, TStrings* AList) = 0;
};

// The manager's connection names: definitions and named connection components.
class TQXConnectionNameProp : public TQXListProperty {
  QX_CLASS(TQXConnectionNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The manager's definition names.
class TQXConnectionDefNameProp : public TQXListProperty {
  QX_CLASS(TQXConnectionDefNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// Every driver identifier.
class TQXDriverNameProp : public TQXListProperty {
  QX_CLASS(TQXDriverNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The providers registered for the dialog component's interface, sorted and each once.
class TQXProviderProp : public TQXListProperty {
  QX_CLASS(TQXProviderProp, TQXListProperty)
 public:
  TPropertyAttributes GetAttributes() override;

 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// A stored procedure's packages, through its command's connection (held for the call only);
// errors reach the IDE.
class TQXPackageNameProp : public TQXListProperty {
  QX_CLASS(TQXPackageNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// A stored procedure's procedures, of its package when it names one; as TQXPackageNameProp.
class TQXStoredProcNameProp : public TQXListProperty {
  QX_CLASS(TQXStoredProcNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The names of a dataset's local indexes (of an aggregate's dataset).
class TQXIndexNameProp : public TQXListProperty {
  QX_CLASS(TQXIndexNameProp, TQXListProperty)
 public:
  bool AutoFill() override { return true; }

 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// A table's candidates, of its catalog and schema, else those of the name it holds, else the
// design-time defaults'. Metadata errors give an empty list.
class TQXTableNameProp : public TQXListProperty {
  QX_CLASS(TQXTableNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The tables of the connection of the command that owns the update options; empty for other
// owners and on metadata errors.
class TQXUpdateTableNameProp : public TQXListProperty {
  QX_CLASS(TQXUpdateTableNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The generators (sequences) of the connection behind update options or an auto-increment
// field; empty on metadata errors.
class TQXGeneratorNameProp : public TQXListProperty {
  QX_CLASS(TQXGeneratorNameProp, TQXListProperty)
 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// ".xml" and ".qxb".
class TQXStoreExtProp : public TQXListProperty {
  QX_CLASS(TQXStoreExtProp, TQXListProperty)
 public:
  bool AutoFill() override { return true; }

 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// A mapping's source or destination field: the fields of the data move's text definition or of
// its dataset on that side.
class TQXDataMoveMapFieldEditor : public TQXListProperty {
  QX_CLASS(TQXDataMoveMapFieldEditor, TQXListProperty)
 public:
  bool AutoFill() override { return true; }
  TPropertyAttributes GetAttributes() override;

 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// The installed ODBC drivers, first to last, from the driver manager loaded for the call only.
class TQXODBCDriverProp : public TQXListProperty {
  QX_CLASS(TQXODBCDriverProp, TQXListProperty)
 public:
  bool AutoFill() override { return true; }

 protected:
  void GetValueList(TPersistent* AComponent, TStrings* AList) override;
};

// ---- Pickers

// A file chosen in the open dialog, starting at the current value; Cancel keeps the value.
class TQXFileNameProp : public TStringProperty {
  QX_CLASS(TQXFileNameProp, TStringProperty)
 public:
  TPropertyAttributes GetAttributes() override;
  void Edit() override;

 protected:
  virtual String GetDefaultExt() const = 0;
  virtual String GetFilter() const = 0;
};

#define QX_FILE_NAME_PROP(T, AExt, AFilter)                     \
  class T : public TQXFileNameProp {                            \
    QX_CLASS(T, TQXFileNameProp)                                \
   protected:                                                   \
    String GetDefaultExt() const override { return AExt; }      \
    String GetFilter() const override { return AFilter; }       \
  };

QX_FILE_NAME_PROP(TQXConnectionDefFileNameProp, u"ini", S_QX_RegIniFilter)
QX_FILE_NAME_PROP(TQXTextFileNameProp, u"txt", S_QX_RegTxtFilter)
QX_FILE_NAME_PROP(TQXLogFileNameProp, u"log", S_QX_RegLogFilter)
QX_FILE_NAME_PROP(TQXSQLScriptFileNameProp, u"sql", S_QX_RegSQLFilter)
QX_FILE_NAME_PROP(TQXPersistentFileNameProp, u"qxb", S_QX_RegQXSFilter)
QX_FILE_NAME_PROP(TQXVendorLibProp, u"so", S_QX_RegDLLFilter)

#undef QX_FILE_NAME_PROP

// A folder chosen in the system's folder picker; an empty choice keeps the value.
class TQXFolderProp : public TStringProperty {
  QX_CLASS(TQXFolderProp, TStringProperty)
 public:
  TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

// ---- Field lists

// A ";"-separated list of a dataset's fields, edited in the field list editor.
class TQXFieldsProp : public TStringProperty {
  QX_CLASS(TQXFieldsProp, TStringProperty)
 public:
  TPropertyAttributes GetAttributes() override;
  // Nothing opens without a dataset; OK writes the chosen list.
  void Edit() override;

 protected:
  // The edited component as a dataset, "Select field names".
  virtual void GetFieldsSource(TDataSet*& ADataSet, String& ACaption);
};

// An index's fields: of the index's dataset, or of the edited dataset.
class TQXIndexFieldNamesProp : public TQXFieldsProp {
  QX_CLASS(TQXIndexFieldNamesProp, TQXFieldsProp)
 protected:
  void GetFieldsSource(TDataSet*& ADataSet, String& ACaption) override;
};

class TQXIndexFieldNamesSimpleProp : public TQXIndexFieldNamesProp {
  QX_CLASS(TQXIndexFieldNamesSimpleProp, TQXIndexFieldNamesProp)
};

// The fields of the dataset of the edited dataset's master source.
class TQXMasterFieldsProp : public TQXFieldsProp {
  QX_CLASS(TQXMasterFieldsProp, TQXFieldsProp)
 protected:
  void GetFieldsSource(TDataSet*& ADataSet, String& ACaption) override;
};

// Fields of the dataset that owns the update options (directly or through its command).
class TQXAutoIncFieldsProp : public TQXFieldsProp {
  QX_CLASS(TQXAutoIncFieldsProp, TQXFieldsProp)
 protected:
  void GetFieldsSource(TDataSet*& ADataSet, String& ACaption) override;
};

class TQXKeyFieldsProp : public TQXAutoIncFieldsProp {
  QX_CLASS(TQXKeyFieldsProp, TQXAutoIncFieldsProp)
 protected:
  void GetFieldsSource(TDataSet*& ADataSet, String& ACaption) override;
};

// ---- SQL text

// The IDE's string-list editor; afterwards the selection is set anew, so the inspector shows the
// new text.
class TQXSQLProperty : public TStringListProperty {
  QX_CLASS(TQXSQLProperty, TStringListProperty)
 public:
  void Edit() override;
};

// ---- Units

// The library's source units that the form's components need, for its uses list.
class TQXSelectionEditor : public TSelectionEditor {
  QX_CLASS(TQXSelectionEditor, TSelectionEditor)
 public:
  void RequiresUnits(const TGetStrProc& AProc) override;
};

// ---- Component editors: verbs after the IDE base's (lower indexes go to the base)

// "&Connection Editor ...": the connection editor over the component; OK marks the form changed.
class TQXConnectionEditor : public TComponentEditor {
  QX_CLASS(TQXConnectionEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// "&Update SQL Editor ...": the update-SQL editor; OK marks the form changed.
class TQXUpdateSQLEditor : public TComponentEditor {
  QX_CLASS(TQXUpdateSQLEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// "&Query Editor ..." over a temporary query that takes the command's text, parameters, macros
// and options (written back on OK only), and "&Execute", which leaves Prepared as it was.
class TQXCommandEditor : public TComponentEditor {
  QX_CLASS(TQXCommandEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// The IDE's dataset editor with the library's dataset designer.
class TQXDataSetEditor : public TDataSetEditor {
  QX_CLASS(TQXDataSetEditor, TDataSetEditor)
 protected:
  TClass GetDSDesignerClass() override;
};

// "&Execute" (an unprepared dataset is unprepared again afterwards, also when it fails) and
// "&Next record set".
class TQXRdbmsDataSetEditor : public TQXDataSetEditor {
  QX_CLASS(TQXRdbmsDataSetEditor, TQXDataSetEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// "&Query Editor ..." first, then the verbs of TQXRdbmsDataSetEditor. The double-click opens the
// IDE's fields editor when the design-time option asks for it, else the query editor.
class TQXQueryEditor : public TQXRdbmsDataSetEditor {
  QX_CLASS(TQXQueryEditor, TQXRdbmsDataSetEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
  void Edit() override;
};

class TQXStoredProcEditor : public TQXRdbmsDataSetEditor {
  QX_CLASS(TQXStoredProcEditor, TQXRdbmsDataSetEditor)
};

// "&Execute", "&Guess Text Format", "&Add All Mappings".
class TQXDataMoveEditor : public TComponentEditor {
  QX_CLASS(TQXDataMoveEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// "&Execute" and "&Validate" of the whole script.
class TQXScriptEditor : public TComponentEditor {
  QX_CLASS(TQXScriptEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// "&Execute": the query builder; OK (a new statement) marks the form changed.
class TQXGUIxFormsQBldrDialogEditor : public TComponentEditor {
  QX_CLASS(TQXGUIxFormsQBldrDialogEditor, TComponentEditor)
 public:
  int GetVerbCount() override;
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;
};

// ---- The fields editor's designer

// Aggregates and internally calculated fields; a persistent field the IDE creates takes the
// attributes of its underlying column.
class TQXDSDesigner : public TDSDesigner {
  QX_CLASS(TQXDSDesigner, TDSDesigner)
 public:
  bool SupportsAggregates() override { return true; }
  bool SupportsInternalCalc() override { return true; }
  TField* DoCreateField(const String& AFieldName, TComponent* AOwner) override;
};

// ---- The IDE menu

class TQXGUIxErrorDialog;
class TQXGUIxLoginDialog;
class TQXGUIxAsyncExecuteDialog;
class TQXMoniRemoteClientLink;
class TQXMoniFlatFileClientLink;

// The package's wizard: the "&Quonix" menu in front of the IDE's Tools menu (none without one),
// and the dialog components and monitor links that database work inside the IDE uses.
class TQXExpert : public IDesignWizard {
 public:
  TQXExpert();
  ~TQXExpert() override;

  String GetIDString() override { return u"Velmor.Quonix.Expert"; }
  String GetName() override { return u"QuonixExpert"; }
  TDesignWizardStates GetState() override { return {TDesignWizardState::wsEnabled}; }
  void Execute() override {}

  TQXMoniRemoteClientLink* GetMoniRemote() const { return FMoniRemote.get(); }
  TQXMoniFlatFileClientLink* GetMoniFlatFile() const { return FMoniFlatFile.get(); }
  // Null in a host whose dialog provider has no login dialog.
  TQXGUIxLoginDialog* GetLoginDialog() const { return FLoginDlg.get(); }

 private:
  std::unique_ptr<TDesignMenuItem> NewItem(const String& AName, const String& ACaption,
                                           std::function<void()> AOnClick = nullptr);
  // The product menu with its ten items, in front of AMainMenu's "ToolsMenu"; nothing without it.
  void BuildMenu(TDesignMenuItem* AMainMenu, int AMonitorImage, int AExplorerImage);
  void PreferencesClick();

  std::unique_ptr<TDesignMenuItem> FQuonixMainMI;
  std::unique_ptr<TDesignMenuItem> FMonitorMI;
  std::unique_ptr<TDesignMenuItem> FExplorerMI;
  std::unique_ptr<TDesignMenuItem> FPreferencesMI;
  std::unique_ptr<TDesignMenuItem> FSplitter1;
  std::unique_ptr<TDesignMenuItem> FHelpMI;
  std::unique_ptr<TDesignMenuItem> FFAQMI;
  std::unique_ptr<TDesignMenuItem> FForumsMI;
  std::unique_ptr<TDesignMenuItem> FSplitter2;
  std::unique_ptr<TDesignMenuItem> FQuonixMI;
  std::unique_ptr<TDesignMenuItem> FAboutMI;
  std::unique_ptr<TQXGUIxErrorDialog> FErrDlg;
  std::unique_ptr<TQXGUIxLoginDialog> FLoginDlg;
  std::unique_ptr<TQXGUIxAsyncExecuteDialog> FAsyncDlg;
  std::unique_ptr<TQXMoniRemoteClientLink> FMoniRemote;
  std::unique_ptr<TQXMoniFlatFileClientLink> FMoniFlatFile;
};

class TQXGUIxComponent;
// The unit registered for the dialog component's provider: the first "provider=unit" line of its
// interface whose provider is exactly the component's; empty when no dialog serves that provider.
String QXProviderUnit(TQXGUIxComponent* AComponent);

// The package's registrations, run by the host when it loads the package.
void Register();
// The package's start and end in the host: the about-box and splash entries. A host without
// about-box or splash services gets a message instead of the entry; the package loads all the
// same.
void QXCompRegInitialize();
void QXCompRegFinalize();

}  // namespace Quonix
