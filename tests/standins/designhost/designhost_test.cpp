// The host's services a package's wizard uses: the main menu's tree, the image list, the about
// box and the splash screen, and the wizard's life in the host.
#include "designhost.h"

#include <gtest/gtest.h>

namespace QuonixTest {

using namespace Quonix;

namespace {

std::vector<String> Names(const TDesignMenuItem& AMenu) {
  std::vector<String> names;
  for (int i = 0; i < AMenu.GetCount(); ++i) names.push_back(AMenu.GetItems(i)->FName);
  return names;
}

class TTestWizard : public IDesignWizard {
 public:
  explicit TTestWizard(bool& AFreed) : FFreed(AFreed) {}
  ~TTestWizard() override { FFreed = true; }
  String GetIDString() override { return u"Test.Wizard"; }
  String GetName() override { return u"TestWizard"; }
  TDesignWizardStates GetState() override { return {TDesignWizardState::wsEnabled}; }
  void Execute() override {}

 private:
  bool& FFreed;
};

}  // namespace

// An item inserted at the Tools item's place stands right before it; an item that goes leaves
// its parent, and its children stay without one.
TEST(DesignHostMenu, InsertedBeforeToolsAndGoneWithItsItem) {
  TQXDesignHost host;
  TDesignMenuItem* menu = host.GetMainMenu();
  EXPECT_EQ(Names(*menu), (std::vector<String>{u"FileMenu", u"EditMenu", u"ToolsMenu", u"HelpMenu"}));
  int tools = -1;
  for (int i = 0; i < menu->GetCount(); ++i)
    if (menu->GetItems(i)->FName == u"ToolsMenu") tools = i;
  ASSERT_EQ(tools, 2);

  auto child = std::make_unique<TDesignMenuItem>();
  child->FName = u"ChildItem";
  {
    TDesignMenuItem product;
    product.FName = u"ProductMenu";
    product.Add(child.get());
    menu->Insert(tools, &product);
    EXPECT_EQ(Names(*menu), (std::vector<String>{u"FileMenu", u"EditMenu", u"ProductMenu", u"ToolsMenu", u"HelpMenu"}));
    EXPECT_EQ(product.GetParent(), menu);
    EXPECT_EQ(child->GetParent(), &product);

    // Inserting an item again moves it.
    menu->Insert(0, &product);
    EXPECT_EQ(Names(*menu), (std::vector<String>{u"ProductMenu", u"FileMenu", u"EditMenu", u"ToolsMenu", u"HelpMenu"}));
  }
  EXPECT_EQ(Names(*menu), (std::vector<String>{u"FileMenu", u"EditMenu", u"ToolsMenu", u"HelpMenu"}));
  EXPECT_EQ(child->GetParent(), nullptr);
}

TEST(DesignHostServices, ImagesAboutEntriesSplashAndWizardsAreKeptAsGiven) {
  bool freed = false;
  {
    TQXDesignHost host;
    const TBytes picture = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(host.AddMaskedImage(picture, 0xFF00FF), 0);
    EXPECT_EQ(host.AddMaskedImage(picture, 0x000000), 1);
    EXPECT_EQ(host.GetImages().at(1).second, 0x000000u);

    IDesignAboutBoxServices* about = host.GetAboutBoxServices();
    ASSERT_NE(about, nullptr);
    const int first = about->AddPluginInfo(u"Product", u"What it is", picture);
    const int second = about->AddPluginInfo(u"Other", u"Another", picture);
    about->RemovePluginInfo(first);
    EXPECT_EQ(host.GetAboutEntries(), (std::map<int, String>{{second, u"Other: Another"}}));
    host.GetSplashServices()->AddPluginBitmap(u"Product", picture);
    EXPECT_EQ(host.GetSplashTitles(), std::vector<String>{u"Product"});

    host.RegisterPackageWizard(std::make_unique<TTestWizard>(freed));
    EXPECT_EQ(host.GetLog().back(), u"Wizard Test.Wizard: TestWizard");
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed) << "the host frees the wizards it keeps";
}

}  // namespace QuonixTest
