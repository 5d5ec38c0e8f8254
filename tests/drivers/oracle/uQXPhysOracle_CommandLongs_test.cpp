// The Oracle command's LONG parameters on the stand-in client: DML with them runs row by row, each
// value in pieces, the rows' counts summed.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;

TEST_F(OraCommandTest, DMLWithLongParametersRunsRowByRowAndSumsTheCounts) {
  Run(u"CREATE TABLE l (id NUMBER(5), a LONG, b VARCHAR2(4000))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO l (id, a, b) VALUES (:id, :a, :b)");
  TQXParams* params = cmd->GetParams();
  const int rows = 3;
  params->SetArraySize(rows);
  params->ParamByName(u"ID")->SetDataType(F::ftInteger);
  params->ParamByName(u"A")->SetDataType(F::ftMemo);
  params->ParamByName(u"B")->SetDataType(F::ftMemo);
  std::vector<std::string> texts;
  for (int i = 0; i < rows; ++i) {
    // Past the piece size of 256 KB, each row its own length.
    texts.push_back(std::string(600000 + static_cast<size_t>(i) * 1000, static_cast<char>('a' + i)));
    params->ParamByName(u"ID")->SetAsIntegers(i, i);
    params->ParamByName(u"A")->SetBlobRawData(static_cast<int32_t>(texts[static_cast<size_t>(i)].size()),
                                            texts[static_cast<size_t>(i)].data(), i);
    const std::string b = "row " + std::to_string(i);
    params->ParamByName(u"B")->SetBlobRawData(static_cast<int32_t>(b.size()), b.data(), i);
  }
  cmd->Execute(rows, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), rows);
  for (int i = 0; i < rows; ++i) {
    SCOPED_TRACE(i);
    const std::string where = " FROM l WHERE id = " + std::to_string(i);
    EXPECT_TRUE(RawValue("SELECT a" + where) == texts[static_cast<size_t>(i)]);
    EXPECT_EQ(RawValue("SELECT b" + where), "row " + std::to_string(i));
  }
}

// A block takes a LONG as one value of the even size below PL/SQL's 32767 bytes; a longer one is
// refused before it could pass its element.
TEST_F(OraCommandTest, ALongInABlockIsOneValueOfAtMostItsElement) {
  IPtr<IQXPhysCommand> cmd = Command(u"BEGIN :y := :x; END;");
  TQXParam* x = cmd->GetParams()->ParamByName(u"X");
  TQXParam* y = cmd->GetParams()->ParamByName(u"Y");
  x->SetDataType(F::ftMemo);
  x->SetParamType(TParamType::ptInput);
  y->SetDataType(F::ftMemo);
  y->SetParamType(TParamType::ptOutput);
  for (const size_t size : {size_t{32766}, size_t{100}}) {
    SCOPED_TRACE(size);
    const std::string text(size, static_cast<char>('a' + size % 26));
    x->SetBlobRawData(static_cast<int32_t>(text.size()), text.data());
    cmd->Execute(1, 0, true);
    int32_t length = 0;
    void* data = nullptr;
    ASSERT_TRUE(y->GetBlobRawData(length, data));
    EXPECT_TRUE(std::string(static_cast<char*>(data), static_cast<size_t>(length)) == text) << length;
  }
  const std::string over(32767, 'o');
  x->SetBlobRawData(static_cast<int32_t>(over.size()), over.data());
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 345);
}

}  // namespace
}  // namespace QuonixTest
