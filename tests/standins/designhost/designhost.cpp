/*
 * Plays the design-time environment for a design package: it loads the package as a library, runs
 * its entries and receives its registrations. They are kept in lists and as lines of a text log.
 * The lookups then search the lists for the editor class that fits an object, create the editor
 * and initialize it with this host. What editors ask of the host, such as a string-list dialog, is
 * recorded and answered from a queue instead of being shown. Classes and editors from the package
 * have their code in the library, so editors handed out must be freed before Unload.
 */
#include "designhost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RtlDataSet.h"
#include "RtlExcept.h"
#include "RtlString.h"

namespace QuonixTest {

using namespace Quonix;

namespace {

String ClassNames(const std::vector<TClass>& AClasses) {
  String text;
  for (TClass cls : AClasses) text += (text.empty() ? u"" : u" ") + cls->ClassName();
  return text;
}

// How far AAncestor is above AClass; -1 when it is not an ancestor.
int Distance(TClass AClass, TClass AAncestor) {
  // Counts the steps up the parent chain: 0 for the class itself, 1 for its parent, 2 for its
  // grandparent. The lookups below take the smallest as the closest match.
  int distance = 0;
  for (TClass cls = AClass; cls; cls = cls->ClassParent(), ++distance)
    if (cls == AAncestor) return distance;
  return -1;
}

// T is a function type, and the caller must name the one the package exports. A missing entry
// throws here, while RunUnitEntry passes over it.
template <class T>
T* Entry(HMODULE AModule, const char* AName) {
  void* entry = GetProcAddress(AModule, AnsiString(AName));
  if (!entry) throw Exception(u"The package has no entry " + Utf8ToString(AName));
  return reinterpret_cast<T*>(entry);
}

}  // namespace

// Builds the form and the main menu and makes the host the current design services before a
// package can be loaded, so package code finds them from its first entry on. Without FToolsMenu
// the main menu has three items instead of four.
TQXDesignHost::TQXDesignHost(const TQXDesignHostSetup& ASetup) : FSetup(ASetup), FForm(std::make_unique<TComponent>()) {
  FForm->SetName(u"Form1");
  const std::pair<const char16_t*, const char16_t*> menus[] = {
      {u"FileMenu", u"&File"}, {u"EditMenu", u"&Edit"}, {u"ToolsMenu", u"&Tools"}, {u"HelpMenu", u"&Help"}};
  for (const auto& [name, caption] : menus) {
    if (!FSetup.FToolsMenu && String(name) == u"ToolsMenu") continue;
    auto item = std::make_unique<TDesignMenuItem>();
    item->FName = name;
    item->FCaption = caption;
    // The main menu holds a plain pointer and FMenus owns the item. Moving the unique_ptr does not
    // move the item, so the pointer stays valid.
    FMainMenu.Add(item.get());
    FMenus.push_back(std::move(item));
  }
  SetDesignIDEServices(this);
}

TQXDesignHost::~TQXDesignHost() {
  // The form goes first because its components may be of package classes, whose destructors are in
  // the library. The services are withdrawn last, so the package's finalization can still use
  // them.
  FForm.reset();
  if (IsLoaded()) Unload();
  SetDesignIDEServices(nullptr);
}

// Loads one package at a time; a second Load needs an Unload before it. If the library cannot be
// loaded the host stays as it was.
void TQXDesignHost::Load(const String& APackage) {
  QX_ASSERT(!IsLoaded());
  HMODULE module = LoadLibrary(APackage);
  if (!module) throw Exception(u"The package does not load: " + GetLoadErrorText());
  // Set before the entries run, because RunUnitEntry and the Unload in the handler below work on
  // FModule.
  FModule = module;
  try {
    // Initialization is optional and comes first; registration is required. When either throws,
    // the package is unloaded again, registrations made so far are dropped, and the caller gets
    // the exception.
    RunUnitEntry("QXDesignPackageInitialize");
    Entry<TQXDesignRegisterEntry>(module, "QXDesignPackageRegister")(this);
  } catch (...) {
    Unload();
    throw;
  }
}

void TQXDesignHost::Unload() {
  QX_ASSERT(IsLoaded());
  FWizards.clear();  // their code is the package's
  // Runs while the library is still mapped and after the wizards are destroyed, so their
  // destructors see a package that is not yet finalized.
  RunUnitEntry("QXDesignPackageFinalize");
  FreeLibrary(FModule);
  FModule = nullptr;
  // The lists hold class pointers into the library, which are dead once it is unmapped; clearing
  // them does not follow the pointers. Recorded images, dialog requests and selections are kept
  // and can be read after the unload.
  FLog.clear();
  FProperties.clear();
  FPages.clear();
  FSelectionEditors.clear();
  FComponentEditors.clear();
  FFieldsDesignerClass = nullptr;
  FFieldsDataSet = nullptr;
}

void TQXDesignHost::RunUnitEntry(const char* AName) {
  if (void* entry = GetProcAddress(FModule, AnsiString(AName))) reinterpret_cast<TQXDesignUnitEntry*>(entry)();
}

// Logs a page P with the classes TA and TB as "Page P: TA TB".
void TQXDesignHost::RegisterComponents(const String& APage, const std::vector<TClass>& AClasses) {
  FPages.emplace_back(APage, AClasses);
  FLog.push_back(u"Page " + APage + u": " + ClassNames(AClasses));
}

// Fields have no lookup here, so the log line is their whole record.
void TQXDesignHost::RegisterFields(const std::vector<TClass>& AClasses) {
  FLog.push_back(u"Fields: " + ClassNames(AClasses));
}

// A null AComponentClass means the editor applies to the property in any class and is logged as
// "*". A wrong editor class fails the test but is still registered. The order of calls matters,
// since PropertyEditor settles ties by it.
void TQXDesignHost::RegisterPropertyEditor(TTypeKind AKind, TClass APropClass, TClass AComponentClass,
                                           const String& APropName, TClass AEditorClass) {
  EXPECT_TRUE(AEditorClass->InheritsFrom(TPropertyEditor::StaticClass())) << StringToUtf8(AEditorClass->ClassName());
  FProperties.push_back({AKind, APropClass, AComponentClass, APropName, AEditorClass});
  FLog.push_back(u"Property " + (AComponentClass ? AComponentClass->ClassName() : String(u"*")) + u"." + APropName +
                 u": " + AEditorClass->ClassName());
}

void TQXDesignHost::RegisterComponentEditor(TClass AComponentClass, TClass AEditorClass) {
  EXPECT_TRUE(AEditorClass->InheritsFrom(TComponentEditor::StaticClass())) << StringToUtf8(AEditorClass->ClassName());
  FComponentEditors.emplace_back(AComponentClass, AEditorClass);
  FLog.push_back(u"Component " + AComponentClass->ClassName() + u": " + AEditorClass->ClassName());
}

void TQXDesignHost::RegisterSelectionEditor(TClass AComponentClass, TClass AEditorClass) {
  EXPECT_TRUE(AEditorClass->InheritsFrom(TSelectionEditor::StaticClass())) << StringToUtf8(AEditorClass->ClassName());
  FSelectionEditors.emplace_back(AComponentClass, AEditorClass);
  FLog.push_back(u"Selection " + AComponentClass->ClassName() + u": " + AEditorClass->ClassName());
}

// The log line is built first because the move leaves AWizard null. The host owns the wizard until
// Unload destroys it.
void TQXDesignHost::RegisterPackageWizard(std::unique_ptr<IDesignWizard> AWizard) {
  FLog.push_back(u"Wizard " + AWizard->GetIDString() + u": " + AWizard->GetName());
  FWizards.push_back(std::move(AWizard));
}

// The answer is the image's position in FImages: 0 for the first, 1 for the second.
int TQXDesignHost::AddMaskedImage(const TBytes& AImage, uint32_t AMaskColor) {
  FImages.emplace_back(AImage, AMaskColor);
  return static_cast<int>(FImages.size()) - 1;
}

// Indexes only count up and are not given out again after a removal, so an old index cannot hit a
// newer entry.
int TQXDesignHost::TAboutBox::AddPluginInfo(const String& ATitle, const String& ADescription, const TBytes&) {
  FEntries[FNext] = ATitle + u": " + ADescription;
  return FNext++;
}

// Erasing answers 0 for an index that is unknown or already removed, which makes a double removal
// fail the test.
void TQXDesignHost::TAboutBox::RemovePluginInfo(int AIndex) {
  EXPECT_EQ(FEntries.erase(AIndex), 1u) << "no about-box entry " << AIndex;
}

// Picks the registration closest to the object's class and creates its editor for this one object.
// An unknown property fails the test and answers null; a property without a matching registration
// answers null silently, so callers can test for that.
std::unique_ptr<TPropertyEditor> TQXDesignHost::PropertyEditor(TPersistent* AObject, const String& AProp) {
  const TPropInfo* prop = GetPropInfo(AObject, AProp);
  if (!prop) {
    ADD_FAILURE() << "no property " << StringToUtf8(AProp) << " in " << StringToUtf8(AObject->ClassName());
    return nullptr;
  }
  const TPropertyRegistration* best = nullptr;
  int bestDistance = 0;
  for (const TPropertyRegistration& reg : FProperties) {
    if (reg.FKind != prop->Kind || !SameText(reg.FPropName, prop->Name)) continue;
    // For a property that holds an object, the kind alone says too little: its class must also be
    // the registered property class or descend from it.
    if (reg.FKind == TTypeKind::tkClass && !(prop->PropClass && prop->PropClass->InheritsFrom(reg.FPropClass)))
      continue;
    // A registration for any class gets the largest distance, so one for a specific ancestor wins
    // however far up it is. A class that is no ancestor gives -1 and is skipped below.
    const int distance = reg.FComponentClass ? Distance(AObject->ClassType(), reg.FComponentClass) : INT_MAX;
    if (distance < 0) continue;
    // With "<=" the later of two equally close registrations wins: distances 2, 1, 1 end with the
    // third. The first match is taken whatever its distance, so the starting 0 does not count.
    if (!best || distance <= bestDistance) {
      best = &reg;
      bestDistance = distance;
    }
  }
  if (!best) return nullptr;
  std::unique_ptr<TPropertyEditor> editor(dynamic_cast<TPropertyEditor*>(best->FEditorClass->NewInstance()));
  QX_ASSERT(editor != nullptr);
  editor->Initialize(this, {AObject}, prop);
  return editor;
}

// Collects the values in the order the editor reports them. An editor that does not declare a
// value list fails the test, but its values are still gathered.
std::vector<String> TQXDesignHost::Values(TPersistent* AObject, const String& AProp) {
  std::vector<String> values;
  std::unique_ptr<TPropertyEditor> editor = PropertyEditor(AObject, AProp);
  if (!editor) {
    ADD_FAILURE() << "no editor for " << StringToUtf8(AProp);
    return values;
  }
  EXPECT_TRUE(editor->GetAttributes().Contains(TPropertyAttribute::paValueList)) << StringToUtf8(AProp);
  editor->GetValues([&](const String& AValue) { values.push_back(AValue); });
  return values;
}

// Follows the same rule as PropertyEditor: an editor for the component's own class (0) beats one
// for its parent (1), and on a tie the later registration wins. Answers null when none fits.
std::unique_ptr<TComponentEditor> TQXDesignHost::ComponentEditor(TComponent* AComponent) {
  TClass best = nullptr;
  int bestDistance = 0;
  for (const auto& [componentClass, editorClass] : FComponentEditors) {
    const int distance = Distance(AComponent->ClassType(), componentClass);
    if (distance >= 0 && (!best || distance <= bestDistance)) {
      best = editorClass;
      bestDistance = distance;
    }
  }
  if (!best) return nullptr;
  std::unique_ptr<TComponentEditor> editor(dynamic_cast<TComponentEditor*>(best->NewInstance()));
  QX_ASSERT(editor != nullptr);
  editor->Initialize(AComponent, this);
  return editor;
}

std::vector<String> TQXDesignHost::Verbs(TComponent* AComponent) {
  std::vector<String> verbs;
  std::unique_ptr<TComponentEditor> editor = ComponentEditor(AComponent);
  if (!editor) {
    ADD_FAILURE() << "no component editor for " << StringToUtf8(AComponent->ClassName());
    return verbs;
  }
  for (int i = 0; i < editor->GetVerbCount(); ++i) verbs.push_back(editor->GetVerb(i));
  return verbs;
}

// Records the request instead of opening a window, and remembers the dataset and designer class
// for FieldsDesigner. A later request replaces them.
void TQXDesignHost::ShowFieldsEditor(IDesigner* ADesigner, TDataSet* ADataSet, TClass ADSDesignerClass) {
  EXPECT_EQ(ADesigner, static_cast<IDesigner*>(this));
  EXPECT_TRUE(ADSDesignerClass->InheritsFrom(TDSDesigner::StaticClass())) << StringToUtf8(ADSDesignerClass->ClassName());
  FFieldsEditorRequests.push_back(ADataSet->GetName() + u": " + ADSDesignerClass->ClassName());
  FFieldsDataSet = ADataSet;
  FFieldsDesignerClass = ADSDesignerClass;
}

// Answers null before the first request and again after Unload. The dataset is held by plain
// pointer, so it must still exist when this is called.
std::unique_ptr<TDSDesigner> TQXDesignHost::FieldsDesigner() {
  if (!FFieldsDesignerClass) return nullptr;
  std::unique_ptr<TDSDesigner> designer(dynamic_cast<TDSDesigner*>(FFieldsDesignerClass->NewInstance()));
  QX_ASSERT(designer != nullptr);
  designer->Initialize(FFieldsDataSet);
  return designer;
}

// Searches depth first: an item's whole submenu comes before its next sibling, and the first match
// wins. AParent itself is not compared, and the name must match exactly, case included.
TDesignMenuItem* TQXDesignHost::FindMenuItem(TDesignMenuItem* AParent, const String& AName) {
  for (int i = 0; i < AParent->GetCount(); ++i) {
    TDesignMenuItem* item = AParent->GetItems(i);
    if (item->FName == AName) return item;
    if (TDesignMenuItem* found = FindMenuItem(item, AName)) return found;
  }
  return nullptr;
}

// Gathers the units that the selection editors ask for, given the components now on the form. An
// editor counts when at least one component is of its registered class or a descendant.
std::vector<String> TQXDesignHost::RequiresUnits() {
  std::vector<TClass> editors;
  for (const auto& [componentClass, editorClass] : FSelectionEditors) {
    bool used = false;
    for (int i = 0; i < FForm->GetComponentCount(); ++i) used = used || FForm->GetComponents(i)->InheritsFrom(componentClass);
    // One editor class may be registered for several component classes. It is taken once, at its
    // first place, so its units are not reported once per registration.
    if (used && std::find(editors.begin(), editors.end(), editorClass) == editors.end()) editors.push_back(editorClass);
  }
  std::vector<String> units;
  for (TClass editorClass : editors) {
    std::unique_ptr<TSelectionEditor> editor(dynamic_cast<TSelectionEditor*>(editorClass->NewInstance()));
    QX_ASSERT(editor != nullptr);
    editor->Initialize(this);
    // The units are appended as they come, so a unit named by two different editors appears twice.
    editor->RequiresUnits([&](const String& AUnit) { units.push_back(AUnit); });
  }
  return units;
}

// Keeps plain pointers to the selected objects and logs one line per call: components by name,
// other objects by class name. An empty selection logs an empty line.
void TQXDesignHost::SetSelections(const std::vector<TPersistent*>& AList) {
  FSelection = AList;
  String names;
  for (TPersistent* obj : AList) {
    auto* component = dynamic_cast<TComponent*>(obj);
    names += (names.empty() ? u"" : u" ") + (component ? component->GetName() : obj->ClassName());
  }
  FSelectionLog.push_back(names);
}

// Queues one answer for a later EditStringList and returns the host so that calls can be chained.
// Answers are used in the order they were queued.
TQXDesignHost& TQXDesignHost::AnswerStringList(bool AOk, const String& AText) {
  FStringListAnswers.push_back({AOk, AText});
  return *this;
}

bool TQXDesignHost::EditStringList(TStrings* AStrings, const String& ACaption) {
  // Recorded before the queue is checked, so an unexpected request can be read in the log too,
  // with the text as it was before any edit.
  FStringListRequests.push_back(ACaption + u": " + AStrings->GetText());
  if (FStringListAnswers.empty()) {
    ADD_FAILURE() << "the string-list editor was not expected";
    return false;
  }
  TStringListAnswer answer = FStringListAnswers.front();
  FStringListAnswers.pop_front();
  // A declined answer leaves the caller's strings untouched, and its text goes unused.
  if (answer.FOk) AStrings->SetText(answer.FText);
  return answer.FOk;
}

}  // namespace QuonixTest
