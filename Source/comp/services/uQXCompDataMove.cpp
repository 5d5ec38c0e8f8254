// The data mover component: its published properties, the setters that keep source and
// destination kinds consistent, and the removal notifications of the datasets it refers to.
#include "uQXCompDataMove.h"

#include "uQXCompDataSet.h"

namespace Quonix {

using K = TQXDataSourceKind;

TQXDataMove::TQXDataMove(TComponent* AOwner)
    : TQXComponent(AOwner),
      FTextDataDef(std::make_unique<TQXTextDataDef>(this)),
      FMappings(std::make_unique<TQXMappings>(this)) {
  FMappings->SetPropName(u"Mappings");
}

// Clearing both references takes the mover off the datasets' notification lists. The mappings are
// unprepared here, while the mover's other members still exist.
TQXDataMove::~TQXDataMove() {
  Destroying();
  SetSource(nullptr);
  SetDestination(nullptr);
  FMappings->Unprepare();
}

template <class D>
void TQXDataMove::Relink(D*& AField, D* AValue) {
  if (AField) AField->RemoveFreeNotification(this);
  AField = AValue;
  if (AField) AField->FreeNotification(this);
}

// One dataset cannot be both sides: making the destination the source clears the destination. A
// non-null value also switches the kind to skDataSet, while null leaves the kind alone, which
// SetSourceKind relies on when it drops the dataset. Setting the same dataset again returns early
// and does not change the kind.
void TQXDataMove::SetSource(TDataSet* AValue) {
  if (AValue == FSource) return;
  Relink(FSource, AValue);
  if (AValue && static_cast<TDataSet*>(FDestination) == AValue) Relink(FDestination, static_cast<TQXDataSet*>(nullptr));
  if (AValue) FSourceKind = K::skDataSet;
}

void TQXDataMove::SetDestination(TQXDataSet* AValue) {
  if (AValue == FDestination) return;
  Relink(FDestination, AValue);
  if (AValue && FSource == static_cast<TDataSet*>(AValue)) Relink(FSource, static_cast<TDataSet*>(nullptr));
  if (AValue) FDestinationKind = K::skDataSet;
}

// Text on both sides is not allowed, so choosing text here turns a text destination back to
// skDataSet. Choosing skDataSet changes nothing else.
void TQXDataMove::SetSourceKind(TQXDataSourceKind AValue) {
  FSourceKind = AValue;
  if (AValue != K::skText) return;
  SetSource(nullptr);
  if (FDestinationKind == K::skText) FDestinationKind = K::skDataSet;
}

void TQXDataMove::SetDestinationKind(TQXDataSourceKind AValue) {
  FDestinationKind = AValue;
  if (AValue != K::skText) return;
  // Text can only be added to, so the mode is forced here and SetMode holds it there. Whichever of
  // Mode and DestinationKind is set first, a text destination ends with dmAlwaysInsert. Returning
  // to skDataSet does not bring the former mode back.
  FMode = TQXDataMoveMode::dmAlwaysInsert;
  SetDestination(nullptr);
  if (FSourceKind == K::skText) FSourceKind = K::skDataSet;
}

void TQXDataMove::SetMode(TQXDataMoveMode AValue) {
  FMode = FDestinationKind == K::skText ? TQXDataMoveMode::dmAlwaysInsert : AValue;
}

// The text takes the side that has no dataset, the source first. With only Source set, the
// destination becomes text and the mode dmAlwaysInsert; with both datasets set, just the name is
// stored. Assigning the current name, such as the initial "Data.txt", leaves the kinds as they
// are.
void TQXDataMove::SetTextFileName(const String& AValue) {
  if (AValue == FTextFileName) return;
  FTextFileName = AValue;
  if (!FSource)
    SetSourceKind(K::skText);
  else if (!FDestination)
    SetDestinationKind(K::skText);
}

// Picks the text side in the same way as SetTextFileName. The mover keeps a plain pointer that its
// destructor does not free, so the stream stays the caller's and must outlive its use here.
void TQXDataMove::SetTextStream(TStream* AValue) {
  if (AValue == FTextStream) return;
  FTextStream = AValue;
  if (!FSource)
    SetSourceKind(K::skText);
  else if (!FDestination)
    SetDestinationKind(K::skText);
}

void TQXDataMove::GuessTextFormat() {
  using A = TQXTextAnalyzeItem;
  const TQXTextEndOfLine eol = FTextDataDef->GetEndOfLine();
  std::unique_ptr<TQXTextFile> file =
      FTextStream ? std::make_unique<TQXTextFile>(FTextStream, false, true, false, FTextFileEncoding, eol)
                  : std::make_unique<TQXTextFile>(FTextFileName, true, false, FTextFileEncoding, eol);
  // Separator, header and fields are all requested here, whatever TextAnalyze is set to. The
  // result goes into the mover's own text layout.
  FTextDataDef->Guess(*file, {A::taDelimSep, A::taHeader, A::taFields}, FTextAnalyzeSample);
}

void TQXDataMove::ResetCounters() {
  FReadCount = FInsertCount = FUpdateCount = FDeleteCount = FExceptionCount = 0;
  FAborted = false;
}

void TQXDataMove::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  // The fields are cleared directly, as the component is already going away. The kinds stay as
  // they were, so SourceIsDataSet and DestinationIsDataSet answer false until a new dataset is
  // set.
  if (AComponent == FSource) FSource = nullptr;
  if (AComponent == FDestination) FDestination = nullptr;
}

const TPropTable& TQXDataMove::StaticPropTable() {
  using T = TQXDataMove;
  using O = TQXDataMoveOption;
  // Built once, on the first call, and shared by all movers. Each default here must equal the
  // member's initial value in the class: a property at its default is not written to object text,
  // so after reading it has whatever the constructor gave it. CommitCount, for example, is 100 in
  // both places.
  static const TPropTable table = [] {
    TPropTable t;
    // The datasets are references to other components: listed, written by the form streamer.
    TPropTableBuilder<T>(t)
        .Prop(u"TextDataDef", &T::GetTextDataDef, &T::SetTextDataDef)
        .Prop(u"TextFileName", &T::GetTextFileName, &T::SetTextFileName).Default(u"Data.txt")
        .Prop(u"TextFileEncoding", &T::GetTextFileEncoding, &T::SetTextFileEncoding).Default(TQXEncoding::ecANSI)
        .Prop(u"TextAnalyze", &T::GetTextAnalyze, &T::SetTextAnalyze).Default(TQXTextAnalyze{})
        .Prop(u"TextAnalyzeSample", &T::GetTextAnalyzeSample, &T::SetTextAnalyzeSample).Default(10)
        .Prop(u"Mappings", &T::GetMappings, &T::SetMappings)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TQXDataMoveOptions{O::poOptimiseDest, O::poOptimiseSrc, O::poAbortOnExc, O::poIdentityInsert})
        .Prop(u"LogFileAction", &T::GetLogFileAction, &T::SetLogFileAction).Default(TQXLogFileAction::laNone)
        .Prop(u"LogFileName", &T::GetLogFileName, &T::SetLogFileName).Default(u"Data.log")
        .Prop(u"LogFileEncoding", &T::GetLogFileEncoding, &T::SetLogFileEncoding).Default(TQXEncoding::ecANSI)
        .Prop(u"CommitCount", &T::GetCommitCount, &T::SetCommitCount).Default(100)
        .Prop(u"Mode", &T::GetMode, &T::SetMode).Default(TQXDataMoveMode::dmAlwaysInsert)
        .Prop(u"StatisticsInterval", &T::GetStatisticsInterval, &T::SetStatisticsInterval).Default(100)
        .Prop(u"SourceKind", &T::GetSourceKind, &T::SetSourceKind).Default(K::skDataSet)
        .Prop(u"DestinationKind", &T::GetDestinationKind, &T::SetDestinationKind).Default(K::skDataSet)
        .Prop(u"Source", &T::GetSource, &T::SetSource)
        .NotStored()
        .Prop(u"Destination", &T::GetDestination, &T::SetDestination)
        .NotStored();
    return t;
  }();
  return table;
}

}  // namespace Quonix
