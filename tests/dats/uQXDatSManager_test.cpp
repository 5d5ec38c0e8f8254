// The object model of the local data engine: notices along the owner chain, owning lists,
// names, persistence of lists and named objects, and the registration of the storable classes.
#include "uQXDatSManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

#include "RtlStream.h"
#include "RtlString.h"
#include "uQXDatSManager_fixture.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

namespace Quonix {

// A named object that records what reaches it: the notices sent down to it and the hooks of the
// lists it joins and leaves. As a root it passes notices on to a part, as a table does.
class TQXDatSTestProbe : public TQXDatSNamedObject {
  // The class name matters to the name tests: the default name "TestProbe" comes from it by
  // dropping the prefix, so renaming this class breaks the names they spell out.
  QX_DATS_CLASS(TQXDatSTestProbe, TQXDatSNamedObject)
 public:
  // A copy of the notice's four fields, since the notice itself is only passed by reference. The
  // defaulted comparison lets a test compare whole vectors of notices, so order, number and
  // parameters are checked at once.
  struct TNotice {
    TQXDatSNotificationKind Kind;
    TQXDatSNotificationReason Reason;
    intptr_t Param1;
    intptr_t Param2;
    bool operator==(const TNotice&) const = default;
  };
  // Notices in order of arrival. They pile up until a test clears them, so a test that compares
  // the whole vector must first drop what the setup produced.
  std::vector<TNotice> Seen;
  std::vector<String> Hooks;
  // The owner handed to the last "Removed" hook; it is kept apart from Hooks because that records
  // only the hook names.
  TQXDatSObject* RemovedOwner = nullptr;
  // The list that a probe acting as root hands its notices to. It is a plain pointer with no
  // ownership, null for a probe that has nothing below it.
  TQXDatSList* Part = nullptr;
  // While set, a notice of this kind makes the probe throw, which is how the tests simulate a
  // failure in the middle of a broadcast. Empty means that it refuses nothing.
  std::optional<TQXDatSNotificationKind> FailOn;
  // A flag of the test's, set when the probe dies. It must outlive the probe, because the
  // destructor writes through it.
  bool* Destroyed = nullptr;

  ~TQXDatSTestProbe() override {
    if (Destroyed != nullptr) *Destroyed = true;
  }
  // The order matters: the notice is recorded first, so a refused one still shows up in Seen, and
  // the throw comes before the hand-over, so a refusing root does not pass the notice down to its
  // part.
  void HandleNotification(const TQXDatSNotifyParam& AParam) override {
    Seen.push_back({AParam.FKind, AParam.FReason, AParam.FParam1, AParam.FParam2});
    if (FailOn == AParam.FKind) throw Exception(u"probe refuses");
    if (Part != nullptr) Part->HandleNotification(AParam);
  }
  void DoListInserting() override { Hooks.push_back(u"Inserting"); }
  void DoListInserted() override { Hooks.push_back(u"Inserted"); }
  void DoListRemoving() override { Hooks.push_back(u"Removing"); }
  void DoListRemoved(TQXDatSObject* AOwner) override {
    Hooks.push_back(u"Removed");
    RemovedOwner = AOwner;
  }
  // Counts by kind alone, whatever the reason and the parameters; for tests where other notices
  // may lie in between.
  int Count(TQXDatSNotificationKind AKind) const {
    return static_cast<int>(std::count_if(Seen.begin(), Seen.end(), [&](const TNotice& n) { return n.Kind == AKind; }));
  }
};

// Owning lists of each kind (the engine's own plain lists do not own their members).
class TQXDatSTestList : public TQXDatSList {
  QX_DATS_CLASS(TQXDatSTestList, TQXDatSList)
 public:
  // The true makes the list own its members, and srMetaChange is the reason that its own insert
  // and remove notices carry, as the expected notices below show.
  explicit TQXDatSTestList(TQXDatSObject* AOwner = nullptr) : TQXDatSList(AOwner, true, srMetaChange) {}
};

// The named variant adds the name index and the uniqueness check, on which all the name tests
// rest.
class TQXDatSTestNamedList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSTestNamedList, TQXDatSNamedList)
 public:
  explicit TQXDatSTestNamedList(TQXDatSObject* AOwner = nullptr) : TQXDatSNamedList(AOwner, true, srMetaChange) {}
};

// Takes no owner, unlike the two lists above: the test of bound objects only looks members up and
// needs no tree of notices.
class TQXDatSTestBindedList : public TQXDatSBindedList {
  QX_DATS_CLASS(TQXDatSTestBindedList, TQXDatSBindedList)
 public:
  TQXDatSTestBindedList() : TQXDatSBindedList(nullptr, true, srMetaChange) {}
};

}  // namespace Quonix

namespace {

// Returns a bare pointer, so the caller has to hand the object to an owning list or wrap it in a
// smart pointer. T needs a default constructor and SetName.
template <class T>
T* Named(const String& AName) {
  auto* obj = new T();
  obj->SetName(AName);
  return obj;
}

// The names in member order, so one comparison checks both the order and the spelling.
std::vector<String> Names(const TQXDatSNamedList& AList) {
  std::vector<String> names;
  for (int i = 0; i < AList.GetCount(); ++i) names.push_back(AList.GetItemsI(i)->GetName());
  return names;
}

// root (a probe, no owner) -> list (its part) -> members A and B: the shape of a table holding its
// column list.
struct Tree {
  // Root stands before List because members are built in order of declaration and destroyed in
  // reverse: the list takes the address of a finished root and is gone before its owner is.
  TQXDatSTestProbe Root;
  TQXDatSTestNamedList List{&Root};
  // Bare pointers, since the list owns both probes once the constructor has added them. A test
  // that destroys or removes one must not touch it through the tree afterwards.
  TQXDatSTestProbe* A = new TQXDatSTestProbe();
  TQXDatSTestProbe* B = new TQXDatSTestProbe();
  // Root.Part is set first so that the insert notices already take the full path down. The final
  // Clear drops these notices, and every test starts with empty records. Neither probe has a name
  // set, so A becomes "TestProbe" and B "TestProbe_1".
  Tree() {
    Root.Part = &List;
    List.AddObject(A);
    List.AddObject(B);
    Clear();
  }
  // Empties only the records of the three probes of the tree. FailOn and RemovedOwner stay as they
  // are, probes added later keep their records, and A and B must both still be alive.
  void Clear() {
    for (TQXDatSTestProbe* p : {&Root, A, B}) {
      p->Seen.clear();
      p->Hooks.clear();
    }
  }
};

// Builds the expected record from two pointers, converting them as the engine does, so that a
// notice about a list and its member can be written down by address.
const TQXDatSTestProbe::TNotice Notice(TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason,
                                       const void* AParam1, const void* AParam2) {
  return {AKind, AReason, QXDatSParam(AParam1), QXDatSParam(AParam2)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Notices

TEST(DatSNotify, EveryKindClimbsToTheRootAndReachesEveryObject) {
  Tree t;
  // Parameters of the shape each kind carries: the object concerned, then a record or a flag.
  TQXDatSNamedObjectUpdateInfo rename{t.A->GetName()};
  // Runs over the whole enumeration instead of a fixed set, so a kind added to it later is tested
  // as well.
  for (int kind = 0; kind < EnumCount<TQXDatSNotificationKind>(); ++kind) {
    const auto k = static_cast<TQXDatSNotificationKind>(kind);
    // Inserting is the exception: the list handles it itself and it does not climb. The next test
    // covers it.
    if (k == snObjectInserting) continue;
    SCOPED_TRACE(StringToUtf8(GetEnumName(k)));
    t.Clear();
    // For a name change the second parameter is the address of a rename record, and the named list
    // on the path may read it as such, so a plain 1 would be a bad pointer there. The other kinds
    // get the flag 1.
    const intptr_t param2 = k == snObjectNameChanged ? QXDatSParam(&rename) : 1;
    // Sent from the member A: the notice climbs over the list to the root, and the root passes it
    // down to the list and its members. Each probe must have it exactly once, the sender included;
    // a second copy would make the vectors differ.
    t.A->Notify(k, srDataChange, QXDatSParam(t.A), param2);
    const auto expected = std::vector<TQXDatSTestProbe::TNotice>{{k, srDataChange, QXDatSParam(t.A), param2}};
    EXPECT_EQ(t.Root.Seen, expected);
    EXPECT_EQ(t.A->Seen, expected);
    EXPECT_EQ(t.B->Seen, expected);
  }
}

TEST(DatSNotify, InsertingReachesTheListsMembersButNotItsOwner) {
  Tree t;
  auto* c = new TQXDatSTestProbe();
  t.List.AddObject(c);
  // Inserting: handled by the list itself (its members so far), no climb.
  EXPECT_EQ(t.Root.Count(snObjectInserting), 0);
  // A sees it because it was a member already, while c does not: the notice goes out before c
  // joins the list.
  EXPECT_EQ(t.A->Count(snObjectInserting), 1);
  EXPECT_EQ(c->Count(snObjectInserting), 0);
  // Inserted: climbs to the root and comes down to everyone, the new member included.
  const auto inserted = Notice(snObjectInserted, srMetaChange, &t.List, c);
  EXPECT_EQ(t.Root.Seen.back(), inserted);
  EXPECT_EQ(t.B->Seen.back(), inserted);
  EXPECT_EQ(c->Seen.back(), inserted);
  EXPECT_EQ(c->Hooks, (std::vector<String>{u"Inserting", u"Inserted"}));
}

TEST(DatSNotify, LocksStopPropagationAndLoseTheNotices) {
  Tree t;
  // Locked twice, so the depth is 2. The first unlock leaves 1 and notice 2 is still stopped; the
  // first parameter numbers the notices so that the one arriving later can be told from the lost
  // ones.
  t.List.LockNotification();
  t.List.LockNotification();
  t.A->Notify(snRowStateChanged, srDataChange, 1, 0);
  t.List.UnlockNotification();
  t.A->Notify(snRowStateChanged, srDataChange, 2, 0);
  EXPECT_TRUE(t.Root.Seen.empty()) << "a nested lock holds until the last unlock";
  EXPECT_TRUE(t.B->Seen.empty());

  // Hooks of the list's own members still run while it is locked; the broadcast does not.
  auto* c = new TQXDatSTestProbe();
  t.List.AddObject(c);
  EXPECT_EQ(c->Hooks, (std::vector<String>{u"Inserting", u"Inserted"}));
  EXPECT_TRUE(t.Root.Seen.empty());

  // This unlock brings the depth to 0; the next one finds nothing to release and must not disturb
  // the notice that follows.
  t.List.UnlockNotification();
  t.List.UnlockNotification();  // unmatched: ignored
  t.A->Notify(snRowStateChanged, srDataChange, 3, 0);
  EXPECT_EQ(t.Root.Seen, (std::vector<TQXDatSTestProbe::TNotice>{{snRowStateChanged, srDataChange, 3, 0}}))
      << "nothing locked meanwhile was replayed";

  // Now the sender itself is locked. Notice 4 neither reaches the root, which stays at one record,
  // nor is handled by A, whose single record is notice 3.
  t.A->LockNotification();
  t.A->Notify(snRowStateChanged, srDataChange, 4, 0);
  EXPECT_EQ(t.Root.Seen.size(), 1u);
  EXPECT_TRUE(t.A->Seen.size() == 1 && t.A->GetNotificationLocked());
}

// The depth runs up to 65535, the largest 16-bit number. One more lock raises an assertion instead
// of wrapping round to 0, which would silently unlock the object.
TEST(DatSNotify, LockDepthIsLimitedTo16Bits) {
  TQXDatSObject obj;
  for (int i = 0; i < 65535; ++i) obj.LockNotification();
  EXPECT_THROW(obj.LockNotification(), EAssertionFailed);
}

TEST(DatSNotify, OwnerChainLookups) {
  // manager <- list <- probe <- list <- object, and table <- list <- object. Manager and table are
  // locked: the lists' notices stop there.
  TQXDatSManager manager;
  manager.LockNotification();
  // The order of declaration keeps the teardown valid: inner is destroyed before top, and so
  // before the probe in the middle, which top owns and which is the owner of inner.
  TQXDatSTestList top(&manager);
  auto* middle = new TQXDatSTestProbe();
  top.AddObject(middle);
  TQXDatSTestList inner(middle);
  auto* obj = new TQXDatSObject();
  // A filler at position 0, so that the index 1 expected for obj below cannot be confused with the
  // 0 of an object that has no owner.
  inner.AddObject(new TQXDatSObject());
  inner.AddObject(obj);
  TQXDatSTable table;
  table.LockNotification();
  TQXDatSTestList columns(&table);
  auto* column = new TQXDatSObject();
  columns.AddObject(column);

  EXPECT_EQ(obj->GetList(), &inner);
  EXPECT_EQ(obj->GetManager(), &manager);
  EXPECT_EQ(obj->GetOwnerByClass<TQXDatSTestProbe>(), middle);
  EXPECT_EQ(obj->GetOwnerByClass<TQXDatSTestList>(), &inner) << "the nearest owner of the class";
  // This chain ends in a manager and holds no table, so the lookup runs off its end and gives
  // null.
  EXPECT_EQ(obj->GetTable(), nullptr);
  EXPECT_EQ(middle->GetOwnerByClass<TQXDatSTestProbe>(), nullptr) << "an object is not its own owner";
  EXPECT_EQ(column->GetTable(), &table);
  // GetTable and GetManager count the object itself, unlike GetOwnerByClass, which starts with the
  // owner.
  EXPECT_EQ(table.GetTable(), &table);
  EXPECT_EQ(manager.GetManager(), &manager);
  EXPECT_EQ(obj->GetIndex(), 1);
  EXPECT_EQ(inner.GetIndex(), -1) << "owned by a probe, which is not a list";
  // Two different answers for an object outside any list: 0 without an owner, -1 with an owner
  // that is not a list.
  EXPECT_EQ(TQXDatSObject().GetIndex(), 0);
  EXPECT_THROW(obj->GetOwnerByClass(nullptr), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Lists

TEST(DatSList, CapacityGrowsInSteps) {
  TQXDatSTestList list;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.AddObject(new TQXDatSObject());
    // Notes a capacity only when it differs from the last one, so the vector holds the steps of
    // growth and not one entry per member.
    if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
  }
  // The steps are 4 up to 12, then 16 up to 76, then a quarter of the capacity: 76 + 19 = 95 and
  // 95 + 23 = 118, rounded down. 118 is the first capacity that holds all 100 members.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));

  list.SetMinimumCapacity(10);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 10) << "Clear shrinks to the minimum capacity";
  // Raising the minimum above the present capacity lifts the capacity at once, here from 10 to 50,
  // though the list is empty.
  list.SetMinimumCapacity(50);
  EXPECT_EQ(list.GetCapacity(), 50);
  // The limit itself is not tried here, only the first value past it.
  EXPECT_THROW(list.SetCapacity(TQXDatSList::C_MaxCapacity + 1), EAssertionFailed);
  EXPECT_THROW(list.SetMinimumCapacity(-1), EAssertionFailed);
}

TEST(DatSList, CuttingTheCapacityOfAnOwningListDestroysTheCutMembers) {
  bool destroyed[3] = {};  // outlives the tree: the member that stays writes to it when destroyed
  Tree t;
  // After the loop the list holds A, B and the three new probes at positions 2, 3 and 4. A
  // capacity of 3 therefore keeps the first new probe and cuts the other two.
  for (bool& d : destroyed) {
    auto* p = new TQXDatSTestProbe();
    p->Destroyed = &d;
    t.List.AddObject(p);
  }
  // Both addresses are taken before the cut and serve only for comparison afterwards; the objects
  // behind them no longer exist by then and must not be dereferenced.
  TQXDatSObject* last = t.List.GetItemsI(4);
  TQXDatSObject* fourth = t.List.GetItemsI(3);
  t.Clear();
  t.List.SetCapacity(3);
  EXPECT_EQ(t.List.GetCount(), 3);
  EXPECT_EQ(t.List.GetCapacity(), 3);
  EXPECT_FALSE(destroyed[0]);
  EXPECT_TRUE(destroyed[1] && destroyed[2]);
  // Each left with its notices, the last first.
  std::vector<TQXDatSTestProbe::TNotice> removed;
  // Picks out the two kinds concerned with leaving, so the check does not depend on other notices
  // that a cut might send.
  for (const auto& n : t.Root.Seen)
    if (n.Kind == snObjectRemoving || n.Kind == snObjectRemoved) removed.push_back(n);
  EXPECT_EQ(removed, (std::vector<TQXDatSTestProbe::TNotice>{Notice(snObjectRemoving, srMetaChange, &t.List, last),
                                                             Notice(snObjectRemoved, srMetaChange, &t.List, last),
                                                             Notice(snObjectRemoving, srMetaChange, &t.List, fourth),
                                                             Notice(snObjectRemoved, srMetaChange, &t.List, fourth)}));
}

TEST(DatSList, CuttingTheCapacityOfAListThatOwnsNothingOnlyForgets) {
  // The smart pointers own the objects and are declared before the list, so the objects outlive a
  // list that still refers to them.
  std::vector<std::unique_ptr<TQXDatSObject>> objects;
  TQXDatSList list;
  for (int i = 0; i < 5; ++i) {
    objects.push_back(std::make_unique<TQXDatSObject>());
    list.AddObject(objects.back().get());
  }
  EXPECT_EQ(objects[0]->GetOwner(), nullptr) << "a list that owns nothing is nobody's owner";
  list.SetCapacity(3);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItemsI(2), objects[2].get());
}

TEST(DatSList, RemoveAndDestroy) {
  Tree t;
  TQXDatSTestProbe stranger;
  // Remove gives the position that the object had, or -1 for an object that is not a member; in
  // that case the list stays as it is and no notice is sent.
  EXPECT_EQ(t.List.Remove(&stranger), -1);
  EXPECT_EQ(t.List.GetCount(), 2);
  EXPECT_TRUE(t.Root.Seen.empty());

  // Removing without destroying hands the object back, hooks and notices included.
  EXPECT_EQ(t.List.Remove(t.A, true), 0);
  // With true as second argument the object is taken out but not destroyed, so the test has to own
  // it. It stays alive to the end, which the call of Clear below needs, as that still reaches A
  // through the tree.
  std::unique_ptr<TQXDatSTestProbe> a(t.A);
  EXPECT_EQ(a->GetOwner(), nullptr);
  EXPECT_EQ(a->Hooks, (std::vector<String>{u"Removing", u"Removed"}));
  EXPECT_EQ(a->RemovedOwner, &t.Root) << "the hook receives the list's own owner";
  EXPECT_EQ(t.Root.Seen.back(), Notice(snObjectRemoved, srMetaChange, &t.List, a.get()));

  // Destroying a member takes it out of its list first, once.
  t.Clear();
  // The member's destructor takes it out of the list. One notice of each kind shows that the list
  // does not remove it a second time.
  delete t.B;
  EXPECT_EQ(t.List.GetCount(), 0);
  EXPECT_EQ(t.Root.Count(snObjectRemoving), 1);
  EXPECT_EQ(t.Root.Count(snObjectRemoved), 1);
}

TEST(DatSList, DestroyedMemberLeavesItsListEvenWhenANoticeFails) {
  Tree t;
  // The exception arises inside a destructor, where letting it out would end the program. The list
  // must also drop the member and its name all the same, or it would keep a dangling pointer.
  t.Root.FailOn = snObjectRemoving;
  delete t.A;
  EXPECT_EQ(t.List.GetCount(), 1);
  EXPECT_EQ(t.List.GetItemsI(0), t.B);
  // "TestProbe" was the default name of A. B carries "TestProbe_1", so the lookup cannot find the
  // wrong member.
  EXPECT_FALSE(t.List.ContainsName(u"TestProbe"));
}

TEST(DatSList, InsertPositionsMoveAndCopy) {
  std::vector<std::unique_ptr<TQXDatSObject>> objs;
  for (int i = 0; i < 4; ++i) objs.push_back(std::make_unique<TQXDatSObject>());
  TQXDatSList list;
  list.AddObject(objs[0].get());
  list.AddObjectAt(objs[1].get(), 0);
  list.AddObjectAt(objs[2].get(), 1);
  list.AddObjectAt(objs[3].get(), list.GetCount());
  // A snapshot of the member pointers, so that each step below is compared as a whole order.
  const auto order = [&] {
    std::vector<TQXDatSObject*> r;
    for (int i = 0; i < list.GetCount(); ++i) r.push_back(list.GetItemsI(i));
    return r;
  };
  EXPECT_EQ(order(), (std::vector<TQXDatSObject*>{objs[1].get(), objs[2].get(), objs[0].get(), objs[3].get()}));
  // The second argument is the position after the move: from 1, 2, 0, 3 the object 1 is taken out
  // and put at place 2 of the remaining three, which gives 2, 0, 1, 3.
  list.Move(0, 2);
  EXPECT_EQ(order(), (std::vector<TQXDatSObject*>{objs[2].get(), objs[0].get(), objs[1].get(), objs[3].get()}));
  list.Move(3, 0);
  EXPECT_EQ(order(), (std::vector<TQXDatSObject*>{objs[3].get(), objs[2].get(), objs[0].get(), objs[1].get()}));

  TQXDatSList copy;
  // Copies the references, not the objects, unlike Assign, which builds new members. Neither list
  // owns them; objs does.
  copy.Copy(&list);
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy.GetItemsI(0), objs[3].get()) << "members are shared";
  EXPECT_TRUE(copy.IsEqualTo(&list));

  // An insertion may go as far as the count, here 4, as the insertion at GetCount() above shows; 6
  // lies beyond it. A move needs an existing position, so for Move 4 is already too far.
  EXPECT_THROW(list.AddObjectAt(objs[0].get(), 6), EAssertionFailed);
  EXPECT_THROW(list.AddObject(nullptr), EAssertionFailed);
  EXPECT_THROW(list.Move(0, 4), EAssertionFailed);
}

// A list keeps its members in blocks of TQXDatSListItems::CBlockSize references; insertions,
// removals and moves at and across the block borders must leave exactly the order a plain
// vector has after the same steps, and every lookup must agree with it.
TEST(DatSList, BlockBordersKeepTheOrderOfAVectorModel) {
  constexpr int B = TQXDatSListItems::CBlockSize;
  // Positions below zero count from the end (-1 is the count for an insertion, the last member
  // otherwise).
  struct TStep {
    char Op;  // 'i' insert at A, 'r' remove at A, 'm' move A to B
    int A;
    int B = 0;
  };
  // One scenario: the list is filled with Filled members, then each step is done on the list and
  // on the vector alike. The positions are chosen from that fill and the steps before, so changing
  // either can push a later step out of range.
  struct TScript {
    const char* Name;
    int Filled;  // members appended first
    std::vector<TStep> Steps;
  };
  // Example, the first script: B - 2 members, and two insertions fill the first block exactly. The
  // insertion at 5 makes B + 1 members, so one spills into a second block. After one more at the
  // end, the removal at B takes the first member of that second block. The moves between B + 3 and
  // B + 900 stay within one block only if a block holds more than 900 references.
  const std::vector<TScript> scripts = {
      {"first block grows into the second", B - 2, {{'i', 0}, {'i', B - 1}, {'i', 5}, {'i', -1}, {'r', B}, {'r', 0}}},
      {"insertions at the borders", 3 * B,
       {{'i', 0}, {'i', B - 1}, {'i', B}, {'i', B + 1}, {'i', 2 * B}, {'i', -1}, {'i', 3 * B + 3}}},
      {"removals at the borders", 3 * B + 2,
       {{'r', 0}, {'r', B - 1}, {'r', B}, {'r', 2 * B - 1}, {'r', 2 * B}, {'r', -1}, {'r', 3 * B - 5}}},
      {"moves across and within blocks", 3 * B + 7,
       {{'m', 0, -1}, {'m', -1, 0}, {'m', B - 1, B}, {'m', B, B - 1}, {'m', 2 * B - 1, 5}, {'m', 5, 2 * B - 1},
        {'m', B + 3, B + 900}, {'m', B + 900, B + 3}, {'m', 10, 10}, {'m', 3 * B + 6, B}}},
      {"emptied from the front and filled again", 2 * B + 1,
       {{'r', 0}, {'r', 0}, {'m', 0, -1}, {'i', 0}, {'r', B}, {'r', -1}}},
  };
  // Enough objects for the largest script, which reaches 3 * B + 7 members. The pool owns them and
  // outlives every list, since plain lists do not destroy their members.
  std::vector<std::unique_ptr<TQXDatSObject>> pool;
  for (int i = 0; i < 4 * B; ++i) pool.push_back(std::make_unique<TQXDatSObject>());
  // Compares every position, but looks up only every 97th member and the last one, which keeps the
  // searches few in long lists. A failing ASSERT leaves just this lambda, so the test goes on with
  // the next step.
  const auto check = [](const TQXDatSList& AList, const std::vector<TQXDatSObject*>& AModel) {
    ASSERT_EQ(AList.GetCount(), static_cast<int>(AModel.size()));
    for (int i = 0; i < AList.GetCount(); ++i) ASSERT_EQ(AList.GetItemsI(i), AModel[static_cast<size_t>(i)]) << i;
    for (size_t i = 0; i < AModel.size(); i += 97) ASSERT_EQ(AList.IndexOf(AModel[i]), static_cast<int>(i));
    if (!AModel.empty()) {
      ASSERT_EQ(AList.IndexOf(AModel.back()), static_cast<int>(AModel.size()) - 1);
    }
  };
  for (const TScript& script : scripts) {
    SCOPED_TRACE(script.Name);
    TQXDatSList list;
    std::vector<TQXDatSObject*> model, spare;
    for (auto& obj : pool) spare.push_back(obj.get());
    // Hands out objects from the end of the pool. Removed ones go back to spare and may be used
    // again, so an object is in the list at most once at any time.
    const auto take = [&] {
      TQXDatSObject* obj = spare.back();
      spare.pop_back();
      return obj;
    };
    for (int i = 0; i < script.Filled; ++i) {
      model.push_back(take());
      list.AddObject(model.back());
    }
    for (const TStep& step : script.Steps) {
      const int count = static_cast<int>(model.size());
      // Resolves a position counted from the end against the count before the step. With 10
      // members, -1 becomes 10 for an insertion, which appends, and 9 for a removal or a move.
      const auto at = [&](int APos, bool AInsert) { return APos >= 0 ? APos : count + APos + (AInsert ? 1 : 0); };
      SCOPED_TRACE(testing::Message() << step.Op << ' ' << step.A << ' ' << step.B);
      if (step.Op == 'i') {
        const int index = at(step.A, true);
        model.insert(model.begin() + index, take());
        list.AddObjectAt(model[static_cast<size_t>(index)], index);
      } else if (step.Op == 'r') {
        const int index = at(step.A, false);
        spare.push_back(model[static_cast<size_t>(index)]);
        model.erase(model.begin() + index);
        list.RemoveAt(index);
      } else {
        const int from = at(step.A, false), to = at(step.B, false);
        // The model takes the object out first and then inserts it at the target, which makes the
        // target the final position, the meaning that Move has too.
        TQXDatSObject* obj = model[static_cast<size_t>(from)];
        model.erase(model.begin() + from);
        model.insert(model.begin() + to, obj);
        list.Move(from, to);
      }
      check(list, model);
    }
    TQXDatSList copy;
    copy.Copy(&list);
    check(copy, model);
    // The copy is compared with this order once more after the original has been cut and extended;
    // without it the model of the copy would be lost below.
    const std::vector<TQXDatSObject*> copied = model;
    // Cutting the capacity forgets the members past it; the rest stay in order.
    const int kept = std::min<int>(static_cast<int>(model.size()), B + 1);
    list.SetCapacity(kept);
    model.resize(static_cast<size_t>(kept));
    check(list, model);
    // The first pool object is free at this point: objects are taken from the end, and no script
    // uses up the whole pool. Adding it shows that a list can still grow after a cut.
    list.AddObject(pool.front().get());
    model.push_back(pool.front().get());
    check(list, model);
    check(copy, copied);  // the copy has references of its own
  }
}

// Random steps near the block borders, checked against the vector after every step.
TEST(DatSList, RandomStepsAgreeWithAVectorModel) {
  constexpr int B = TQXDatSListItems::CBlockSize;
  std::vector<std::unique_ptr<TQXDatSObject>> pool;
  for (int i = 0; i < 4 * B; ++i) pool.push_back(std::make_unique<TQXDatSObject>());
  // A fixed seed makes each run do the same steps, so the step number in a failure message can be
  // reproduced.
  std::mt19937 random(72);
  TQXDatSList list;
  std::vector<TQXDatSObject*> model;
  // Index of the next unused pool object. Removed objects are not used again here, so no object
  // can occur twice and the final lookups have one right answer.
  size_t next = 0;
  for (; next < 2 * B + 3; ++next) {
    model.push_back(pool[next].get());
    list.AddObject(model.back());
  }
  const auto near = [&](int ACount) {
    // Half of the positions lie within two of a border.
    if (ACount <= 0) return 0;
    // The other half is spread evenly over 0 to ACount - 1.
    if (random() % 2 == 0) return static_cast<int>(random() % static_cast<unsigned>(ACount));
    // Picks a multiple of B and shifts it by -2 to 2. With ACount = 2 * B + 3 the borders are 0, B
    // and 2 * B, and the last of them gives 2 * B - 2 to 2 * B + 2, the last valid position. The
    // clamp catches what falls outside at either end.
    const int border = static_cast<int>(random() % static_cast<unsigned>(ACount / B + 1)) * B;
    return std::clamp(border + static_cast<int>(random() % 5) - 2, 0, ACount - 1);
  };
  for (int step = 0; step < 4000; ++step) {
    const int count = static_cast<int>(model.size());
    // 0 to 2 inserts, 3 to 6 removes, and the rest moves. With fewer than two members it inserts
    // whatever the number, and once the pool is used up the insertions turn into removals.
    const unsigned op = random() % 10;
    if ((op < 3 || count < 2) && next < pool.size()) {
      // Called with count + 1 because an insertion may also go behind the last member.
      const int index = std::min(near(count + 1), count);
      model.insert(model.begin() + index, pool[next++].get());
      list.AddObjectAt(model[static_cast<size_t>(index)], index);
    } else if (op < 7 && count > 0) {
      const int index = near(count);
      model.erase(model.begin() + index);
      list.RemoveAt(index);
    } else if (count > 0) {
      const int from = near(count), to = near(count);
      TQXDatSObject* obj = model[static_cast<size_t>(from)];
      model.erase(model.begin() + from);
      model.insert(model.begin() + to, obj);
      list.Move(from, to);
    }
    ASSERT_EQ(list.GetCount(), static_cast<int>(model.size())) << step;
    // The count is checked after each step, the whole order only after every 16th, which saves
    // time over 4000 steps on a list of several blocks.
    if (step % 16 != 0) continue;
    for (int i = 0; i < list.GetCount(); ++i) ASSERT_EQ(list.GetItemsI(i), model[static_cast<size_t>(i)]) << step;
  }
  for (int i = 0; i < list.GetCount(); ++i) ASSERT_EQ(list.IndexOf(model[static_cast<size_t>(i)]), i);
}

TEST(DatSList, OwningListRefusesAnObjectOwnedElsewhere) {
  TQXDatSTestList first, second;
  auto* obj = new TQXDatSObject();
  first.AddObject(obj);
  // Two owners would destroy the object twice. The refusal leaves it with the first list, which
  // still destroys it at the end.
  EXPECT_THROW(second.AddObject(obj), EAssertionFailed);
  EXPECT_EQ(second.GetCount(), 0);
}

TEST(DatSList, AddExDestroysWhatItCannotAdd) {
  TQXDatSTestNamedList list;
  list.AddObject(Named<TQXDatSTestProbe>(u"X"));
  bool destroyed = false;
  // "X" and "x" count as the same name, so this object is refused with code 1. The caller has no
  // chance to free it, hence AddEx does so; AddObject in the same case leaves the object to the
  // caller.
  auto* clash = Named<TQXDatSTestProbe>(u"x");
  clash->Destroyed = &destroyed;
  EXPECT_EQ(CodeOf([&] { list.AddEx(clash); }), 1);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(DatSList, AssignCreatesCopiesThroughTheVirtualConstructor) {
  TQXDatSTestNamedList source;
  source.SetMinimumCapacity(7);
  source.AddObject(Named<TQXDatSTestProbe>(u"Alpha"));
  source.AddObject(new TQXDatSTestProbe());  // keeps its default name
  source.AddObject(Named<TQXDatSNamedObject>(u"Gamma"));
  TQXDatSTestNamedList target;
  // A member that Assign must replace: it does not show up among the names afterwards.
  target.AddObject(Named<TQXDatSNamedObject>(u"Old"));

  target.Assign(&source);
  EXPECT_EQ(Names(target), (std::vector<String>{u"Alpha", u"TestProbe", u"Gamma"}));
  // Source and target hold objects of the same class at each position, so the copies are made by
  // the class of the source member and not by one class fixed for the list.
  EXPECT_EQ(target.GetItemsI(0)->ClassType(), TQXDatSTestProbe::StaticClass());
  EXPECT_EQ(target.GetItemsI(2)->ClassType(), TQXDatSNamedObject::StaticClass());
  EXPECT_NE(target.GetItemsI(0), source.GetItemsI(0));
  EXPECT_EQ(target.GetMinimumCapacity(), 7);
  EXPECT_TRUE(target.IsEqualTo(&source));
  EXPECT_EQ(target.ItemByName(u"gamma"), target.GetItemsI(2));

  // Changes one name in the source only. The copy no longer equals it, which also shows that the
  // two lists do not share their members.
  source.GetItemsI(1)->SetName(u"Beta");
  EXPECT_FALSE(target.IsEqualTo(&source));
  TQXDatSList notOwning;
  EXPECT_THROW(notOwning.Assign(&source), EAssertionFailed);
  EXPECT_THROW(TQXDatSObject().Assign(&source), EAssertionFailed) << "a class that does not copy says so";
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(DatSNames, DefaultNames) {
  // The prefix is dropped in any letter case, but only when more than a single letter is left:
  // "TQXDatSX" and the bare prefix stay whole, as does a class name without the prefix.
  struct Case {
    const char16_t* ClassName;
    const char16_t* Expected;
  };
  for (const Case& c : {Case{u"TQXDatSColumn", u"Column"}, Case{u"TQXDatSRow", u"Row"},
                        Case{u"tqxdatsTable", u"Table"}, Case{u"TQXDatSX", u"TQXDatSX"},
                        Case{u"TQXDatS", u"TQXDatS"}, Case{u"TProbeClass", u"TProbeClass"}})
    EXPECT_EQ(TQXDatSNamedObject::DefaultNameOf(c.ClassName), c.Expected) << StringToUtf8(c.ClassName);
  TQXDatSTestProbe probe;
  EXPECT_EQ(probe.GetName(), u"TestProbe");
  EXPECT_TRUE(probe.GetIsDefaultName());
  // A default name with a numeric suffix still counts as default, because that is the form a list
  // gives to make names unique.
  probe.SetName(u"TestProbe_3");
  EXPECT_TRUE(probe.GetIsDefaultName());
  probe.SetName(u"Other");
  EXPECT_FALSE(probe.GetIsDefaultName());
}

TEST(DatSNames, NewMembersGetUniqueDefaultNames) {
  TQXDatSTestNamedList list;
  for (int i = 0; i < 3; ++i) list.AddObject(new TQXDatSTestProbe());
  EXPECT_EQ(Names(list), (std::vector<String>{u"TestProbe", u"TestProbe_1", u"TestProbe_2"}));
  EXPECT_TRUE(list.GetItemsI(0)->GetPrevName().empty()) << "a name never set explicitly";
  // Frees a suffix in the middle. The next unnamed member gets "TestProbe_1" again and not
  // "TestProbe_3": the first free number is used, not a running counter.
  list.RemoveByName(u"TestProbe_1");
  list.AddObject(new TQXDatSTestProbe());
  EXPECT_EQ(list.GetItemsI(2)->GetName(), u"TestProbe_1");
  // The suffix goes to the base name, not to an earlier candidate.
  list.AddObject(Named<TQXDatSTestProbe>(u"Col"));
  list.AddObject(Named<TQXDatSTestProbe>(u"Col_1"));
  // "col" clashes with "Col" and "col_1" with "Col_1", so the answer is "col_2" and not "col_1_1".
  // The result keeps the letter case of the request.
  EXPECT_EQ(list.BuildUniqueName(u"col"), u"col_2");
  EXPECT_EQ(list.BuildUniqueName(u"Free"), u"Free");
}

TEST(DatSNames, ClashesIgnoreCaseAndChangeNothing) {
  TQXDatSTestNamedList list;
  auto* id = Named<TQXDatSTestProbe>(u"ID");
  auto* other = Named<TQXDatSTestProbe>(u"Name");
  list.AddObject(id);
  list.AddObject(other);

  // The message quotes the name as it was asked for, "id", and not the spelling of the member that
  // holds it.
  EXPECT_EQ(MessageOf([&] { other->SetName(u"id"); }), u"[Quonix][DatS]-1. Name [id] is duplicated in the list");
  EXPECT_EQ(other->GetName(), u"Name");
  EXPECT_EQ(list.ItemByName(u"NAME"), other);

  // Held by a smart pointer because a refused AddObject does not take the object over; its owner
  // stays null and the test must free it.
  auto clash = std::unique_ptr<TQXDatSTestProbe>(Named<TQXDatSTestProbe>(u"Id"));
  EXPECT_EQ(CodeOf([&] { list.AddObject(clash.get()); }), 1);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(clash->GetOwner(), nullptr);

  // Its own name in another case is no clash; the index follows.
  id->SetName(u"id");
  EXPECT_EQ(id->GetName(), u"id");
  EXPECT_EQ(list.ItemByName(u"ID"), id);
  EXPECT_EQ(list.IndexOfName(u"Id"), 0);
}

TEST(DatSNames, RenameReindexesAndNotifies) {
  Tree t;
  // Gives A an explicit name first, so that the rename measured below goes from one set name to
  // another; the Clear after it drops this first notice.
  t.A->SetName(u"Alpha");
  t.Clear();
  t.A->SetName(u"Beta");
  EXPECT_EQ(t.List.ItemByName(u"beta"), t.A);
  EXPECT_FALSE(t.List.ContainsName(u"Alpha"));
  int index = 0;
  EXPECT_TRUE(t.List.FindRealIndex(u"BETA", index));
  EXPECT_EQ(index, 0);
  // A failed search returns false and sets the index to -1, overwriting the 0 of the search
  // before.
  EXPECT_FALSE(t.List.Find(u"Alpha", index));
  EXPECT_EQ(index, -1);
  // ASSERT and not EXPECT, because the next line takes the last notice, which must exist.
  ASSERT_EQ(t.Root.Count(snObjectNameChanged), 1);
  const auto& notice = t.Root.Seen.back();
  EXPECT_EQ(notice.Reason, srMetaChange);
  EXPECT_EQ(notice.Param1, QXDatSParam(t.A));
  // After a successful rename the previous name is the new one as well, not "Alpha": it holds the
  // last name that was set and went through.
  EXPECT_EQ(t.A->GetPrevName(), u"Beta");

  // The same name again: nothing, not even a notice.
  t.Clear();
  t.A->SetName(u"Beta");
  EXPECT_TRUE(t.Root.Seen.empty());
}

TEST(DatSNames, AMemberWithoutANameIsIndexedWhenItGetsOne) {
  Tree t;
  // An empty name takes the member out of the name index, though it stays in the list.
  t.A->SetName(String());
  EXPECT_FALSE(t.List.ContainsName(u"TestProbe"));
  t.Clear();
  t.A->SetName(u"Alpha");
  EXPECT_EQ(t.Root.Count(snObjectNameChanged), 0) << "it had no name before";
  EXPECT_EQ(t.List.ItemByName(u"alpha"), t.A);
  // The clash proves that the name given after the empty one takes part in the uniqueness check
  // again.
  EXPECT_EQ(CodeOf([&] { t.B->SetName(u"ALPHA"); }), 1);
}

TEST(DatSNames, FailedRenameIsUndone) {
  Tree t;
  t.A->SetName(u"Alpha");
  t.Root.FailOn = snObjectNameChanged;
  // The failure comes after the new name is in place, so the name, the previous name and the index
  // entry all have to be put back.
  EXPECT_THROW(t.A->SetName(u"Beta"), Exception);
  EXPECT_EQ(t.A->GetName(), u"Alpha");
  EXPECT_EQ(t.A->GetPrevName(), u"Alpha");
  EXPECT_EQ(t.List.ItemByName(u"Alpha"), t.A);
  EXPECT_FALSE(t.List.ContainsName(u"Beta")) << "the list indexed the new name before the root failed";
  // With the root willing again the same rename succeeds, so the failed try has left no entry that
  // would clash with it.
  t.Root.FailOn.reset();
  t.A->SetName(u"Beta");
  EXPECT_EQ(t.List.ItemByName(u"Beta"), t.A);
}

// A rename the list does not hear (the member's notices locked) leaves the old name indexed and
// taken, until the member is renamed where the list hears it or leaves the list.
TEST(DatSNames, ARenameTheListDoesNotHearKeepsTheOldNameIndexed) {
  Tree t;
  t.A->SetName(u"Alpha");
  // The lock stops the notice at A itself, so the list does not learn that "Alpha" became "Beta".
  t.A->LockNotification();
  t.A->SetName(u"Beta");
  t.A->UnlockNotification();
  EXPECT_EQ(t.List.ItemByName(u"ALPHA"), t.A);
  EXPECT_FALSE(t.List.ContainsName(u"Beta"));
  // No member bears the name "Alpha" now, yet the entry left in the index still blocks it.
  EXPECT_EQ(CodeOf([&] { t.B->SetName(u"alpha"); }), 1);
  // The reverse case: A is already called "Beta", but the index does not know it, so B gets the
  // name too and two members share it.
  t.B->SetName(u"beta");
  EXPECT_EQ(t.List.ItemByName(u"Beta"), t.B);
  // A failed rename indexes A again under its own name, beside B's: the one indexed last is found.
  t.Root.FailOn = snObjectNameChanged;
  EXPECT_THROW(t.A->SetName(u"Gamma"), Exception);
  t.Root.FailOn.reset();
  EXPECT_FALSE(t.List.ContainsName(u"Alpha"));
  EXPECT_EQ(t.List.ItemByName(u"BETA"), t.A);
  // This rename is heard. It must take away the entry of A for the shared name and leave that of
  // B, which is found again from here on.
  t.A->SetName(u"Gamma");
  EXPECT_EQ(t.List.ItemByName(u"beta"), t.B);
  EXPECT_EQ(t.List.ItemByName(u"gamma"), t.A);
  t.A->LockNotification();
  t.A->SetName(u"Delta");
  // A is indexed as "Gamma" but called "Delta". Leaving the list has to clear the entry it really
  // has, not the one under its present name.
  t.List.Remove(t.A);
  EXPECT_FALSE(t.List.ContainsName(u"Gamma"));
  EXPECT_FALSE(t.List.ContainsName(u"Delta"));
  EXPECT_EQ(t.List.ItemByName(u"beta"), t.B);
}

// Lookups by name agree with a scan of the members while members are appended, inserted, moved,
// removed and renamed, in any letter case.
TEST(DatSNames, LookupsAgreeWithAScanUnderRandomEdits) {
  std::mt19937 random(20261219);
  TQXDatSTestNamedList list;
  int next = 0;
  // Such a name cannot come back, because next only grows and each number is used for one name. A
  // hit for one of these is therefore a stale entry.
  std::vector<String> gone;  // names that no member holds any more
  // Needs at least one member, as it divides by the count; the rule of the minimum of four below
  // sees to that.
  auto pick = [&] { return static_cast<int>(random() % static_cast<unsigned>(list.GetCount())); };
  for (int step = 0; step < 600; ++step) {
    // With fewer than four members it only adds. Otherwise 0 appends, 1 inserts, 2 removes, 3
    // renames, 4 moves and 5 tries a clash.
    const unsigned op = list.GetCount() < 4 ? 0 : random() % 6;
    if (op <= 1) {
      const int at = op == 0 ? -1 : pick();
      list.AddObjectAt(Named<TQXDatSTestProbe>(u"Name" + IntToStr(next++)), at);
    } else if (op == 2) {
      const int at = pick();
      gone.push_back(list.GetItemsI(at)->GetName());
      list.RemoveAt(at);
    } else if (op == 3) {
      TQXDatSNamedObject* member = list.GetItemsI(pick());
      gone.push_back(member->GetName());
      member->SetName(u"Renamed" + IntToStr(next++));
    } else if (op == 4) {
      // The order in which the two picks are drawn is left open by the language. That does no
      // harm, since the checks compare the index with the list itself and not with a separate
      // model.
      list.Move(pick(), pick());
    } else {
      // Another member's name in another letter case clashes and changes nothing.
      const int at = pick();
      const String name = list.GetItemsI(at)->GetName();
      // The next member, wrapping round at the end, is always a different one, since there are at
      // least four here. Taking the same member would be a mere change of case, which is allowed.
      EXPECT_EQ(CodeOf([&] { list.GetItemsI((at + 1) % list.GetCount())->SetName(LowerCase(name)); }), 1);
    }
    // Lower case on one lookup and upper case on the other: neither matches the stored spelling of
    // names such as "Name5", so only a search that ignores case can pass.
    for (int i = 0; i < list.GetCount(); ++i) {
      TQXDatSNamedObject* member = list.GetItemsI(i);
      ASSERT_EQ(list.IndexOfName(LowerCase(member->GetName())), i) << step;
      ASSERT_EQ(list.ItemByName(UpperCase(member->GetName())), member) << step;
    }
    for (const String& name : gone) ASSERT_FALSE(list.ContainsName(name)) << step << " " << Utf8Encode(name);
  }
}

TEST(DatSNames, MissingNamesRaiseError2) {
  TQXDatSTestNamedList list;
  list.AddObject(Named<TQXDatSTestProbe>(u"A"));
  EXPECT_EQ(MessageOf([&] { list.ItemByName(u"nope"); }), u"[Quonix][DatS]-2. Object [nope] is not found");
  // ItemByName and RemoveByName insist on the name and raise code 2, while IndexOfName only
  // reports -1.
  EXPECT_EQ(CodeOf([&] { list.RemoveByName(u"nope"); }), 2);
  EXPECT_EQ(list.IndexOfName(u"nope"), -1);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(DatSNames, BoundObjectsFindBySourceNameAndIdentifier) {
  TQXDatSTestBindedList list;
  auto* a = new TQXDatSBindedObject();
  auto* b = new TQXDatSBindedObject();
  list.AddObject(a);
  list.AddObject(b);
  EXPECT_EQ(a->GetSourceName(), u"BindedObject") << "the default name until set";
  b->SetSourceName(u"CUST_ID");
  b->SetSourceID(7);
  // The lookups by source find b at position 1, which shows that they compare the source values
  // and not the names of the members.
  EXPECT_EQ(list.IndexOfSourceName(u"cust_id"), 1);
  EXPECT_EQ(list.IndexOfSourceID(7), 1);
  EXPECT_EQ(list.IndexOfSourceID(8), -1);
  EXPECT_EQ(list.IndexOfSourceName(u"x"), -1);

  TQXDatSBindedObject copy;
  copy.Assign(b);
  EXPECT_EQ(copy.GetName(), b->GetName());
  EXPECT_EQ(copy.GetSourceName(), u"CUST_ID");
  EXPECT_EQ(copy.GetSourceID(), 7);
}

// ---------------------------------------------------------------------------------------------
// Persistence

namespace {

// The parameter chooses the storage: false for binary, true for XML. Each TEST_P below runs once
// with either.
class DatSStore : public ::testing::TestWithParam<bool> {};

// A list element holding one empty element per name given.
void WriteCrafted(TQXStorage* AStorage, const String& AList, const std::vector<String>& AElements) {
  // Writes the stream by hand, because saving a real list could not produce elements that the list
  // would refuse. Each begin needs its matching end, the list's own last.
  AStorage->WriteObjectBegin(AList);
  for (const String& e : AElements) {
    AStorage->WriteObjectBegin(e);
    AStorage->WriteObjectEnd(e);
  }
  AStorage->WriteObjectEnd(AList);
}

}  // namespace

TEST_P(DatSStore, NamedListRoundTrip) {
  MemStore m(GetParam());
  TQXDatSTestNamedList source;
  source.AddObject(Named<TQXDatSNamedObject>(u"Alpha"));
  source.AddObject(new TQXDatSNamedObject());
  source.AddObject(Named<TQXDatSNamedObject>(u"Gamma"));
  // Opening for writing and reading makes a new storage each time over the same memory stream, and
  // opening for reading goes back to its start. The writer is closed first.
  source.SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();

  TQXDatSTestNamedList loaded;
  loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
  EXPECT_EQ(Names(loaded), (std::vector<String>{u"Alpha", u"NamedObject", u"Gamma"}));
  EXPECT_TRUE(loaded.IsEqualTo(&source));
}

TEST_P(DatSStore, NamedListMergesByName) {
  MemStore m(GetParam());
  TQXDatSTestNamedList source;
  source.AddObject(Named<TQXDatSNamedObject>(u"Alpha"));
  source.AddObject(Named<TQXDatSNamedObject>(u"Beta"));
  source.SaveToStorage(m.Open(TQXStorageMode::smWrite));
  m.Close();

  TQXDatSTestNamedList target;
  // Differs from the stored "Beta" only in case, so the match by name must ignore case. The stored
  // order is Alpha, Beta; the member already there keeps place 0 and Alpha is added behind it.
  auto* beta = Named<TQXDatSNamedObject>(u"BETA");
  target.AddObject(beta);
  target.LoadFromStorage(m.Open(TQXStorageMode::smRead));
  EXPECT_EQ(target.GetCount(), 2);
  EXPECT_EQ(target.GetItemsI(0), beta) << "the member of that name loaded itself";
  EXPECT_EQ(beta->GetName(), u"Beta") << "and took the stored name";
  EXPECT_EQ(target.GetItemsI(1)->GetName(), u"Alpha");
}

TEST_P(DatSStore, NamedAndBoundPropertiesRoundTrip) {
  // A name equal to the default name, and an empty one, are not written: the reader keeps its
  // own (a new object's is the default name). A source name that is empty, the default name or
  // the name is not written and reads back as the name.
  struct Case {
    // The first three fields are set on the object that is saved, the other two are expected after
    // loading. SourceID has to come back unchanged in every case, 0 and -1 included.
    const char16_t* Name;
    const char16_t* SourceName;
    int SourceID;
    const char16_t* LoadedName;
    const char16_t* LoadedSourceName;
  };
  for (const Case& c : {Case{u"BindedObject", u"BindedObject", 0, u"BindedObject", u"BindedObject"},
                        Case{u"", u"", 0, u"BindedObject", u"BindedObject"},
                        Case{u"Total", u"Total", 3, u"Total", u"Total"},
                        Case{u"Total", u"SUM_TOTAL", -1, u"Total", u"SUM_TOTAL"},
                        Case{u"Total", u"BindedObject", 0, u"Total", u"Total"},
                        Case{u"Total", u"", 0, u"Total", u"Total"}}) {
    SCOPED_TRACE(StringToUtf8(c.Name) + "/" + StringToUtf8(c.SourceName));
    MemStore m(GetParam());
    TQXDatSBindedObject obj;
    obj.SetName(c.Name);
    obj.SetSourceName(c.SourceName);
    obj.SetSourceID(c.SourceID);
    obj.SaveToStorage(m.Open(TQXStorageMode::smWrite));
    m.Close();
    // A fresh object, so whatever the stream leaves out shows as its own default. For "Total" with
    // the source name "BindedObject" the latter is not written, and the loaded object answers
    // "Total" for both.
    TQXDatSBindedObject loaded;
    loaded.LoadFromStorage(m.Open(TQXStorageMode::smRead));
    EXPECT_EQ(loaded.GetName(), c.LoadedName);
    EXPECT_EQ(loaded.GetSourceName(), c.LoadedSourceName);
    EXPECT_EQ(loaded.GetSourceID(), c.SourceID);
  }
}

TEST_P(DatSStore, ListsRefuseElementsOfOtherClasses) {
  using TMake = std::function<TQXDatSList*()>;
  // Make builds a new list for each case, since a list that has read something would spoil the
  // count for the next one.
  struct Case {
    TMake Make;
    const char16_t* Valid;  // a member element read before the crafted one, or nil
    const char16_t* Element;
    // 712 where the list cannot take an element of that name, 715 for "NoSuchClass".
    int Code;
  };
  const TMake named = [] { return new TQXDatSTestNamedList(); };
  const TMake plain = [] { return new TQXDatSTestList(); };
  const TMake relations = [] { return new TQXDatSRelationList(); };
  const TMake tables = [] { return new TQXDatSTableList(); };
  for (const Case& c : {Case{relations, nullptr, u"Manager", 712}, Case{tables, nullptr, u"Column", 712},
                        Case{named, u"NamedObject", u"Object", 712}, Case{named, u"NamedObject", u"List", 712},
                        Case{named, u"NamedObject", u"Exception", 712}, Case{plain, u"Object", u"Exception", 712},
                        Case{plain, u"Object", u"Row", 712}, Case{plain, u"Object", u"DatSRow", 712},
                        Case{named, u"NamedObject", u"NoSuchClass", 715}}) {
    const std::unique_ptr<TQXDatSList> list(c.Make());
    SCOPED_TRACE(StringToUtf8(list->ClassName()) + " <- " + StringToUtf8(c.Element));
    MemStore m(GetParam());
    std::vector<String> elements;
    if (c.Valid != nullptr) elements.push_back(c.Valid);
    elements.push_back(c.Element);
    // The outer element gets the name that the list itself streams under, so reading gets as far
    // as the members and fails there, not at the list.
    WriteCrafted(m.Open(TQXStorageMode::smWrite), list->StreamingName(nullptr), elements);
    m.Close();
    TQXStorage* s = m.Open(TQXStorageMode::smRead);
    EXPECT_EQ(CodeOf([&] { list->LoadFromStorage(s); }), c.Code);
    // A member read before the bad element stays in the list; the failure does not undo it.
    EXPECT_EQ(list->GetCount(), c.Valid != nullptr ? 1 : 0) << "nothing of the crafted element was added";
  }
}

INSTANTIATE_TEST_SUITE_P(BothStorages, DatSStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "XML" : "Binary"; });

// ---------------------------------------------------------------------------------------------
// Registration

TEST(DatSRegistration, StorableClassesInTheirOrder) {
  // The order is part of what is tested. TQXDatSRow stands here twice, as "Row" and as "DatSRow",
  // so that streams with either name can be resolved; the last test shows when each is written.
  const std::vector<std::pair<String, TClass>> expected = {
      {u"Object", TQXDatSObject::StaticClass()},
      {u"NamedObject", TQXDatSNamedObject::StaticClass()},
      {u"List", TQXDatSList::StaticClass()},
      {u"NamedList", TQXDatSNamedList::StaticClass()},
      {u"Column", TQXDatSColumn::StaticClass()},
      {u"ColumnList", TQXDatSColumnList::StaticClass()},
      {u"ConstraintBase", TQXDatSConstraintBase::StaticClass()},
      {u"ConstraintList", TQXDatSConstraintList::StaticClass()},
      {u"UniqueConstraint", TQXDatSUniqueConstraint::StaticClass()},
      {u"ForeignKeyConstraint", TQXDatSForeignKeyConstraint::StaticClass()},
      {u"CheckConstraint", TQXDatSCheckConstraint::StaticClass()},
      {u"Relation", TQXDatSRelation::StaticClass()},
      {u"RelationList", TQXDatSRelationList::StaticClass()},
      {u"MechBase", TQXDatSMechBase::StaticClass()},
      {u"ViewMechList", TQXDatSViewMechList::StaticClass()},
      {u"MechSort", TQXDatSMechSort::StaticClass()},
      {u"MechRowState", TQXDatSMechRowState::StaticClass()},
      {u"MechRange", TQXDatSMechRange::StaticClass()},
      {u"MechDistinct", TQXDatSMechDistinct::StaticClass()},
      {u"MechFilter", TQXDatSMechFilter::StaticClass()},
      {u"MechError", TQXDatSMechError::StaticClass()},
      {u"MechDetails", TQXDatSMechDetails::StaticClass()},
      {u"MechChilds", TQXDatSMechChilds::StaticClass()},
      {u"MechMaster", TQXDatSMechMaster::StaticClass()},
      {u"MechParent", TQXDatSMechParent::StaticClass()},
      {u"Row", TQXDatSRow::StaticClass()},
      {u"DatSRow", TQXDatSRow::StaticClass()},
      {u"RowListBase", TQXDatSRowListBase::StaticClass()},
      {u"NestedRowList", TQXDatSNestedRowList::StaticClass()},
      {u"TableRowList", TQXDatSTableRowList::StaticClass()},
      {u"ViewRowList", TQXDatSViewRowList::StaticClass()},
      {u"View", TQXDatSView::StaticClass()},
      {u"ViewList", TQXDatSViewList::StaticClass()},
      {u"Aggregate", TQXDatSAggregate::StaticClass()},
      {u"AggregateList", TQXDatSAggregateList::StaticClass()},
      {u"Table", TQXDatSTable::StaticClass()},
      {u"TableList", TQXDatSTableList::StaticClass()},
      {u"Manager", TQXDatSManager::StaticClass()},
  };
  TQXStorageManager* m = QXStorageManager();
  // The position of "Object" serves as the start, since other units may have registered classes
  // before it. From there the entries must follow one another without a gap.
  const int first = m->IndexOf(u"Object");
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < expected.size(); ++i) {
    const TQXStorageManager::TEntry& entry = m->GetEntry(first + static_cast<int>(i));
    EXPECT_EQ(entry.Name, expected[i].first) << i;
    EXPECT_EQ(entry.Class, expected[i].second) << StringToUtf8(expected[i].first);
  }
  // These classes exist but are not registered under such names, so the storage manager answers -1
  // for them.
  for (const char16_t* absent : {u"BindedObject", u"BindedList", u"RowListWithAggregates", u"UpdatesJournal"})
    EXPECT_EQ(m->IndexOf(absent), -1) << StringToUtf8(absent);
}

TEST(DatSRegistration, RowsAreMadeOnlyByTheirTable) {
  EXPECT_EQ(MessageOf([] { TQXDatSRow::StaticClass()->Create(); }), u"[Quonix][Stan]-712. Cannot read [Row] object");
  TMemoryStream stream;
  TQXBinStorage storage;
  storage.Open(String(), &stream, TQXStorageMode::smWrite);
  // With no options given, the storage uses the current name "Row".
  EXPECT_EQ(TQXDatSRow::StaticClass()->GetStreamingName(&storage), u"Row");
  // Both older stream versions tried here get the name "DatSRow", so the streaming name of the
  // class depends on the version that the storage is asked to write.
  for (int version : {3, 4}) {
    TQXBottomResourceOptions options;
    options.RestoreDefaults();
    options.SetStoreVersion(version);
    TQXBinStorage old(&options);
    old.Open(String(), &stream, TQXStorageMode::smWrite);
    EXPECT_EQ(TQXDatSRow::StaticClass()->GetStreamingName(&old), u"DatSRow") << version;
  }
}
