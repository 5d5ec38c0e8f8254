// The Oracle command's REF cursors on the stand-in client: a block's cursor outputs as record
// sets in turn, renewed by every execution, one the block left unopened passed over, rowsets of
// many rows, and nothing left behind by unprepare.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using TSets = std::vector<std::vector<std::string>>;

class OraRefCursorTest : public OraCommandTest {
 protected:
  void SetUp() override {
    OraCommandTest::SetUp();
    Run(u"CREATE TABLE t (k NUMBER(5), v VARCHAR2(10))");
    for (const char16_t* row : {u"1, 'a'", u"2, 'b'", u"3, 'c'", u"4, 'd'"})
      Run(String(u"INSERT INTO t VALUES (") + row + u")");
  }
  // Every record set of an open of ACmd, each row as its columns' texts joined by "|".
  static TSets Sets(IQXPhysCommand* ACmd) {
    TSets sets;
    for (ACmd->Open(true); ACmd->GetState() == TQXPhysCommandState::csOpen; ACmd->Open(true)) {
      auto table = std::make_unique<TQXDatSTable>();
      ACmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
      // Asked before the fetch ends, so that its closing keeps the sets to come.
      ACmd->SetNextRecordSet(true);
      ACmd->Fetch(table.get(), true, true);
      sets.emplace_back();
      for (int r = 0; r < table->GetRows()->GetCount(); ++r) {
        std::string row;
        for (int c = 0; c < table->GetColumns()->GetCount(); ++c)
          row += (c ? "|" : "") + Utf8Encode(VarToStr(table->GetRows()->GetItemsI(r)->GetData(c)));
        sets.back().push_back(row);
      }
      ACmd->Close();
    }
    ACmd->SetNextRecordSet(false);
    ACmd->Close();
    return sets;
  }
};

TEST_F(OraRefCursorTest, ABlocksCursorsOpenInTurnRenewedByEachExecutionAndAnUnopenedOneIsPassedOver) {
  const int handles = Scene.Control.LiveHandles();
  {
    IPtr<IQXPhysCommand> cmd = Command(
        u"BEGIN OPEN :C1 FOR SELECT k, v FROM t WHERE k >= :K ORDER BY k; "
        u"IF :K IS NULL THEN NULL; ELSE OPEN :C2 FOR SELECT v FROM t WHERE k < :K ORDER BY k; END IF; "
        u"OPEN :C3 FOR SELECT v FROM t WHERE k = 4; END;");
    TQXParams* params = cmd->GetParams();
    params->ParamByName(u"K")->SetDataType(F::ftInteger);
    params->ParamByName(u"K")->SetParamType(TParamType::ptInput);
    for (const char16_t* name : {u"C1", u"C2", u"C3"}) {
      params->ParamByName(name)->SetDataType(F::ftCursor);
      params->ParamByName(name)->SetParamType(TParamType::ptOutput);
    }
    struct TCase {
      Variant Key;
      TSets Sets;
    };
    const TCase cases[] = {
        {Variant(3), {{"3|c", "4|d"}, {"a", "b"}, {"d"}}},
        {Variant(2), {{"2|b", "3|c", "4|d"}, {"a"}, {"d"}}},
        // The second cursor left unopened is passed over: the third still follows.
        {Variant::Null(), {{}, {"d"}}},
        {Variant(4), {{"4|d"}, {"a", "b", "c"}, {"d"}}},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(VarToStr(c.Key).empty() ? "null" : Utf8Encode(VarToStr(c.Key)));
      params->ParamByName(u"K")->SetAsVariant(c.Key);
      EXPECT_EQ(Sets(cmd.Get()), c.Sets);
    }
    // An execution renews them too: the open after it reads its rows.
    params->ParamByName(u"K")->SetAsVariant(Variant(1));
    cmd->Execute(1, 0, true);
    EXPECT_EQ(Sets(cmd.Get()), (TSets{{"1|a", "2|b", "3|c", "4|d"}, {}, {"d"}}));
    // A block opening none of them opens no result set.
    params->ParamByName(u"K")->SetAsVariant(Variant::Null());
    IPtr<IQXPhysCommand> none = Command(u"BEGIN IF :K IS NULL THEN NULL; ELSE OPEN :C FOR SELECT v FROM t; END IF; END;");
    none->GetParams()->ParamByName(u"K")->SetDataType(F::ftInteger);
    none->GetParams()->ParamByName(u"K")->SetParamType(TParamType::ptInput);
    none->GetParams()->ParamByName(u"C")->SetDataType(F::ftCursor);
    none->GetParams()->ParamByName(u"C")->SetParamType(TParamType::ptOutput);
    EXPECT_EQ(Sets(none.Get()), TSets{});
    none->Disconnect();
    cmd->Disconnect();
  }
  EXPECT_EQ(Scene.Control.LiveHandles(), handles);
}

TEST_F(OraRefCursorTest, ManyRowsComeInRowsetsAndTheFirstOnesAreNotLost) {
  for (int k = 5; k <= 120; ++k) Run(u"INSERT INTO t VALUES (" + IntToStr(k) + u", 'x')");
  IPtr<IQXPhysCommand> cmd = Command(u"BEGIN OPEN :C FOR SELECT k FROM t ORDER BY k; END;");
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(7);
  TQXParam* c = cmd->GetParams()->ParamByName(u"C");
  c->SetDataType(F::ftCursor);
  c->SetParamType(TParamType::ptOutput);
  const TSets sets = Sets(cmd.Get());
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].size(), 120u);
  for (int k = 1; k <= 120; ++k) EXPECT_EQ(sets[0][static_cast<size_t>(k - 1)], std::to_string(k));
}

}  // namespace
}  // namespace QuonixTest
