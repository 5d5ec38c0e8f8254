// The local-SQL component without a SQLite connection: a connection of another driver refuses
// activation with 1659 and the component stays inactive; the dataset list streams through object
// text without its temporary entries.
#include <gtest/gtest.h>

#include "RtlObjText.h"
#include "uQXCompClient_fixture.h"
#include "uQXPhysSQLiteVDataSet.h"

namespace QuonixTest {
namespace {

int CodeOf(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  } catch (const Exception&) {
    return -1;
  }
  return 0;
}

}  // namespace

TEST(CompLocalSQL, AConnectionOfAnotherDriverIsRefusedWith1659) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Main");
  conn->SetLoginPrompt(false);
  conn->Open();
  TQXLocalSQL local;
  local.SetConnection(conn.get());
  EXPECT_EQ(CodeOf([&] { local.SetActive(true); }), 1659);
  EXPECT_FALSE(local.GetActive());
  // Inactive, the component lets the connection close and open without trying again.
  conn->Close();
  conn->Open();
  EXPECT_FALSE(local.GetActive());
  local.SetConnection(nullptr);
}

TEST(CompLocalSQL, TheDataSetListStreamsWithoutTemporaryEntries) {
  TCompScope scope;
  TQXMemTable a, b;
  a.SetName(u"A");
  b.SetName(u"B");
  TQXLocalSQL local;
  local.SetMultipleCursors(false);
  local.GetDataSets()->Add(&a, u"Orders");
  local.GetDataSets()->Add(&b);
  local.GetDataSets()->Add(&b, u"Scratch")->SetTemporary(true);
  const String text = ObjectToText(&local);
  EXPECT_EQ(text,
            u"object TQXLocalSQL\r\n"
            u"  MultipleCursors = False\r\n"
            u"  DataSets = <\r\n"
            u"    item\r\n"
            u"      Name = 'Orders'\r\n"
            u"    end\r\n"
            u"    item\r\n"
            u"      Name = 'B'\r\n"
            u"    end>\r\n"
            u"end\r\n");

  TQXLocalSQL read;
  ReadObjectText(text, &read);
  ASSERT_EQ(read.GetDataSets()->GetCount(), 2);
  EXPECT_EQ(read.GetDataSets()->GetItems(0)->GetName(), u"Orders");
  EXPECT_EQ(read.GetDataSets()->GetItems(1)->GetName(), u"B");
  EXPECT_FALSE(read.GetMultipleCursors());

  // Nothing stored: nothing written.
  TQXLocalSQL empty;
  empty.GetDataSets()->Add(&a)->SetTemporary(true);
  EXPECT_EQ(ObjectToText(&empty), u"object TQXLocalSQL\r\nend\r\n");
}

}  // namespace QuonixTest
