/*
 * Checks how fetch, update, resource and transaction options inherit, store, count and copy their
 * values. Chain links three containers by callbacks, and a getter walks up from the command until
 * it meets a level that has the value assigned, or the end of the chain. Most tests therefore set
 * a value at one level and read it at a lower one. Others cover values computed from several
 * stored ones, access by property name, change marks and the building of file names.
 */
#include "uQXGUIxIntf.h"
#include "uQXStanOption.h"

#include <gtest/gtest.h>

using namespace Quonix;

namespace {

// manager -> connection -> command, linked by parent callbacks as the components link them.
struct Chain {
  // The callbacks capture this and are asked again on later reads, so a test can cut the command
  // off by clearing CommandAttached in mid-run. For the same reason a Chain must not be copied or
  // moved.
  IPtr<IQXStanOptions> Manager, Connection, Command;
  bool CommandAttached = true;

  Chain() {
    Manager = MakeContainer(false, nullptr);
    Connection = MakeContainer(false, [this](IPtr<IQXStanOptions>& p) { p = Manager; });
    Command = MakeContainer(true, [this](IPtr<IQXStanOptions>& p) { p = CommandAttached ? Connection : nullptr; });
  }
  static IPtr<IQXStanOptions> MakeContainer(bool bottom, TQXOptionsParentCallback cb) {
    // A bottom container differs in its update and resource classes; the fetch class is the same
    // at every level. The casts give both arms of each conditional one common type.
    auto* c = new TQXOptionsContainer(
        nullptr, TQXFetchOptions::StaticClass(),
        bottom ? static_cast<TQXCustomOptionsClass>(TQXBottomUpdateOptions::StaticClass()) : TQXUpdateOptions::StaticClass(),
        bottom ? static_cast<TQXCustomOptionsClass>(TQXBottomResourceOptions::StaticClass())
               : TQXTopResourceOptions::StaticClass(),
        std::move(cb));
    return IPtr<IQXStanOptions>(c);
  }
};

}  // namespace

TEST(Options, ThreeLevelInheritance) {
  Chain c;
  TQXFetchOptions* mgr = c.Manager->GetFetchOptions();
  TQXFetchOptions* conn = c.Connection->GetFetchOptions();
  TQXFetchOptions* cmd = c.Command->GetFetchOptions();

  EXPECT_EQ(cmd->GetRowsetSize(), 50);  // every level unassigned: the top's default
  mgr->SetRowsetSize(200);
  EXPECT_EQ(cmd->GetRowsetSize(), 200);  // assigned at the top
  conn->SetRowsetSize(100);
  EXPECT_EQ(cmd->GetRowsetSize(), 100);  // overridden in the middle
  cmd->SetRowsetSize(100);              // equal to the inherited value, still assigned
  conn->SetRowsetSize(10);
  EXPECT_EQ(cmd->GetRowsetSize(), 100);
  // IsRSS tells whether the value is assigned at this level, which the number alone can't show
  // while it equals the inherited one.
  EXPECT_TRUE(cmd->IsRSS());

  uint32_t v = cmd->GetVersion();
  // This clears the marks but not the fields: the command still holds its 100, and that number
  // comes back below once the command has no parent.
  cmd->SetAssignedValues({});  // unassigned again: inherits, Version untouched
  EXPECT_EQ(cmd->GetRowsetSize(), 10);
  EXPECT_EQ(cmd->GetVersion(), v);
  conn->SetAssignedValues({});
  // The connection's stored 10 is passed over in the same way, so the read goes on to the
  // manager's 200.
  EXPECT_EQ(cmd->GetRowsetSize(), 200);

  // A level whose parent callback answers nil uses its own fields, whatever the bits say.
  c.CommandAttached = false;
  EXPECT_EQ(cmd->GetRowsetSize(), 100);
  cmd->SetAssignedValues({TQXFetchOptionValue::evMode});
  EXPECT_EQ(cmd->GetRowsetSize(), 100);
}

TEST(Options, VersionCountsStoredChanges) {
  Chain c;
  TQXFetchOptions* f = c.Command->GetFetchOptions();
  // The count starts at 1. The second, equal SetRecsMax adds nothing, and RestoreDefaults adds one
  // step while clearing all marks.
  EXPECT_EQ(f->GetVersion(), 1u);
  f->SetRecsMax(10);
  f->SetRecsMax(10);
  EXPECT_EQ(f->GetVersion(), 2u);
  f->RestoreDefaults();
  EXPECT_EQ(f->GetVersion(), 3u);
  EXPECT_TRUE(f->GetAssignedValues().Empty());
}

TEST(Options, ExplicitParentOverridesCallbackAndClearingRestoresIt) {
  Chain c;
  IPtr<IQXStanOptions> other = Chain::MakeContainer(false, nullptr);
  other->GetFetchOptions()->SetRowsetSize(7);
  c.Connection->GetFetchOptions()->SetRowsetSize(8);
  // The explicit parent wins over the callback, so 7 is read instead of the connection's 8.
  // Passing nullptr removes the override, not the callback.
  c.Command->SetParentOptions(other);
  EXPECT_EQ(c.Command->GetFetchOptions()->GetRowsetSize(), 7);
  c.Command->SetParentOptions(nullptr);
  EXPECT_EQ(c.Command->GetFetchOptions()->GetRowsetSize(), 8);
}

TEST(Options, ActualRowsetSize) {
  // With fmOnDemand a limit of 10 cuts 50 down to 10, a limit of 200 leaves 50, and -1 means no
  // limit. fmExactRecsMax takes the limit itself, 200, and falls back to the rowset size when that
  // is 0. The answer is at least 1, even for a rowset size of -5.
  struct Case {
    TQXFetchMode Mode;
    int RowsetSize, RecsMax, Expected;
  } cases[] = {
      {TQXFetchMode::fmOnDemand, 50, -1, 50},  {TQXFetchMode::fmOnDemand, 50, 10, 10},
      {TQXFetchMode::fmOnDemand, 50, 200, 50}, {TQXFetchMode::fmExactRecsMax, 50, 200, 200},
      {TQXFetchMode::fmExactRecsMax, 50, 0, 50}, {TQXFetchMode::fmOnDemand, 0, -1, 1},
      {TQXFetchMode::fmOnDemand, -5, 3, 1},
  };
  Chain c;
  TQXFetchOptions* f = c.Command->GetFetchOptions();
  for (const Case& k : cases) {
    // All three values are set in each round because the object keeps those of the previous case.
    f->SetMode(k.Mode);
    f->SetRowsetSize(k.RowsetSize);
    f->SetRecsMax(k.RecsMax);
    EXPECT_EQ(f->GetActualRowsetSize(), k.Expected) << k.RowsetSize << " " << k.RecsMax;
  }
}

TEST(Options, AssignCopiesOnlyAssignedValues) {
  Chain c;
  TQXFetchOptions* src = c.Connection->GetFetchOptions();
  TQXFetchOptions* dst = c.Command->GetFetchOptions();
  uint32_t v = dst->GetVersion();
  dst->Assign(src);  // nothing assigned in the source
  EXPECT_EQ(dst->GetVersion(), v);
  dst->SetRecsSkip(5);
  src->SetRowsetSize(33);
  src->SetItems({TQXFetchItem::fiBlobs});
  dst->Assign(src);
  // Assign merges: evRecsSkip was set at the destination alone and stays. The version moves by 3,
  // one for RecsSkip and one for each of the two copied values.
  EXPECT_EQ(dst->GetAssignedValues(),
            (TQXFetchOptionValues{TQXFetchOptionValue::evRowsetSize, TQXFetchOptionValue::evItems,
                                  TQXFetchOptionValue::evRecsSkip}));
  EXPECT_EQ(dst->GetRecsSkip(), 5);
  EXPECT_EQ(dst->GetVersion(), v + 3);
  EXPECT_THROW(dst->Assign(c.Command->GetUpdateOptions()), EConvertError);

  // Top values travel between top sets only; the bottom set keeps its own file name.
  auto* top = static_cast<TQXTopResourceOptions*>(c.Connection->GetResourceOptions());
  top->SetMaxCursors(9);
  top->SetParamCreate(false);
  auto* top2 = static_cast<TQXTopResourceOptions*>(c.Manager->GetResourceOptions());
  // Both sides are top sets, so MaxCursors travels as well as the shared ParamCreate.
  top2->Assign(top);
  EXPECT_EQ(top2->GetMaxCursors(), 9);
  EXPECT_FALSE(top2->GetParamCreate());
  auto* bottom = static_cast<TQXBottomResourceOptions*>(c.Command->GetResourceOptions());
  bottom->SetPersistentFileName(u"x.qxb");
  bottom->Assign(top);
  EXPECT_FALSE(bottom->GetParamCreate());
  // The command would read false from the connection by inheritance anyway, so the flag is what
  // proves that the value was copied.
  EXPECT_TRUE(bottom->IsPCS());
  EXPECT_EQ(bottom->GetPersistentFileName(), u"x.qxb");
}

TEST(Options, UpdateSetComputedValues) {
  Chain c;
  TQXUpdateOptions* conn = c.Connection->GetUpdateOptions();
  TQXUpdateOptions* cmd = c.Command->GetUpdateOptions();

  // ReadOnly has no storage of its own: setting it assigns the enable values at the command, which
  // is why the connection's later EnableInsert no longer gets through.
  cmd->SetReadOnly(true);
  EXPECT_TRUE(cmd->GetReadOnly());
  conn->SetEnableInsert(true);
  EXPECT_FALSE(cmd->GetEnableInsert());  // assigned at the command by ReadOnly

  cmd->SetUpdateMode(TUpdateMode::upWhereAll);
  cmd->SetFastUpdates(true);
  EXPECT_TRUE(cmd->GetFastUpdates());
  conn->SetRefreshMode(TQXRefreshMode::rmAll);
  // Switching off clears the marks instead of restoring what stood before, so the upWhereAll set
  // above is lost. UpdateMode falls back to the default and RefreshMode comes from the connection.
  cmd->SetFastUpdates(false);  // the seven values inherit again
  EXPECT_EQ(cmd->GetRefreshMode(), TQXRefreshMode::rmAll);
  EXPECT_EQ(cmd->GetUpdateMode(), TUpdateMode::upWhereKeyOnly);
  EXPECT_FALSE(cmd->IsUMS());

  // RequestLive: fiMeta added to the inherited items at the command level.
  c.Connection->GetFetchOptions()->SetItems({TQXFetchItem::fiBlobs});
  cmd->SetReadOnly(false);
  // Being writable is not enough: the items inherited from the connection lack fiMeta, so the
  // request is not live yet.
  EXPECT_FALSE(cmd->GetRequestLive());
  cmd->SetRequestLive(true);
  // The result is a union stored at the command, so from here on a change of the connection's
  // items no longer reaches it.
  EXPECT_EQ(c.Command->GetFetchOptions()->GetItems(), (TQXFetchItems{TQXFetchItem::fiBlobs, TQXFetchItem::fiMeta}));
  EXPECT_TRUE(c.Command->GetFetchOptions()->IsIS());
  EXPECT_TRUE(cmd->GetRequestLive());
  cmd->SetRequestLive(false);
  // Turning RequestLive off makes the set read-only rather than just taking fiMeta away.
  EXPECT_TRUE(cmd->GetReadOnly());

  // Bottom values stay at their level.
  auto* b = static_cast<TQXBottomUpdateOptions*>(cmd);
  uint32_t v = b->GetVersion();
  b->SetKeyFields(u"ID");
  b->SetKeyFields(u"ID");
  EXPECT_EQ(b->GetVersion(), v + 1);
  // The sibling has the same parent as the command, so an empty answer shows that KeyFields went
  // neither up to the connection nor across.
  IPtr<IQXStanOptions> sibling = Chain::MakeContainer(true, [&](IPtr<IQXStanOptions>& p) { p = c.Connection; });
  EXPECT_EQ(static_cast<TQXBottomUpdateOptions*>(sibling->GetUpdateOptions())->GetKeyFields(), u"");
}

TEST(Options, CheckRequest) {
  using R = TQXUpdateRowOption;
  using A = TQXActionRequest;
  // A deferred lock request passes when the lock point is deferred too, and uoOneMomLock turns
  // that round. Cached updates refuse arUpdate and the deferred lock but still let an immediate
  // lock through. Generators are fetched at gpImmediate without row options and at gpDeferred with
  // uoDeferredGenGet.
  struct Case {
    A Request;
    TQXUpdateRowOptions Row;
    bool Cached;
    TQXLockPoint Lock;
    TQXFetchGeneratorsPoint Gen;
    bool Expected;
  } cases[] = {
      {A::arLock, {R::uoDeferredLock}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, true},
      {A::arLock, {R::uoDeferredLock}, false, TQXLockPoint::lpImmediate, TQXFetchGeneratorsPoint::gpDeferred, false},
      {A::arLock, {R::uoDeferredLock, R::uoOneMomLock}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, false},
      {A::arLock, {R::uoDeferredLock, R::uoOneMomLock}, false, TQXLockPoint::lpImmediate, TQXFetchGeneratorsPoint::gpDeferred, true},
      {A::arLock, {R::uoImmediateUpd, R::uoDeferredLock}, true, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, false},
      {A::arLock, {R::uoImmediateUpd}, true, TQXLockPoint::lpImmediate, TQXFetchGeneratorsPoint::gpDeferred, true},
      {A::arUpdate, {R::uoImmediateUpd}, true, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, false},
      {A::arUpdate, {R::uoImmediateUpd}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, true},
      {A::arFetchGenerators, {}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpImmediate, true},
      {A::arFetchGenerators, {}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, false},
      {A::arFetchGenerators, {}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpNone, false},
      {A::arFetchGenerators, {R::uoDeferredGenGet}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpDeferred, true},
      {A::arFetchGenerators, {R::uoDeferredGenGet}, false, TQXLockPoint::lpDeferred, TQXFetchGeneratorsPoint::gpImmediate, false},
  };
  Chain c;
  TQXUpdateOptions* u = c.Connection->GetUpdateOptions();
  int i = 0;
  for (const Case& k : cases) {
    // The points are set at the connection while the check runs at the command, so every case also
    // depends on inheritance.
    u->SetLockPoint(k.Lock);
    u->SetFetchGeneratorsPoint(k.Gen);
    EXPECT_EQ(c.Command->GetUpdateOptions()->CheckRequest(k.Request, k.Row, k.Cached), k.Expected) << "case " << i;
    ++i;
  }
}

TEST(Options, ResourceTopValuesAndPreprocessing) {
  Chain c;
  TQXResourceOptions* cmd = c.Command->GetResourceOptions();
  auto* conn = static_cast<TQXTopResourceOptions*>(c.Connection->GetResourceOptions());
  EXPECT_EQ(cmd->GetBackupExt(), u".BAK");
  conn->SetDefaultStoreFormat(TQXStorageFormat::sfXML);
  conn->SetBackupExt(u".OLD");
  EXPECT_EQ(cmd->GetDefaultStoreFormat(), TQXStorageFormat::sfXML);
  EXPECT_EQ(cmd->GetBackupExt(), u".OLD");
  c.CommandAttached = false;  // a bottom set at the end of the chain: fixed defaults
  EXPECT_EQ(cmd->GetDefaultStoreFormat(), TQXStorageFormat::sfAuto);
  EXPECT_EQ(cmd->GetBackupExt(), u".BAK");
  // The connection's format and extension are out of reach now; a bottom set holds no such fields
  // of its own to fall back on.
  EXPECT_EQ(cmd->GetDefaultStoreFolder(), u"");

  // A computed value: the setter writes the five switches listed below, and each of them then
  // counts as assigned.
  cmd->SetPreprocessCmdText(false);
  EXPECT_FALSE(cmd->GetPreprocessCmdText());
  for (const char16_t* key : {u"ParamCreate", u"MacroCreate", u"ParamExpand", u"MacroExpand", u"EscapeExpand"})
    EXPECT_TRUE(IsStoredProp(cmd, *GetPropInfo(cmd, key))) << Utf8Encode(key);
  // One switch of the five is enough for the getter to answer true again.
  cmd->SetMacroExpand(true);
  EXPECT_TRUE(cmd->GetPreprocessCmdText());
}

TEST(Options, TopValueUnderNonTopParentIsAnInvalidCast) {
  // Not built by the level table, but must fail cleanly rather than misread memory.
  IPtr<IQXStanOptions> bottomParent = Chain::MakeContainer(true, nullptr);
  IPtr<IQXStanOptions> top = Chain::MakeContainer(false, [&](IPtr<IQXStanOptions>& p) { p = bottomParent; });
  auto* t = static_cast<TQXTopResourceOptions*>(top->GetResourceOptions());
  // MaxCursors is unassigned at t, so the getter turns to the parent, finds a bottom set there and
  // fails in a checked cast.
  EXPECT_THROW(t->GetMaxCursors(), EInvalidCast);
}

TEST(Options, PublishedPropertiesByName) {
  Chain c;
  TQXFetchOptions* f = c.Command->GetFetchOptions();
  // Property names are matched without regard to case, so "mode" reaches Mode.
  SetEnumProp(f, u"mode", u"fmAll");
  EXPECT_EQ(f->GetMode(), TQXFetchMode::fmAll);
  EXPECT_EQ(GetEnumProp(f, u"Mode"), u"fmAll");
  SetSetProp(f, u"Items", u"[fiMeta, fiBlobs]");
  // The text lists the items in the order of the enumeration and not in the order they were given.
  EXPECT_EQ(GetSetProp(f, u"Items"), u"[fiBlobs, fiMeta]");
  SetOrdProp(f, u"RowsetSize", 77);
  EXPECT_EQ(f->GetRowsetSize(), 77);
  // The three refusals differ: an unknown value name, a property read as the wrong kind, and a
  // property that does not exist.
  EXPECT_THROW(SetEnumProp(f, u"Mode", u"fmNothing"), EPropertyError);
  EXPECT_THROW(GetStrProp(f, u"Mode"), EPropertyError);
  EXPECT_THROW(GetOrdProp(f, u"NoSuchProperty"), EPropertyError);

  // Only assigned values are stored; computed ones never.
  const TPropInfo* cursor = GetPropInfo(f, u"CursorKind");
  EXPECT_FALSE(IsStoredProp(f, *cursor));
  EXPECT_TRUE(IsDefaultPropValue(f, *cursor));
  TQXUpdateOptions* u = c.Command->GetUpdateOptions();
  EXPECT_FALSE(IsStoredProp(u, *GetPropInfo(u, u"ReadOnly")));
  // The bottom sets list the parent's rows first.
  auto rows = GetPropList(u);
  EXPECT_EQ(rows.front()->Name, u"AssignedValues");
  EXPECT_EQ(rows.back()->Name, u"AutoIncFields");
  // The two predicates that share a short name in the class hierarchy are kept apart.
  auto* top = c.Connection->GetResourceOptions();
  static_cast<TQXTopResourceOptions*>(top)->SetMaxCursors(4);
  // If both properties shared one predicate, setting MaxCursors would make MacroCreate look stored
  // as well.
  EXPECT_TRUE(IsStoredProp(top, *GetPropInfo(top, u"MaxCursors")));
  EXPECT_FALSE(IsStoredProp(top, *GetPropInfo(top, u"MacroCreate")));
}

TEST(TxOptions, ChangeTracking) {
  TQXTxOptions tx;
  EXPECT_TRUE(tx.GetAutoCommit());
  EXPECT_TRUE(tx.GetChanged().Empty());
  tx.ResetChanged();
  EXPECT_TRUE(tx.GetChanged().Empty());

  tx.SetIsolation(TQXTxIsolation::xiReadCommitted);  // the current value marks nothing
  EXPECT_TRUE(tx.GetChanged().Empty());
  // AutoCommit also drives the two automatic switches. AutoStart was true already and gets no
  // mark, while AutoStop changes and is marked along with AutoCommit.
  tx.SetAutoCommit(false);
  EXPECT_TRUE(tx.GetAutoStart());
  EXPECT_FALSE(tx.GetAutoStop());
  EXPECT_EQ(tx.GetChanged(), (TQXTxValues{TQXTxValue::xoAutoStop, TQXTxValue::xoAutoCommit}));

  tx.ClearChanged();
  // Editing the list is enough to mark xoParams; no setter of tx is called.
  tx.GetParams()->Add(u"wait=5");
  tx.SetIsolation(TQXTxIsolation::xiSnapshot);
  EXPECT_EQ(tx.GetChanged(), (TQXTxValues{TQXTxValue::xoParams, TQXTxValue::xoIsolation}));
  // ResetChanged works the marks out anew from the current values: AutoCommit, still false from
  // above, returns although ClearChanged had dropped its mark.
  tx.ResetChanged();
  EXPECT_EQ(tx.GetChanged(),
            (TQXTxValues{TQXTxValue::xoIsolation, TQXTxValue::xoParams, TQXTxValue::xoAutoCommit}));

  TQXTxOptions copy;
  copy.Assign(&tx);  // copies the source's marks, marks nothing itself
  EXPECT_EQ(copy.GetChanged(), tx.GetChanged());
  EXPECT_EQ(copy.GetParams()->GetText(), tx.GetParams()->GetText());
  copy.ClearChanged();
  // The values are equal by now, so the marks must be copied for their own sake and not arise from
  // differences.
  copy.Assign(&tx);
  EXPECT_EQ(copy.GetChanged(), tx.GetChanged());
  TQXEventAlerterOptions ea;
  EXPECT_THROW(copy.Assign(&ea), EConvertError);
}

TEST(Options, ResolveFileName) {
  Chain c;
  auto* top = static_cast<TQXTopResourceOptions*>(c.Connection->GetResourceOptions());
  auto* cmd = static_cast<TQXBottomResourceOptions*>(c.Command->GetResourceOptions());
  EXPECT_EQ(cmd->ResolveFileName(u""), u"");
  // A bare name gets the extension of the store format. A default extension takes its place once
  // set, and a name that already has one, such as data.txt, is left alone.
  EXPECT_EQ(cmd->ResolveFileName(u"data"), u"data.QXB");
  top->SetDefaultStoreFormat(TQXStorageFormat::sfXML);
  EXPECT_EQ(cmd->ResolveFileName(u"data"), u"data.XML");
  top->SetDefaultStoreExt(u".bin");
  EXPECT_EQ(cmd->ResolveFileName(u"data"), u"data.bin");
  EXPECT_EQ(cmd->ResolveFileName(u"data.txt"), u"data.txt");
  top->SetDefaultStoreFolder(u"/var/store");
  EXPECT_EQ(cmd->ResolveFileName(u"data"), u"/var/store/data.bin");
  // The default folder goes before bare names; a name with its own directory keeps it and gains
  // just the extension.
  EXPECT_EQ(cmd->ResolveFileName(u"/tmp/x/data"), u"/tmp/x/data.bin");
  cmd->SetPersistentFileName(u"$(QX_TEST_STORE_NAME)");
  // The variable is set after the property, so the name is expanded when it is resolved and not
  // when it is stored. An empty argument falls back to the persistent name, which then gets folder
  // and extension like any other.
  setenv("QX_TEST_STORE_NAME", "saved", 1);
  EXPECT_EQ(cmd->ResolveFileName(u""), u"/var/store/saved.bin");
}

TEST(Options, ActualSilentMode) {
  Chain c;
  TQXResourceOptions* r = c.Command->GetResourceOptions();
  // The flag is global, so it is saved and put back at the end for the tests that follow. The
  // checks between are EXPECTs, which carry on after a failure and so reach that line.
  bool saved = FQXGUIxSilentMode;
  FQXGUIxSilentMode = false;
  // A test program runs no GUI, so dialogs are never allowed here.
  EXPECT_EQ(r->GetActualSilentMode(), QXGUIxSilent());
  r->SetSilentMode(true);
  EXPECT_TRUE(r->GetActualSilentMode());
  FQXGUIxSilentMode = saved;
}
