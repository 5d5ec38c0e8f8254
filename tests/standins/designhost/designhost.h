// A host IDE for tests: it loads a design-time package the way the IDE does (the package's
// shared library and its exported entry), records every registration in order, hands out a
// designer over a form of its own with a selection, makes the registered editors for a
// component's property as the object inspector would, and answers its own string-list editor
// from a script. Its main menu has the items "FileMenu", "EditMenu", "ToolsMenu" and "HelpMenu";
// its image list, about box and splash screen record what they get. It makes the component editor
// of a placed component as the form designer's context menu would, records each request of its
// fields editor and adds persistent fields through the designer class the request named. Loading
// runs the package's unit start, unloading frees the package's wizards, runs its unit end and
// drops the registrations with the library.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "DesignIntf.h"
#include "RtlLibrary.h"

namespace QuonixTest {

using Quonix::String;
using Quonix::TClass;

// What the host offers: an IDE without a Tools menu, or without about-box or splash services.
struct TQXDesignHostSetup {
  bool FToolsMenu = true;
  bool FAboutBox = true;
  bool FSplash = true;
};

class TQXDesignHost : public Quonix::IDesignRegistrar, public Quonix::IDesignIDEServices, public Quonix::IDesigner {
 public:
  explicit TQXDesignHost(const TQXDesignHostSetup& ASetup = {});
  ~TQXDesignHost() override;

  // Loads the package and runs its registration; a library or an entry that is not there is an
  // exception with the loader's text.
  void Load(const String& APackage);
  // Unloads the package; the registrations are gone.
  void Unload();
  bool IsLoaded() const { return FModule != nullptr; }

  // One line per registration, in order:
  //   "Page <page>: <class> <class> ...", "Fields: <class> ...",
  //   "Property <component class or *>.<property>: <editor>",
  //   "Selection <component class>: <editor>", "Component <component class>: <editor>",
  //   "Wizard <id>: <name>".
  const std::vector<String>& GetLog() const { return FLog; }

  struct TPropertyRegistration {
    Quonix::TTypeKind FKind;
    TClass FPropClass;
    TClass FComponentClass;
    String FPropName;
    TClass FEditorClass;
  };
  const std::vector<TPropertyRegistration>& GetPropertyRegistrations() const { return FProperties; }
  // The palette: each page with its classes, in order.
  const std::vector<std::pair<String, std::vector<TClass>>>& GetPages() const { return FPages; }

  // The editor the inspector would make for AObject's property: the registration of the
  // property's kind and name whose component class is the nearest ancestor of the object's (a
  // registration for any class counts as the farthest; a later one wins over an earlier one of
  // the same class). Null without a registration; a failure when the property does not exist.
  std::unique_ptr<Quonix::TPropertyEditor> PropertyEditor(Quonix::TPersistent* AObject, const String& AProp);
  // The values the inspector's drop-down would show.
  std::vector<String> Values(Quonix::TPersistent* AObject, const String& AProp);

  // The component editor the designer would make for AComponent: the registration whose class
  // is the nearest ancestor of the component's (a later one wins over an earlier one of the same
  // class), initialized over the host's designer; null without one.
  std::unique_ptr<Quonix::TComponentEditor> ComponentEditor(Quonix::TComponent* AComponent);
  // Its verbs, in order.
  std::vector<String> Verbs(Quonix::TComponent* AComponent);

  // "<dataset name>: <designer class>" per request of the fields editor.
  const std::vector<String>& GetFieldsEditorRequests() const { return FFieldsEditorRequests; }
  // The designer of the last request, as the fields editor makes it; null without a request.
  std::unique_ptr<Quonix::TDSDesigner> FieldsDesigner();

  // The package's wizards, in the order registered.
  const std::vector<std::unique_ptr<Quonix::IDesignWizard>>& GetWizards() const { return FWizards; }
  // The item of the main menu's tree named AName; null when there is none.
  Quonix::TDesignMenuItem* FindMenuItem(const String& AName) { return FindMenuItem(&FMainMenu, AName); }

  // The form being designed (owned by the host); components placed on it are owned by it.
  Quonix::TComponent* GetForm() const { return FForm.get(); }
  // Asks every selection editor registered for a class of the form's components (each editor
  // class once, in registration order) for its units.
  std::vector<String> RequiresUnits();

  // IDesigner
  void Modified() override { ++FModifiedCount; }
  Quonix::TComponent* GetRoot() override { return FForm.get(); }
  void GetSelections(std::vector<Quonix::TPersistent*>& AList) override { AList = FSelection; }
  void SetSelections(const std::vector<Quonix::TPersistent*>& AList) override;
  int GetModifiedCount() const { return FModifiedCount; }
  // The selection set by each SetSelections call, in order, as the objects' names.
  const std::vector<String>& GetSelectionLog() const { return FSelectionLog; }

  // The next request of the string-list editor: AOk false is Cancel; on OK the list gets AText.
  TQXDesignHost& AnswerStringList(bool AOk, const String& AText = String());
  // "<caption>: <text before>" per request of the string-list editor.
  const std::vector<String>& GetStringListRequests() const { return FStringListRequests; }

  // IDesignRegistrar
  void RegisterComponents(const String& APage, const std::vector<TClass>& AClasses) override;
  void RegisterFields(const std::vector<TClass>& AClasses) override;
  void RegisterPropertyEditor(Quonix::TTypeKind AKind, TClass APropClass, TClass AComponentClass,
                              const String& APropName, TClass AEditorClass) override;
  void RegisterComponentEditor(TClass AComponentClass, TClass AEditorClass) override;
  void RegisterSelectionEditor(TClass AComponentClass, TClass AEditorClass) override;

  void RegisterPackageWizard(std::unique_ptr<Quonix::IDesignWizard> AWizard) override;

  // IDesignIDEServices
  bool EditStringList(Quonix::TStrings* AStrings, const String& ACaption) override;
  Quonix::TDesignMenuItem* GetMainMenu() override { return &FMainMenu; }
  int AddMaskedImage(const Quonix::TBytes& AImage, uint32_t AMaskColor) override;
  Quonix::IDesignAboutBoxServices* GetAboutBoxServices() override { return FSetup.FAboutBox ? &FAboutBox : nullptr; }
  Quonix::IDesignSplashServices* GetSplashServices() override { return FSetup.FSplash ? &FSplash : nullptr; }
  void ShowFieldsEditor(Quonix::IDesigner* ADesigner, Quonix::TDataSet* ADataSet, TClass ADSDesignerClass) override;

  // The images added, each with its mask colour, by index.
  const std::vector<std::pair<Quonix::TBytes, uint32_t>>& GetImages() const { return FImages; }
  // The about box's entries by index ("<title>: <description>"; removed ones are gone).
  const std::map<int, String>& GetAboutEntries() const { return FAboutBox.FEntries; }
  // The splash screen's titles, in order.
  const std::vector<String>& GetSplashTitles() const { return FSplash.FTitles; }

 private:
  static Quonix::TDesignMenuItem* FindMenuItem(Quonix::TDesignMenuItem* AParent, const String& AName);
  // The package's unit entry AName, when it exports one.
  void RunUnitEntry(const char* AName);

  TQXDesignHostSetup FSetup;
  Quonix::HMODULE FModule = nullptr;
  std::vector<std::pair<TClass, TClass>> FComponentEditors;
  std::vector<String> FFieldsEditorRequests;
  Quonix::TDataSet* FFieldsDataSet = nullptr;
  TClass FFieldsDesignerClass = nullptr;
  std::vector<String> FLog;
  std::vector<TPropertyRegistration> FProperties;
  std::vector<std::pair<String, std::vector<TClass>>> FPages;
  std::vector<std::pair<TClass, TClass>> FSelectionEditors;
  std::unique_ptr<Quonix::TComponent> FForm;
  std::vector<Quonix::TPersistent*> FSelection;
  std::vector<String> FSelectionLog;
  int FModifiedCount = 0;
  struct TStringListAnswer {
    bool FOk;
    String FText;
  };
  std::deque<TStringListAnswer> FStringListAnswers;
  std::vector<String> FStringListRequests;

  std::vector<std::unique_ptr<Quonix::IDesignWizard>> FWizards;
  Quonix::TDesignMenuItem FMainMenu;
  std::vector<std::unique_ptr<Quonix::TDesignMenuItem>> FMenus;
  std::vector<std::pair<Quonix::TBytes, uint32_t>> FImages;
  struct TAboutBox : Quonix::IDesignAboutBoxServices {
    int AddPluginInfo(const String& ATitle, const String& ADescription, const Quonix::TBytes& AImage) override;
    void RemovePluginInfo(int AIndex) override;
    std::map<int, String> FEntries;
    int FNext = 0;
  } FAboutBox;
  struct TSplash : Quonix::IDesignSplashServices {
    void AddPluginBitmap(const String& ATitle, const Quonix::TBytes& AImage) override { FTitles.push_back(ATitle); }
    std::vector<String> FTitles;
  } FSplash;
};

}  // namespace QuonixTest
