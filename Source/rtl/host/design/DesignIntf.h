// The host IDE's design-time interfaces, as a design-time package and its host see them: the
// registrar the package's Register procedure talks to, the bases of property, component and
// selection editors, the designer of the form being edited and the IDE's own services.
//
// The bases' destructors are out of line, so that their metaclasses live in this library once
// and the host and its packages agree on them.
//
// How a package meets its host: this library is shared by the host and every package, as the
// IDE's own design-time library is. The host installs its services, loads the package's shared
// library and calls the package's exported entry QXDesignPackageRegister (TQXDesignRegisterEntry)
// with its registrar; the entry hands its Register procedure to QXDesignRunRegistration, and while
// it runs the free Register... functions below forward to that registrar. Components, fields and
// editors are named by their classes (the platform's metaclasses); the host makes editors with the
// class's virtual constructor, one per use, and initializes them before the first call.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "RtlClasses.h"
#include "RtlTypInfo.h"

namespace Quonix {

class TDataSet;
class TField;

// What the object inspector offers for a property: a drop-down list of values (paValueList), a
// button that calls Edit (paDialog), editing with several components selected (paMultiSelect),
// the values sorted (paSortList).
QX_ENUM(TPropertyAttribute, paValueList, paSubProperties, paDialog, paMultiSelect, paSortList, paReadOnly,
        paRevertable)
using TPropertyAttributes = TQXSet<TPropertyAttribute>;

using TGetStrProc = std::function<void(const String&)>;

// The form designer of the form being edited.
class IDesigner {
 public:
  virtual ~IDesigner() = default;
  // The form has changed (the IDE marks it unsaved and refreshes the inspector).
  virtual void Modified() = 0;
  // The form or module whose components are designed.
  virtual TComponent* GetRoot() = 0;
  virtual void GetSelections(std::vector<TPersistent*>& AList) = 0;
  virtual void SetSelections(const std::vector<TPersistent*>& AList) = 0;
};

// An item of the IDE's main menu, in a tree of named items. A parent does not own its children:
// whoever makes an item frees it, and an item that goes leaves its parent's list (its children
// stay, without a parent).
class TDesignMenuItem {
 public:
  TDesignMenuItem() = default;
  ~TDesignMenuItem();
  TDesignMenuItem(const TDesignMenuItem&) = delete;
  TDesignMenuItem& operator=(const TDesignMenuItem&) = delete;

  String FName;
  String FCaption;  // "-" for a separator
  int FImageIndex = -1;
  bool FEnabled = true;
  std::function<void()> OnClick;

  int GetCount() const { return static_cast<int>(FItems.size()); }
  TDesignMenuItem* GetItems(int AIndex) const;
  TDesignMenuItem* GetParent() const { return FParent; }
  // -1 when AItem is no child.
  int IndexOf(const TDesignMenuItem* AItem) const;
  // AItem (taken from its former parent) at AIndex, 0 to GetCount().
  void Insert(int AIndex, TDesignMenuItem* AItem);
  void Add(TDesignMenuItem* AItem) { Insert(GetCount(), AItem); }
  void Remove(TDesignMenuItem* AItem);

 private:
  TDesignMenuItem* FParent = nullptr;
  std::vector<TDesignMenuItem*> FItems;
};

// The entries of the IDE's about box.
class IDesignAboutBoxServices {
 public:
  virtual ~IDesignAboutBoxServices() = default;
  // AImage: an encoded picture (PNG); answers the entry's index.
  virtual int AddPluginInfo(const String& ATitle, const String& ADescription, const TBytes& AImage) = 0;
  virtual void RemovePluginInfo(int AIndex) = 0;
};

// The pictures of the IDE's splash screen.
class IDesignSplashServices {
 public:
  virtual ~IDesignSplashServices() = default;
  virtual void AddPluginBitmap(const String& ATitle, const TBytes& AImage) = 0;
};

QX_ENUM(TDesignWizardState, wsEnabled, wsChecked)
using TDesignWizardStates = TQXSet<TDesignWizardState>;

// An object a package hands to the IDE, which keeps it until it unloads the package.
class IDesignWizard {
 public:
  virtual ~IDesignWizard() = default;
  virtual String GetIDString() = 0;
  virtual String GetName() = 0;
  virtual TDesignWizardStates GetState() = 0;
  virtual void Execute() = 0;
};

// The IDE's own services that packages and editors use.
class IDesignIDEServices {
 public:
  virtual ~IDesignIDEServices() = default;
  // The IDE's string-list editor over AStrings, changed in place; true when the user chose OK.
  virtual bool EditStringList(TStrings* AStrings, const String& ACaption) = 0;
  // The main menu: its children are the top-level items ("ToolsMenu" among them).
  virtual TDesignMenuItem* GetMainMenu() = 0;
  // Adds an encoded picture (PNG) to the IDE's image list, AMaskColor (RGB) shown transparent;
  // answers its image index.
  virtual int AddMaskedImage(const TBytes& AImage, uint32_t AMaskColor) = 0;
  // Null when the IDE has none.
  virtual IDesignAboutBoxServices* GetAboutBoxServices() = 0;
  virtual IDesignSplashServices* GetSplashServices() = 0;
  // The IDE's fields editor over ADataSet of ADesigner's form, with a dataset designer of
  // ADSDesignerClass (a TDSDesigner) that the editor asks while it works.
  virtual void ShowFieldsEditor(IDesigner* ADesigner, TDataSet* ADataSet, TClass ADSDesignerClass) = 0;
};

// One property of the selected components, as the object inspector edits it. The host calls
// Initialize once, then the others as the user works; the editor lives for that use only.
class TPropertyEditor : public TObject {
  QX_CLASS(TPropertyEditor, TObject)
 public:
  ~TPropertyEditor() override;
  // AComponents: the selected objects that have the property (at least one); AProp: its row.
  void Initialize(IDesigner* ADesigner, std::vector<TPersistent*> AComponents, const TPropInfo* AProp);

  virtual TPropertyAttributes GetAttributes() { return {TPropertyAttribute::paRevertable}; }
  // The value as the inspector shows it, of the first component.
  virtual String GetValue() { return String(); }
  // Sets the value on every selected component and tells the designer.
  virtual void SetValue(const String& AValue) {}
  // With paValueList: each value of the list, in order.
  virtual void GetValues(const TGetStrProc& AProc) {}
  // With paDialog: the editor's dialog.
  virtual void Edit() {}
  // Whether the inspector completes a value from the list while the user types.
  virtual bool AutoFill() { return true; }

  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TPersistent* GetComponent(int AIndex) const;
  IDesigner* GetDesigner() const { return FDesigner; }
  const TPropInfo* GetPropInfo() const { return FProp; }
  const String& GetName() const;

 protected:
  String GetStrValue() const;
  // On every component, then the designer is told.
  void SetStrValue(const String& AValue);
  TObject* GetObjValue() const;

 private:
  IDesigner* FDesigner = nullptr;
  std::vector<TPersistent*> FComponents;
  const TPropInfo* FProp = nullptr;
};

// A string property edited as text.
class TStringProperty : public TPropertyEditor {
  QX_CLASS(TStringProperty, TPropertyEditor)
 public:
  ~TStringProperty() override;
  TPropertyAttributes GetAttributes() override;
  String GetValue() override { return GetStrValue(); }
  void SetValue(const String& AValue) override { SetStrValue(AValue); }
};

// A string-list property: shown as "(TStrings)", edited in the IDE's string-list editor.
class TStringListProperty : public TPropertyEditor {
  QX_CLASS(TStringListProperty, TPropertyEditor)
 public:
  ~TStringListProperty() override;
  TPropertyAttributes GetAttributes() override;
  String GetValue() override;
  // The list of the first component in the IDE's editor; the designer is told on OK.
  void Edit() override;
};

// The context menu of one component on the form: verbs after the IDE's own, and the double-click.
class TComponentEditor : public TObject {
  QX_CLASS(TComponentEditor, TObject)
 public:
  ~TComponentEditor() override;
  void Initialize(TComponent* AComponent, IDesigner* ADesigner);

  virtual int GetVerbCount() { return 0; }
  virtual String GetVerb(int AIndex) { return String(); }
  virtual void ExecuteVerb(int AIndex) {}
  // The double-click: the first verb when there is one.
  virtual void Edit();

  TComponent* GetComponent() const { return FComponent; }
  IDesigner* GetDesigner() const { return FDesigner; }

 private:
  TComponent* FComponent = nullptr;
  IDesigner* FDesigner = nullptr;
};

// The IDE's dataset editor: the verb "Fields Editor..." (also the double-click) opens the IDE's
// fields editor with the designer class GetDSDesignerClass gives.
class TDataSetEditor : public TComponentEditor {
  QX_CLASS(TDataSetEditor, TComponentEditor)
 public:
  ~TDataSetEditor() override;
  int GetVerbCount() override { return 1; }
  String GetVerb(int AIndex) override;
  void ExecuteVerb(int AIndex) override;

 protected:
  // A TDSDesigner class.
  virtual TClass GetDSDesignerClass();
};

// What the IDE's fields editor asks of the dataset it edits. The IDE makes one per fields editor
// (with the class's virtual constructor) and initializes it over the dataset.
class TDSDesigner : public TObject {
  QX_CLASS(TDSDesigner, TObject)
 public:
  ~TDSDesigner() override;
  void Initialize(TDataSet* ADataSet) { FDataSet = ADataSet; }
  TDataSet* GetDataSet() const { return FDataSet; }

  // Whether the editor offers aggregate fields and internally calculated fields.
  virtual bool SupportsAggregates() { return false; }
  virtual bool SupportsInternalCalc() { return false; }
  // Makes the persistent field of the dataset's field definition AFieldName, owned by AOwner (the
  // form), when the user adds it.
  virtual TField* DoCreateField(const String& AFieldName, TComponent* AOwner);

 private:
  TDataSet* FDataSet = nullptr;
};

// Asked when the form is saved: which source units the form's unit needs for its components.
class TSelectionEditor : public TObject {
  QX_CLASS(TSelectionEditor, TObject)
 public:
  ~TSelectionEditor() override;
  void Initialize(IDesigner* ADesigner) { FDesigner = ADesigner; }
  // Each unit once or more; the IDE adds the missing ones to the uses list.
  virtual void RequiresUnits(const TGetStrProc& AProc) {}
  IDesigner* GetDesigner() const { return FDesigner; }

 private:
  IDesigner* FDesigner = nullptr;
};

// What the package registers, in the order its Register makes the calls.
class IDesignRegistrar {
 public:
  virtual ~IDesignRegistrar() = default;
  // The components of one palette page, in palette order.
  virtual void RegisterComponents(const String& APage, const std::vector<TClass>& AClasses) = 0;
  // Field classes the IDE's fields editor offers.
  virtual void RegisterFields(const std::vector<TClass>& AClasses) = 0;
  // AEditorClass (a TPropertyEditor) edits the properties named APropName of kind AKind (for
  // tkClass: whose class is or derives from APropClass) of AComponentClass and its descendants
  // (nullptr: of any class).
  virtual void RegisterPropertyEditor(TTypeKind AKind, TClass APropClass, TClass AComponentClass,
                                      const String& APropName, TClass AEditorClass) = 0;
  // AEditorClass (a TComponentEditor) for AComponentClass and its descendants.
  virtual void RegisterComponentEditor(TClass AComponentClass, TClass AEditorClass) = 0;
  // AEditorClass (a TSelectionEditor) for AComponentClass and its descendants.
  virtual void RegisterSelectionEditor(TClass AComponentClass, TClass AEditorClass) = 0;
  // The IDE owns the wizard from here and frees it before it unloads the package.
  virtual void RegisterPackageWizard(std::unique_ptr<IDesignWizard> AWizard) = 0;
};

// ---- The package side: forwarded to the registrar while QXDesignRunRegistration runs (a call at
// any other time is a programming error).
void RegisterComponents(const String& APage, const std::vector<TClass>& AClasses);
void RegisterFields(const std::vector<TClass>& AClasses);
void RegisterPropertyEditor(TTypeKind AKind, TClass APropClass, TClass AComponentClass, const String& APropName,
                            TClass AEditorClass);
void RegisterComponentEditor(TClass AComponentClass, TClass AEditorClass);
void RegisterSelectionEditor(TClass AComponentClass, TClass AEditorClass);
void RegisterPackageWizard(std::unique_ptr<IDesignWizard> AWizard);
// Runs ARegister with ARegistrar as the target of the calls above.
void QXDesignRunRegistration(IDesignRegistrar* ARegistrar, void (*ARegister)());

// ---- The host side: its services, for the editors (nullptr outside a host).
void SetDesignIDEServices(IDesignIDEServices* AServices);
IDesignIDEServices* DesignIDEServices();

}  // namespace Quonix

// The entry every package exports under the name "QXDesignPackageRegister".
using TQXDesignRegisterEntry = void(Quonix::IDesignRegistrar* ARegistrar);
// What a package's units do when it starts and when it ends, exported (when it has any) under the
// names "QXDesignPackageInitialize" and "QXDesignPackageFinalize": the host runs the first after it
// has loaded the library, before the registration, and the second after it has freed the
// package's wizards, before it unloads the library.
using TQXDesignUnitEntry = void();
