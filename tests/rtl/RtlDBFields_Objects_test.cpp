// Blob fields and their streams, structured and array fields, dataset fields with nested datasets,
// variant and aggregate fields, over the vector-backed dataset.
#include <gtest/gtest.h>

#include <functional>

#include "RtlDataSetFixture.h"
#include "RtlFiles.h"

using namespace Quonix;
using namespace Quonix::Testing;
using enum TFieldType;

namespace {

TBytes BytesOf(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }


// Collects what reaches the application's exception handler while it lives.
class TCaughtByApplication {
 public:
  TCaughtByApplication() {
    // The handler captures this, so the object has to stay where it is until the destructor puts
    // the previous handler back. Nested uses must end in reverse order.
    FPrevious = SetApplicationExceptionHandler([this](const Exception& E) { Messages.push_back(E.GetMessage()); });
  }
  ~TCaughtByApplication() { SetApplicationExceptionHandler(FPrevious); }
  std::vector<String> Messages;

 private:
  TApplicationExceptionHandler FPrevious;
};

// A dataset "DS" with an integer column ID, a blob column B and a text column T, over two rows.
struct TBlobDataSet {
  TVecDataSet DataSet;
  TBlobField* Blob = nullptr;

  TBlobDataSet() {
    DataSet.SetName(u"DS");
    DataSet.AddColumn(u"ID", ftInteger);
    DataSet.AddColumn(u"B", ftBlob);
    DataSet.AddColumn(u"T", ftString, 10);
    DataSet.AddRow({1, TCell::Raw("first", 5), std::nullopt});
    DataSet.AddRow({2, TCell::Raw("second", 6), std::nullopt});
    DataSet.Open();
    // The cast is unchecked and relies on a ftBlob column getting a TBlobField. Blob is a default
    // field made by Open, so the pointer is dead once the dataset closes.
    Blob = static_cast<TBlobField*>(DataSet.FieldByName(u"B"));
  }
  std::unique_ptr<TCustomBlobStream> Stream(TBlobStreamMode AMode) { return DataSet.CreateBlobStream(Blob, AMode); }
  static std::string Contents(TStream& AStream) {
    std::string text(static_cast<size_t>(AStream.GetSize()), '\0');
    // Reads from the start whatever the position was, and leaves the position at the end.
    AStream.SetPosition(0);
    AStream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
  }
  // Looks at the row in the source, not at the record being edited, so a new value shows here only
  // after Post.
  TBytes Stored(size_t ARow) const { return DataSet.Rows[ARow].Cells[1].Bytes(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Blob streams

TEST(BlobStream, ReadModeSharesTheRecordsBytesAndWriteModesCopyThem) {
  TBlobDataSet t;
  auto view1 = t.Stream(TBlobStreamMode::bmRead);
  auto view2 = t.Stream(TBlobStreamMode::bmRead);
  EXPECT_EQ(view1->GetMemory(), view2->GetMemory());  // both show the record's own bytes
  EXPECT_EQ(TBlobDataSet::Contents(*view1), "first");
  for (auto write : std::initializer_list<std::function<void(TCustomBlobStream&)>>{
           [](TCustomBlobStream& s) { s.WriteBuffer("x", 1); },
           [](TCustomBlobStream& s) { s.SetSize(1); },
           [](TCustomBlobStream& s) { s.Truncate(); }}) {
    // All three ways of changing the stream, writing, resizing and truncating, are refused with
    // the same field error.
    EXPECT_EQ(DatabaseErrorOf([&] { write(*view1); }), u"DS: Field 'B' is read-only");
  }
  EXPECT_EQ(TBlobDataSet::Contents(*view1), "first");

  t.DataSet.Edit();
  auto copy = t.Stream(TBlobStreamMode::bmReadWrite);
  EXPECT_NE(copy->GetMemory(), view1->GetMemory());
  EXPECT_EQ(TBlobDataSet::Contents(*copy), "first");
  // A bmReadWrite stream starts with a copy of the value, so seeking to the end makes the write
  // append: five bytes plus "!" give "first!".
  copy->Seek(int64_t{0}, TSeekOrigin::soEnd);
  copy->WriteBuffer("!", 1);
  EXPECT_EQ(t.Blob->GetAsString(), u"first");  // nothing reaches the record before Commit
  EXPECT_FALSE(t.Blob->GetModified());
  copy->Commit();
  EXPECT_FALSE(copy->GetModified());
  EXPECT_TRUE(t.Blob->GetModified());
  EXPECT_EQ(t.Blob->GetAsString(), u"first!");

  auto fresh = t.Stream(TBlobStreamMode::bmWrite);
  // Unlike bmReadWrite, bmWrite does not load the current "first!", so the stream starts at size
  // 0.
  EXPECT_EQ(fresh->GetSize(), 0);
  fresh->Commit();  // a write stream replaces the value, even with nothing
  EXPECT_FALSE(t.Blob->GetIsNull());
  EXPECT_EQ(t.Blob->GetAsBytes(), TBytes());
  // Empty and null are different values: the empty commit left a value of no bytes, and it takes
  // Clear to make the field null.
  t.Blob->Clear();
  EXPECT_TRUE(t.Blob->GetIsNull());
  t.DataSet.Post();
  EXPECT_TRUE(t.DataSet.Rows[0].Cells[1].IsNull());
}

TEST(BlobStream, WritingNeedsAnEditAndAWritableField) {
  TBlobDataSet t;
  // The mode is checked when the stream is created, before a byte is written.
  EXPECT_EQ(DatabaseErrorOf([&] { t.Stream(TBlobStreamMode::bmWrite); }), u"DS: Dataset is not in edit or insert mode");
  EXPECT_EQ(DatabaseErrorOf([&] { t.Blob->SetAsString(u"x"); }), u"DS: Dataset is not in edit or insert mode");
  t.DataSet.Edit();
  // Set after Edit, so the dataset's state passes and the field's own flag is what refuses.
  t.Blob->SetReadOnly(true);
  EXPECT_EQ(DatabaseErrorOf([&] { t.Stream(TBlobStreamMode::bmReadWrite); }), u"DS: Field 'B' is read-only");
  t.Blob->SetReadOnly(false);
  t.DataSet.Cancel();
  EXPECT_EQ(t.Stored(0), BytesOf("first"));
}

TEST(BlobStream, AFailingCommitKeepsTheOldValueAndRaises) {
  TBlobDataSet t;
  TCaughtByApplication caught;
  t.DataSet.Edit();
  // One injected failure: the next write to the record raises and the one after it succeeds, as
  // the retried commit below shows.
  t.DataSet.FailWrites = 1;
  EXPECT_EQ(DatabaseErrorOf([&] { t.Blob->SetAsString(u"lost"); }), u"DS: injected failure");
  EXPECT_TRUE(caught.Messages.empty());  // the caller has the error: the stream does not report it again
  EXPECT_EQ(t.Blob->GetAsString(), u"first");
  EXPECT_FALSE(t.Blob->GetModified());

  // A retried commit stores the value.
  auto stream = t.Stream(TBlobStreamMode::bmWrite);
  stream->WriteBuffer("kept", 4);
  t.DataSet.FailWrites = 1;
  EXPECT_THROW(stream->Commit(), EDatabaseError);
  // A failed commit leaves the stream modified with its bytes intact, so calling Commit again is
  // enough to store "kept".
  EXPECT_TRUE(stream->GetModified());
  stream->Commit();
  t.DataSet.Post();
  EXPECT_EQ(t.Stored(0), BytesOf("kept"));
}

TEST(BlobStream, AChangeLeftPendingIsStoredAtDestructionOrReported) {
  {  // stored by the fallback
    TBlobDataSet t;
    t.DataSet.Edit();
    // The stream is a temporary that dies at the end of this statement. Nobody calls Commit, so
    // its destructor stores the pending bytes, in time for Post.
    t.Stream(TBlobStreamMode::bmWrite)->WriteBuffer("late", 4);
    t.DataSet.Post();
    EXPECT_EQ(t.Stored(0), BytesOf("late"));
  }
  {  // refused: reported through the dataset, nothing raised, the old value stays
    TBlobDataSet t;
    TCaughtByApplication caught;
    t.DataSet.Edit();
    t.DataSet.FailWrites = 1;
    // The destructor's own commit meets the injected failure. An exception leaving a destructor
    // would end the program, so the error goes to the application's handler instead.
    EXPECT_NO_THROW(t.Stream(TBlobStreamMode::bmWrite)->WriteBuffer("lost", 4));
    EXPECT_EQ(caught.Messages, std::vector<String>{u"DS: injected failure"});
    t.DataSet.Post();
    EXPECT_EQ(t.Stored(0), BytesOf("first"));
  }
  {  // the dataset went first
    TCaughtByApplication caught;
    // Declared outside the inner block so that it outlives the dataset and its field.
    std::unique_ptr<TCustomBlobStream> stream;
    {
      TBlobDataSet t;
      t.DataSet.Edit();
      stream = t.Stream(TBlobStreamMode::bmWrite);
      stream->WriteBuffer("lost", 4);
    }
    EXPECT_EQ(stream->GetField(), nullptr);
    // An explicit Commit raises to its caller and adds nothing to caught, which is why the list
    // below holds a single message, from the destructor.
    EXPECT_THROW(stream->Commit(), EDatabaseError);
    stream->WriteBuffer("!", 1);  // a new change, never committed
    // The message still names field 'B' although the field is gone, so the name cannot come from
    // the field at this point.
    EXPECT_NO_THROW(stream.reset());
    EXPECT_EQ(caught.Messages, std::vector<String>{u"The value written to field 'B' cannot be stored: the field or its dataset has gone"});
  }
}

TEST(BlobStream, AReadViewRaisesOnceTheRecordDataChanged) {
  const String invalid = u"The blob stream of field 'B' can no longer be read: the record data it showed has changed";
  const struct {
    const char* Name;
    std::function<void(TBlobDataSet&)> Change;
  } cases[] = {
      {"scroll", [](TBlobDataSet& t) { t.DataSet.Next(); }},
      {"refresh", [](TBlobDataSet& t) { t.DataSet.Refresh(); }},
      {"another field written",
       [](TBlobDataSet& t) {
         t.DataSet.Edit();
         t.DataSet.FieldByName(u"T")->SetAsString(u"x");
       }},
      {"the blob written", [](TBlobDataSet& t) {
         t.DataSet.Edit();
         t.Blob->SetAsString(u"new");
       }},
      {"insert", [](TBlobDataSet& t) { t.DataSet.Insert(); }},
      {"close", [](TBlobDataSet& t) { t.DataSet.Close(); }},
      {"the descendant's own storage", [](TBlobDataSet& t) { t.DataSet.RecordDataChanged(); }},
      {"the field freed", [](TBlobDataSet& t) { delete t.Blob; }},
  };
  // A dataset per case, since the changes are not undone and the last one even frees the field
  // that t.Blob points to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlobDataSet t;
    auto view = t.Stream(TBlobStreamMode::bmRead);
    char byte;
    // A first successful read shows the view was good before the change, so the errors below come
    // from the change alone.
    EXPECT_EQ(view->Read(&byte, 1), 1);
    c.Change(t);
    EXPECT_EQ(DatabaseErrorOf([&] { view->Read(&byte, 1); }), invalid);
    EXPECT_EQ(DatabaseErrorOf([&] { view->Seek(int64_t{0}, TSeekOrigin::soBeginning); }), invalid);
  }
  // Reading the current value never invalidates a view; nor does moving within the window.
  TBlobDataSet t;
  auto view = t.Stream(TBlobStreamMode::bmRead);
  EXPECT_EQ(t.Blob->GetAsString(), u"first");
  EXPECT_EQ(TBlobDataSet::Contents(*view), "first");
}

TEST(MemoFields, TextRoundTripsWithCharactersBeyondTheBasicPlane) {
  const String text = u"a\u00e9\u20ac\U0001F600z";  // 1, 2, 3 and 4 UTF-8 bytes; a surrogate pair
  TVecDataSet ds;
  ds.AddColumn(u"M", ftMemo);
  ds.AddColumn(u"W", ftWideMemo);
  ds.AddColumn(u"F", ftFmtMemo);
  ds.AddColumn(u"B", ftBlob);
  ds.AddRow({});
  ds.Open();
  auto* memo = dynamic_cast<TMemoField*>(ds.FieldByName(u"M"));
  auto* wide = dynamic_cast<TWideMemoField*>(ds.FieldByName(u"W"));
  ASSERT_TRUE(memo && wide);
  EXPECT_EQ(ds.FieldByName(u"F")->GetDataType(), ftFmtMemo);  // a memo class for the definition's type
  ds.Edit();
  memo->SetAsString(text);
  wide->SetValue(text);
  ds.FieldByName(u"F")->SetAsString(u"");
  ds.Post();
  EXPECT_EQ(ds.Rows[0].Cells[0].Bytes(), BytesOf("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"));
  // Six UTF-16 units, the pair counting as two, make 12 bytes here, against 1 + 2 + 3 + 4 + 1 = 11
  // bytes of UTF-8 in the plain memo.
  EXPECT_EQ(ds.Rows[0].Cells[1].Bytes().size(), text.size() * 2);
  EXPECT_EQ(memo->GetAsString(), text);
  EXPECT_EQ(wide->GetAsString(), text);
  EXPECT_EQ(memo->GetValue().AsString(), text);
  EXPECT_EQ(wide->GetValue().AsString(), text);
  EXPECT_FALSE(ds.FieldByName(u"F")->GetIsNull());  // an empty memo is not null
  EXPECT_EQ(memo->GetDisplayText(), u"(MEMO)");
  EXPECT_EQ(ds.FieldByName(u"F")->GetClassDesc(), u"(MEMO)");

  // Assigned across the two encodings the text stays the same text (and null stays null); a
  // binary BLOB takes the bytes as they are.
  ds.Edit();
  ds.FieldByName(u"F")->Assign(ds.FieldByName(u"W"));
  // W holds two-byte units and M holds UTF-8, so a plain copy of the bytes between them would
  // garble the text.
  ds.FieldByName(u"W")->Assign(ds.FieldByName(u"M"));
  ds.FieldByName(u"B")->Assign(ds.FieldByName(u"M"));
  ds.Post();
  EXPECT_EQ(ds.FieldByName(u"F")->GetAsString(), text);
  EXPECT_EQ(ds.FieldByName(u"W")->GetAsString(), text);
  EXPECT_EQ(ds.FieldByName(u"B")->GetAsBytes(), BytesOf("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"));
  ds.Edit();
  ds.FieldByName(u"M")->Clear();
  // W held text until now, so finding it null shows the assignment carried the null over.
  ds.FieldByName(u"W")->Assign(ds.FieldByName(u"M"));
  ds.Post();
  EXPECT_TRUE(ds.FieldByName(u"W")->GetIsNull());
}

TEST(MemoFields, LoadAndSaveGoThroughStreamsAndFiles) {
  TBlobDataSet t;
  TStringStream source(std::string("loaded"));
  // Loading from the current position would give "ded"; the expected "loaded" shows that the
  // position is not used.
  source.SetPosition(3);  // the whole source is taken
  t.DataSet.Edit();
  t.Blob->LoadFromStream(&source);
  TBytesStream saved;
  t.Blob->SaveToStream(&saved);
  EXPECT_EQ(TBlobDataSet::Contents(saved), "loaded");
  String path = IncludeTrailingPathDelimiter(GetTempDir()) + u"qx_blobfield_test.bin";
  t.Blob->SaveToFile(path);
  t.DataSet.Next();  // posts the loaded value
  t.DataSet.Edit();
  t.Blob->LoadFromFile(path);
  // The bytes are in the field by now, so the file can go before Post.
  DeleteFile(path);
  t.DataSet.Post();
  EXPECT_EQ(t.Stored(0), BytesOf("loaded"));
  EXPECT_EQ(t.Stored(1), BytesOf("loaded"));
}

// ---------------------------------------------------------------------------------------------
// Structured values and arrays

TEST(ObjectFields, StructuredFieldWithAnArrayBuiltFromChildDefinitions) {
  TVecDataSet ds;
  ds.SetName(u"DS");
  ds.AddColumn(u"ID", ftInteger);
  ds.AddColumn(u"Addr", ftADT, 2, {},
               {{u"Street", ftString, 10},
                {u"Phones", ftArray, 2, {}, {{u"P0", ftString, 5}, {u"P1", ftString, 5}}}});
  // Cells by field number: ID 1, Addr 2, Street 3, Phones 4, Phones[0] 5, Phones[1] 6.
  ds.AddRow({1, TCell::Raw("", 0), TCell::Text("Main"), TCell::Raw("", 0), TCell::Text("111"), TCell::Text("222")});
  ds.Open();

  ASSERT_EQ(ds.GetFieldCount(), 2);  // parts are not the dataset's own fields
  auto* addr = dynamic_cast<TADTField*>(ds.FieldByName(u"Addr"));
  ASSERT_TRUE(addr);
  ASSERT_EQ(addr->GetFieldCount(), 2);
  auto* phones = dynamic_cast<TArrayField*>(addr->GetFields()->GetFields(1));
  ASSERT_TRUE(phones);
  EXPECT_EQ(phones->GetParentField(), addr);
  ASSERT_EQ(phones->GetFieldCount(), 2);
  // The element is named after the array and its position; the name P1 from its definition is not
  // used.
  EXPECT_EQ(phones->GetFields()->GetFields(1)->GetFieldName(), u"Phones[1]");
  EXPECT_EQ(phones->GetFields()->GetFields(1)->GetFullName(), u"Addr.Phones[1]");
  EXPECT_EQ(ds.FieldByName(u"addr.phones[1]"), phones->GetFields()->GetFields(1));
  EXPECT_EQ(ds.FieldByName(u"Addr.Street")->GetAsString(), u"Main");
  // A part's bare name finds nothing from the dataset; the path through its parent is needed.
  EXPECT_EQ(ds.FindField(u"Street"), nullptr);
  EXPECT_EQ(ds.FieldByName(u"Addr.Phones[0]")->GetFieldNo(), 5);
  // The value mirrors the nesting: element 1 of Addr is Phones, and element 1 of that is "222".
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(addr->GetValue(), 1), 1)), u"222");

  ds.Edit();
  // Parts are given in definition order. Street is field number 3 and Phones[1] number 6, so they
  // land in Cells[2] and Cells[5].
  addr->SetValue(VarArrayOf({Variant(u"High"), VarArrayOf({Variant(u"333"), Variant(u"444")})}));
  ds.Post();
  EXPECT_EQ(ds.Rows[0].Cells[2], TCell::Text("High"));
  EXPECT_EQ(ds.Rows[0].Cells[5], TCell::Text("444"));

  // A persistent structured field moves with its parts; definitions made back from it keep the
  // parts, numbered through them.
  ds.Close();
  TVecDataSet copy;
  TField* moved = ds.GetFieldDefs()->Find(u"Addr")->CreateField(&copy);
  moved->SetDataSet(&copy);
  EXPECT_EQ(static_cast<TADTField*>(moved)->GetFields()->GetFields(1)->GetDataSet(), &copy);
  copy.InitFieldDefsFromFields();
  TFieldDef* phonesDef = copy.GetFieldDefs()->Find(u"Addr")->GetChildDefs()->Find(u"Phones");
  EXPECT_EQ(phonesDef->GetChildDefs()->GetItems(1)->GetName(), u"Phones[1]");
  // The copy has no ID column, so counting starts at Addr: Addr 1, Street 2, Phones 3, Phones[0] 4
  // and Phones[1] 5.
  EXPECT_EQ(phonesDef->GetChildDefs()->GetItems(1)->GetFieldNo(), 5);
}

TEST(ObjectFields, CalculatedFieldsWithoutAPlainValueAreRefused) {
  for (TFieldType type : {ftMemo, ftADT, ftVariant}) {
    TVecDataSet ds;
    ds.SetName(u"DS");
    TField* field = static_cast<TField*>(DefaultFieldClass(type)->Create(&ds));
    field->SetFieldName(u"C");
    field->SetFieldKind(TFieldKind::fkCalculated);
    field->SetDataSet(&ds);
    // The refusal comes at Open: setting the kind and attaching the field raise nothing.
    EXPECT_EQ(DatabaseErrorOf([&] { ds.Open(); }), u"DS: Field 'C' is of an unsupported type")
        << Utf8Encode(GetEnumName(type));
  }
}

// ---------------------------------------------------------------------------------------------
// Dataset fields and nested datasets

namespace {

// A parent "P" with rows 1 and 2 whose Lines are nested rows {a, b} and {c}.
struct TParentDataSet {
  TVecDataSet Parent;
  TParentDataSet() {
    Parent.SetName(u"P");
    Parent.AddColumn(u"ID", ftInteger);
    Parent.AddColumn(u"Lines", ftDataSet, 0, {}, {{u"Item", ftString, 5}});
    // The second cell is a key into NestedRows: 10 leads to the lines a and b, 20 to c.
    Parent.AddRow({1, 10});
    Parent.AddRow({2, 20});
    Parent.NestedRows[10] = {{1, {TCell::Text("a")}}, {2, {TCell::Text("b")}}};
    Parent.NestedRows[20] = {{3, {TCell::Text("c")}}};
  }
};

// Tells when a component it watches is freed.
class TFreeWatch : public TComponent {
 public:
  explicit TFreeWatch(TComponent* AWatched) { FreeNotification(AWatched); }
  bool Freed = false;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    // Which component is going is not checked, so the flag is meaningful just because one
    // component is watched.
    if (AOperation == TOperation::opRemove) Freed = true;
  }
};

std::vector<String> Items(TDataSet& ADataSet) {
  std::vector<String> items;
  for (ADataSet.First(); !ADataSet.GetEOF(); ADataSet.Next()) items.push_back(ADataSet.FieldByName(u"Item")->GetAsString());
  // Going back to the first row keeps the helper from leaving the dataset at its end.
  ADataSet.First();
  return items;
}

}  // namespace

TEST(DataSetFields, TheNestedDataSetFollowsItsParentAndGoesWithItsField) {
  TParentDataSet t;
  t.Parent.Open();
  auto* lines = dynamic_cast<TDataSetField*>(t.Parent.FieldByName(u"Lines"));
  ASSERT_TRUE(lines);
  TDataSet* nested = lines->GetNestedDataSet();
  ASSERT_TRUE(dynamic_cast<TVecDataSet*>(nested));  // made of the parent's class, owned by the field
  EXPECT_EQ(nested->GetOwner(), lines);
  EXPECT_EQ(nested->GetDataSetField(), lines);
  EXPECT_EQ(lines->GetNestedDataSet(), nested);
  EXPECT_EQ(t.Parent.GetNestedDataSets(), std::vector<TDataSet*>{nested});

  nested->Open();
  EXPECT_EQ(Items(*nested), (std::vector<String>{u"a", u"b"}));
  t.Parent.Next();
  // Row 2 has key 20, so moving the parent replaces the nested rows without reopening the nested
  // dataset.
  EXPECT_EQ(Items(*nested), std::vector<String>{u"c"});
  t.Parent.DisableControls();  // nested datasets follow while controls are disabled too
  t.Parent.First();
  EXPECT_EQ(nested->FieldByName(u"Item")->GetAsString(), u"a");
  t.Parent.EnableControls();

  TFreeWatch watch(nested);
  t.Parent.Close();  // the default fields go, and the nested dataset, closed first, with its field
  EXPECT_TRUE(watch.Freed);
}

TEST(DataSetFields, ANestedDataSetOfItsOwnIsLeftWhenTheFieldGoes) {
  TParentDataSet t;
  // A persistent field, so it outlives the Close below and nested can be opened through it again.
  TDataSetField* lines = t.Parent.AddPersistent<TDataSetField>(u"Lines");
  TVecDataSet nested;
  nested.SetName(u"N");
  nested.SetDataSetField(lines);
  EXPECT_EQ(lines->GetNestedDataSet(), &nested);
  // The parent would be nested in its own field, so it would have to follow itself.
  EXPECT_EQ(DatabaseErrorOf([&] { t.Parent.SetDataSetField(lines); }), u"P: Circular data links are not allowed");
  nested.Open();  // opens the parent first
  EXPECT_TRUE(t.Parent.GetActive());
  EXPECT_EQ(Items(nested), (std::vector<String>{u"a", u"b"}));
  t.Parent.Close();
  EXPECT_FALSE(nested.GetActive());
  nested.Open();
  // nested is a local, not owned by the field, so deleting the field may only close and unlink it;
  // freeing it too would destroy it twice.
  delete lines;
  EXPECT_FALSE(nested.GetActive());
  EXPECT_EQ(nested.GetDataSetField(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Variant and aggregate fields

TEST(VariantFields, KeepAnyValueAndConvertIt) {
  TVecDataSet ds;
  ds.AddColumn(u"V", ftVariant);
  ds.AddRow({});
  ds.Open();
  TField* v = ds.FieldByName(u"V");
  ASSERT_TRUE(dynamic_cast<TVariantField*>(v));
  EXPECT_TRUE(v->GetIsNull());
  ds.Edit();
  v->SetAsString(u"42");
  EXPECT_EQ(v->GetAsInteger(), 42);
  v->SetValue(2.5);
  EXPECT_EQ(v->GetAsFloat(), 2.5);
  std::vector<Variant> seen;
  // The handler stores whatever the field reads during validation, which is the value being
  // written.
  v->OnValidate = [&](TField* AField) { seen.push_back(AField->GetValue()); };
  v->SetValue(String(1000, u'x'));  // a value of its own, shared safely between record and validator
  ds.Post();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].AsString(), String(1000, u'x'));
  EXPECT_EQ(v->GetAsString(), String(1000, u'x'));
  // A thousand x's are no number, so the conversion raises instead of giving 0.
  EXPECT_THROW(v->GetAsInteger(), Exception);
}

TEST(AggregateFields, StayOutOfTheFieldsAndTellTheDataSetOfChanges) {
  TVecDataSet ds;
  ds.AddField(u"ID");
  ds.FillRows(3);
  auto* total = ds.AddPersistent<TAggregateField>(u"Total", TFieldKind::fkAggregate);
  EXPECT_EQ(ds.GetFieldCount(), 1);
  EXPECT_EQ(ds.GetAggFields()->GetCount(), 1);
  EXPECT_FALSE(total->GetVisible());
  ds.Open();  // an aggregate field needs no column
  // Left out of GetFieldCount, yet still found by name, ignoring case.
  EXPECT_EQ(ds.FieldByName(u"total"), total);
  EXPECT_TRUE(total->GetIsNull());
  // Drops resets recorded so far, so the list below belongs to the three calls that follow.
  ds.AggregateResets.clear();
  total->SetExpression(u"COUNT(*)");
  total->SetExpression(u"COUNT(*)");  // no change, no reset
  total->SetActive(true);
  // Two entries for three calls: the first expression and the activation count, the repeated
  // expression does not.
  EXPECT_EQ(ds.AggregateResets, (std::vector<String>{u"Total", u"Total"}));
  EXPECT_EQ(total->GetValue().AsInteger(), 3);
  EXPECT_EQ(total->GetAsString(), u"3");
  ds.Close();
  delete total;
  EXPECT_EQ(ds.GetAggFields()->GetCount(), 0);
}
