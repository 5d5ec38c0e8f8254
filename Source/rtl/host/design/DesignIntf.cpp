/*
 * Carries a package's registrations to the host's registrar and supplies the default behaviour of
 * the editor bases. Two file-level pointers link the sides: the registrar is set for the length of
 * one registration run, the services until the host sets others. Property editors read from the
 * first selected component, write to all of them and then notify the designer. Menu items keep
 * parent pointers and child lists in step, so either end of a link can go first.
 */
#include "DesignIntf.h"

#include <algorithm>

#include "RtlDataSet.h"
#include "RtlExcept.h"

namespace Quonix {

namespace {

// Set only while a package's Register runs.
IDesignRegistrar* GRegistrar = nullptr;
// Set by the host while it runs.
IDesignIDEServices* GServices = nullptr;

IDesignRegistrar& Registrar() {
  QX_ASSERT(GRegistrar != nullptr);
  return *GRegistrar;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPropertyEditor

TPropertyEditor::~TPropertyEditor() = default;
TStringProperty::~TStringProperty() = default;
TStringListProperty::~TStringListProperty() = default;
TComponentEditor::~TComponentEditor() = default;
TSelectionEditor::~TSelectionEditor() = default;
TDataSetEditor::~TDataSetEditor() = default;
TDSDesigner::~TDSDesigner() = default;

void TPropertyEditor::Initialize(IDesigner* ADesigner, std::vector<TPersistent*> AComponents,
                                 const TPropInfo* AProp) {
  // The non-empty list is what lets GetStrValue and GetObjValue call front() unchecked. ADesigner
  // may be null, and the code that notifies it tests for that.
  QX_ASSERT(!AComponents.empty() && AProp != nullptr);
  FDesigner = ADesigner;
  FComponents = std::move(AComponents);
  FProp = AProp;
}

TPersistent* TPropertyEditor::GetComponent(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetComponentCount());
  return FComponents[AIndex];
}

const String& TPropertyEditor::GetName() const { return FProp->Name; }

String TPropertyEditor::GetStrValue() const { return FProp->GetStr(FComponents.front()); }

// Modified comes once, after the loop: with three components selected there are three SetStr calls
// and one notification.
void TPropertyEditor::SetStrValue(const String& AValue) {
  for (TPersistent* component : FComponents) FProp->SetStr(component, AValue);
  if (FDesigner) FDesigner->Modified();
}

TObject* TPropertyEditor::GetObjValue() const { return FProp->GetObj(FComponents.front()); }

TPropertyAttributes TStringProperty::GetAttributes() {
  return {TPropertyAttribute::paMultiSelect, TPropertyAttribute::paRevertable};
}

TPropertyAttributes TStringListProperty::GetAttributes() {
  // Leaves out paMultiSelect, in keeping with Edit, which changes only the first component's list.
  return {TPropertyAttribute::paDialog, TPropertyAttribute::paRevertable};
}

String TStringListProperty::GetValue() { return u"(TStrings)"; }

void TStringListProperty::Edit() {
  auto* strings = dynamic_cast<TStrings*>(GetObjValue());
  // The order of the tests matters: the dialog opens only for a real TStrings with services
  // installed, and the designer hears of it only after OK.
  if (strings && GServices && GServices->EditStringList(strings, GetName()) && GetDesigner())
    GetDesigner()->Modified();
}

// ---------------------------------------------------------------------------------------------
// TComponentEditor

void TComponentEditor::Initialize(TComponent* AComponent, IDesigner* ADesigner) {
  FComponent = AComponent;
  FDesigner = ADesigner;
}

void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}

// ---------------------------------------------------------------------------------------------
// TDataSetEditor, TDSDesigner

String TDataSetEditor::GetVerb(int AIndex) { return AIndex == 0 ? String(u"Fields Editor...") : String(); }

void TDataSetEditor::ExecuteVerb(int AIndex) {
  auto* dataSet = dynamic_cast<TDataSet*>(GetComponent());
  // The designer class comes from a virtual call, so a derived editor can substitute its own
  // without overriding this method.
  if (AIndex == 0 && dataSet && GServices) GServices->ShowFieldsEditor(GetDesigner(), dataSet, GetDSDesignerClass());
}

TClass TDataSetEditor::GetDSDesignerClass() { return TDSDesigner::StaticClass(); }

TField* TDSDesigner::DoCreateField(const String& AFieldName, TComponent* AOwner) {
  QX_ASSERT(FDataSet != nullptr);
  TFieldDefs* defs = FDataSet->GetFieldDefs();
  // Must precede Find, which looks the name up in the definitions as Update leaves them.
  defs->Update();
  TField* field = defs->Find(AFieldName)->CreateField(AOwner);
  // Named as the IDE names it: the dataset's name and the field's letters and digits.
  String name = FDataSet->GetName();
  // Dataset "Orders" with field "Unit Price" gives "OrdersUnitPrice"; accented letters are dropped
  // too.
  for (char16_t c : AFieldName)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_') name += c;
  // Fields "A-B" and "AB" reduce to the same name. The second then finds it taken and keeps
  // whatever name CreateField left it with.
  if (AOwner && AOwner->FindComponent(name) == nullptr) field->SetName(name);
  return field;
}

// ---------------------------------------------------------------------------------------------
// TDesignMenuItem

TDesignMenuItem::~TDesignMenuItem() {
  if (FParent) FParent->Remove(this);
  // Without this, a child destroyed later would call Remove on a parent that no longer exists.
  for (TDesignMenuItem* item : FItems) item->FParent = nullptr;
}

TDesignMenuItem* TDesignMenuItem::GetItems(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetCount());
  return FItems[AIndex];
}

int TDesignMenuItem::IndexOf(const TDesignMenuItem* AItem) const {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TDesignMenuItem::Insert(int AIndex, TDesignMenuItem* AItem) {
  QX_ASSERT(AItem != nullptr && AItem != this);
  // Detaching first means AIndex counts positions with the item already gone: moving one of three
  // siblings within its parent allows 0 to 2.
  if (AItem->FParent) AItem->FParent->Remove(AItem);
  QX_ASSERT(AIndex >= 0 && AIndex <= GetCount());
  FItems.insert(FItems.begin() + AIndex, AItem);
  AItem->FParent = this;
}

void TDesignMenuItem::Remove(TDesignMenuItem* AItem) {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  // An item that is not a child here keeps its own FParent untouched.
  if (it == FItems.end()) return;
  FItems.erase(it);
  AItem->FParent = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The package side

void RegisterComponents(const String& APage, const std::vector<TClass>& AClasses) {
  Registrar().RegisterComponents(APage, AClasses);
}

void RegisterFields(const std::vector<TClass>& AClasses) { Registrar().RegisterFields(AClasses); }

void RegisterPropertyEditor(TTypeKind AKind, TClass APropClass, TClass AComponentClass, const String& APropName,
                            TClass AEditorClass) {
  Registrar().RegisterPropertyEditor(AKind, APropClass, AComponentClass, APropName, AEditorClass);
}

void RegisterComponentEditor(TClass AComponentClass, TClass AEditorClass) {
  Registrar().RegisterComponentEditor(AComponentClass, AEditorClass);
}

void RegisterSelectionEditor(TClass AComponentClass, TClass AEditorClass) {
  Registrar().RegisterSelectionEditor(AComponentClass, AEditorClass);
}

void RegisterPackageWizard(std::unique_ptr<IDesignWizard> AWizard) {
  // Ownership passes straight through; nothing is kept on this side.
  Registrar().RegisterPackageWizard(std::move(AWizard));
}

void QXDesignRunRegistration(IDesignRegistrar* ARegistrar, void (*ARegister)()) {
  // Runs cannot nest, since the end of an inner one would clear the registrar under the outer one.
  QX_ASSERT(GRegistrar == nullptr);
  GRegistrar = ARegistrar;
  // A destructor does the reset so that it also happens when ARegister throws, leaving the next
  // run able to start.
  struct TDone {
    ~TDone() { GRegistrar = nullptr; }
  } done;
  ARegister();
}

// Only the pointer is stored, so the object must outlive its use here. Editors read it afresh on
// each call, and after nullptr their dialogs simply do not open.
void SetDesignIDEServices(IDesignIDEServices* AServices) { GServices = AServices; }

IDesignIDEServices* DesignIDEServices() { return GServices; }

}  // namespace Quonix
