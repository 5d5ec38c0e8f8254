// The dialog components: the dialog obtained from the factory on first use, what is set while a
// component is read from a form handed over when reading ends, later changes passed straight on,
// events forwarded with the component as sender, the defaults left out of the form text, the
// process-wide provider set through the wait cursor, and nothing left installed on a dialog that
// outlives its component.
#include <gtest/gtest.h>

#include "../stan/uQXGUIxLoginDialog_fixture.h"
#include "RtlObjText.h"
#include "uQXCompGUIx.h"

namespace QuonixTest {
namespace {

// Both fixture factories register under this name. The form texts in the tests spell it out as a
// literal, so the two must change together.
constexpr const char16_t* CProvider = u"QxFacadeTest";

// A login dialog that logs what it is given and keeps the events it gets; the last one made is
// reachable, and stays alive while a test holds it.
class TLoggingLoginDialog : public TNullLoginDialog {
  QX_OBJECT_CLASS(TLoggingLoginDialog, TNullLoginDialog)
 public:
  // Not an owner. The constructor sets it, and it is null once the dialog it points to is
  // destroyed.
  static inline TLoggingLoginDialog* Last = nullptr;
  // Counts constructions and is not lowered on destruction, so a dialog that was made and dropped
  // again still shows in the number.
  static inline int Made = 0;
  TLoggingLoginDialog() {
    Last = this;
    ++Made;
  }
  ~TLoggingLoginDialog() override {
    // An older dialog may die after a newer one was made. Without the check its destructor would
    // wipe the pointer to the dialog that is still alive.
    if (Last == this) Last = nullptr;
  }

  // One entry per logging setter, in call order. The component reference and the two event setters
  // stay out of it, so a comparison of the whole log does not cover them.
  std::vector<std::string> Log;
  IInterfaceComponentReference* Ref = nullptr;
  TNotifyEvent Show;
  TQXGUIxLoginDialogEvent Login;
  String Caption;
  // A dialog's own defaults are the component's.
  int Retries = 3;
  bool ChangeExpired = true;
  // Filled through Assign, so it holds its own strings and does not depend on the list the caller
  // passed.
  TStringList Items;

  void SetComponentReference(IInterfaceComponentReference* AValue) override { Ref = AValue; }
  void SetConnectionDef(IQXStanConnectionDef* AValue) override { Log.push_back("def"); }
  void SetCaption(const String& AValue) override {
    Caption = AValue;
    Log.push_back("caption=" + Utf8Encode(AValue));
  }
  String GetCaption() override { return Caption; }
  void SetHistoryEnabled(bool AValue) override { Log.push_back(std::string("history=") + (AValue ? "1" : "0")); }
  // This and the next two log the call but not the value. The order check therefore pins when they
  // are called, not what they are given.
  void SetHistoryWithPassword(bool) override { Log.push_back("withpassword"); }
  void SetHistoryStorage(TQXGUIxLoginHistoryStorage) override { Log.push_back("storage"); }
  void SetHistoryKey(const String&) override { Log.push_back("key"); }
  void SetVisibleItems(TStrings* AValue) override {
    Items.Assign(AValue);
    Log.push_back("items=" + std::to_string(AValue->GetCount()));
  }
  TStrings* GetVisibleItems() override { return &Items; }
  void SetLoginRetries(int AValue) override {
    Retries = AValue;
    Log.push_back("retries=" + std::to_string(AValue));
  }
  int GetLoginRetries() override { return Retries; }
  void SetChangeExpiredPassword(bool AValue) override {
    ChangeExpired = AValue;
    Log.push_back("expired");
  }
  bool GetChangeExpiredPassword() override { return ChangeExpired; }
  // A fixed answer that SetHistoryKey does not change. The tests expect no HistoryKey in the form
  // text, so this has to stay equal to the component's default.
  String GetHistoryKey() override { return u"\\Software\\Velmor\\Quonix\\Profiles"; }
  // Assigning an empty handler makes Show test false, which is how the tests see that a forwarder
  // was removed. SetOnLogin works the same way.
  void SetOnShow(TNotifyEvent AValue) override { Show = std::move(AValue); }
  void SetOnLogin(TQXGUIxLoginDialogEvent AValue) override { Login = std::move(AValue); }
};

// Keeps just the cursor shape. Handlers are dropped and the wait calls do nothing, so a test can
// learn from it only which shape the facade passed on.
class TLoggingCursor : public TQXObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TLoggingCursor, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxWaitCursor)
 public:
  TQXGUIxScreenCursor Cursor = TQXGUIxScreenCursor::gcrNone;
  TQXGUIxScreenCursor GetWaitCursor() override { return Cursor; }
  void SetWaitCursor(TQXGUIxScreenCursor AValue) override { Cursor = AValue; }
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  void StartWait() override {}
  void StopWait() override {}
  void PushWait() override {}
  void PopWait() override {}
  void ForceStopWait() override {}
};

// A login facade read from a form as the form reader does: reading, then Loaded.
class TReadLoginDialog : public TQXGUIxLoginDialog {
 public:
  using TComponent::Loading;
};

// The factories are members, so they are made anew for each test and destroyed after the locals of
// the test body. A facade in a test is thus gone before the factory that served it.
class GUIxFacade : public testing::Test {
 protected:
  void SetUp() override {
    // The counter is static and would otherwise carry over from the test before.
    TLoggingLoginDialog::Made = 0;
    FSavedProvider = FQXGUIxProvider;
  }
  // Some tests change this process-wide name, directly or through the wait cursor. Restoring it
  // here also works when an ASSERT leaves the test early.
  void TearDown() override { FQXGUIxProvider = FSavedProvider; }

  TQXMultyInstanceFactory FLogin{TLoggingLoginDialog::StaticClass(), IQXGUIxLoginDialog::IID, CProvider};
  TQXMultyInstanceFactory FCursor{TLoggingCursor::StaticClass(), IQXGUIxWaitCursor::IID, CProvider};
  String FSavedProvider;
};

TEST_F(GUIxFacade, AFacadeMadeAtRunTimeObtainsItsDialogOnFirstUseAndPassesChangesOn) {
  TQXGUIxLoginDialog facade;
  facade.SetProvider(CProvider);
  EXPECT_EQ(TLoggingLoginDialog::Made, 0) << "nothing made before it is used";
  facade.SetLoginRetries(5);
  ASSERT_EQ(TLoggingLoginDialog::Made, 1);
  TLoggingLoginDialog* dialog = TLoggingLoginDialog::Last;
  EXPECT_EQ(dialog->Retries, 5);
  EXPECT_EQ(dialog->Ref, static_cast<IInterfaceComponentReference*>(&facade)) << "the dialog knows its component";
  // Changed behind the facade's back: had the facade kept its own copy, the next read would give 5
  // instead of 7.
  dialog->Retries = 7;
  EXPECT_EQ(facade.GetLoginRetries(), 7) << "reads come from the dialog";
  facade.SetCaption(u"Sign in");
  EXPECT_EQ(dialog->Caption, u"Sign in");
  EXPECT_EQ(TLoggingLoginDialog::Made, 1) << "one dialog for the component's life";
}

TEST_F(GUIxFacade, WhatIsReadFromAFormIsHandedOverWhenReadingEndsInTheTablesOrder) {
  TReadLoginDialog facade;
  // Puts the component into its loading state before the text is read. Outside that state a setter
  // such as SetCaption goes to the dialog at once, and the check for zero dialogs would fail.
  facade.Loading();
  ReadObjectText(u"object TQXGUIxLoginDialog\r\n  Provider = 'QxFacadeTest'\r\n  Caption = 'Sign in'\r\n"
                 u"  LoginRetries = 1\r\n  HistoryEnabled = True\r\nend\r\n",
                 &facade);
  EXPECT_EQ(TLoggingLoginDialog::Made, 0) << "reading only stores";
  EXPECT_EQ(facade.GetCaption(), u"Sign in");
  facade.Loaded();
  ASSERT_EQ(TLoggingLoginDialog::Made, 1);
  // The text has LoginRetries before HistoryEnabled, yet history comes first here, so the order is
  // the component's own. Entries such as items=2 and expired show that values missing from the
  // text are handed over too.
  EXPECT_EQ(TLoggingLoginDialog::Last->Log,
            (std::vector<std::string>{"def", "caption=Sign in", "history=1", "withpassword", "storage", "key",
                                      "items=2", "retries=1", "expired"}));
}

TEST_F(GUIxFacade, OnlyWhatDiffersFromTheDefaultsIsWritten) {
  // Writing reads every property, from the dialog of the process's default provider.
  FQXGUIxProvider = CProvider;
  TQXGUIxLoginDialog facade;
  const String plain = ObjectToText(&facade);
  for (const char16_t* name : {u"Provider", u"Caption", u"HistoryKey", u"LoginRetries", u"ChangeExpiredPassword"})
    EXPECT_EQ(plain.find(name), String::npos) << Utf8Encode(name) << "\n" << Utf8Encode(plain);
  // The same name as the process default, but now set on the component itself, and that is enough
  // for Provider to be written.
  facade.SetProvider(CProvider);
  facade.SetCaption(u"Sign in");
  const String text = ObjectToText(&facade);
  for (const char16_t* part : {u"Provider = 'QxFacadeTest'", u"Caption = 'Sign in'"})
    EXPECT_NE(text.find(part), String::npos) << Utf8Encode(part) << "\n" << Utf8Encode(text);
  EXPECT_EQ(text.find(u"HistoryKey"), String::npos);
}

TEST_F(GUIxFacade, VisibleItemsAreWrittenOnlyWhenTheyDifferFromTheDefaultAndReadBack) {
  FQXGUIxProvider = CProvider;
  TQXGUIxLoginDialog facade;
  EXPECT_EQ(ObjectToText(&facade).find(u"VisibleItems"), String::npos) << "User_Name and Password: not written";
  TStringList items;
  // Two items, as many as the default has, so the difference must be found by content and not by
  // count.
  items.Add(u"Database");
  items.Add(u"User_Name");
  facade.SetVisibleItems(&items);
  const String text = ObjectToText(&facade);
  EXPECT_NE(text.find(u"VisibleItems.Strings = ("), String::npos) << Utf8Encode(text);
  TReadLoginDialog back;
  back.Loading();
  ReadObjectText(text, &back);
  back.Loaded();
  // Both facades hold a dialog by now. The one for back was made later, so Last points to it.
  ASSERT_NE(TLoggingLoginDialog::Last, nullptr);
  EXPECT_EQ(TLoggingLoginDialog::Last->Items.GetText(), items.GetText()) << "handed over when reading ends";
}

TEST_F(GUIxFacade, EventsReachTheFacadeAndNothingStaysInstalledOnADialogThatOutlivesIt) {
  // Declared outside the block so that its reference keeps the dialog alive after the facade is
  // destroyed. The raw pointer below stays valid for the same reason.
  IPtr<IQXGUIxLoginDialog> kept;
  TLoggingLoginDialog* dialog = nullptr;
  {
    TQXGUIxLoginDialog facade;
    facade.SetProvider(CProvider);
    TObject* shownBy = nullptr;
    facade.SetOnShow([&](TObject* ASender) { shownBy = ASender; });
    kept = facade.GetLoginDialog();
    dialog = TLoggingLoginDialog::Last;
    ASSERT_TRUE(dialog->Show);
    // The dialog names itself as sender, so finding the facade in shownBy proves that the
    // forwarder replaced it.
    dialog->Show(dialog);
    EXPECT_EQ(shownBy, &facade) << "the facade is the sender";
    EXPECT_FALSE(dialog->Login) << "no login handler, no forwarder: the dialog logs in itself";
    facade.SetOnLogin([](TObject*, bool& AResult) { AResult = false; });
    ASSERT_TRUE(dialog->Login);
    // Starts as the opposite of what the handler answers; a call that went nowhere would leave it
    // true.
    bool result = true;
    dialog->Login(dialog, result);
    EXPECT_FALSE(result) << "the handler's answer comes back";
    facade.SetOnLogin(nullptr);
    EXPECT_FALSE(dialog->Login) << "cleared at run time, removed";
    // Installed again so that the end of the block has a login forwarder to remove, not just the
    // one for OnShow.
    facade.SetOnLogin([](TObject*, bool&) {});
  }
  EXPECT_EQ(dialog->Ref, nullptr);
  EXPECT_FALSE(dialog->Show);
  EXPECT_FALSE(dialog->Login) << "a late event reaches no freed component";
}

TEST_F(GUIxFacade, TheWaitCursorsProviderBecomesEveryOtherFacadesDefault) {
  TQXGUIxWaitCursor cursor;
  TQXGUIxLoginDialog login;
  cursor.SetProvider(CProvider);
  EXPECT_EQ(FQXGUIxProvider, CProvider);
  EXPECT_EQ(login.GetProvider(), CProvider) << "no provider of its own: the default";
  cursor.SetScreenCursor(TQXGUIxScreenCursor::gcrHourGlass);
  // The interface pointer is first cast across to the object base. The static_cast after it relies
  // on the factory having made a TLoggingCursor.
  EXPECT_EQ(static_cast<TLoggingCursor*>(dynamic_cast<TQXObject*>(cursor.GetWaitCursor()))->Cursor,
            TQXGUIxScreenCursor::gcrHourGlass);
  login.SetLoginRetries(2);
  EXPECT_EQ(TLoggingLoginDialog::Made, 1);
}

TEST_F(GUIxFacade, AProviderNobodyServesFailsWithTheFactorysErrorAndLeavesNoDialog) {
  TQXGUIxLoginDialog facade;
  // Naming an unknown provider raises nothing yet; the factory is asked when the first property is
  // passed on.
  facade.SetProvider(u"NoSuchProvider");
  EXPECT_THROW(facade.SetLoginRetries(1), Exception);
  EXPECT_EQ(TLoggingLoginDialog::Made, 0);
  facade.SetProvider(CProvider);
  facade.SetLoginRetries(1);
  EXPECT_EQ(TLoggingLoginDialog::Made, 1) << "the next use tries again";
}

}  // namespace
}  // namespace QuonixTest
