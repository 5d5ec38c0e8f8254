/*
 * Shows one database field's value in a floating window, choosing the page by data type, by
 * content or by the kind the user forced. FocusField makes the single viewer on first use and
 * hands the field to ShowField, which fills the page through Present and then points the data
 * source at the field's dataset. From then on the data link feeds dataset events back: a new
 * record shows the same field again, while a closed dataset or changed layout drops it. FField is
 * borrowed from the dataset, so it has to be cleared as soon as the dataset reports that its
 * fields go.
 */
#include "fBlob.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "RtlDBSource.h"

namespace Quonix {

namespace {

using F = TFieldType;

// The two sets are disjoint and ftGraphic is in neither, so it is tested separately. A type in
// neither set that isn't ftGraphic gets bvNone unless the user forces a view.
const TFieldTypes CTextTypes{F::ftString,    F::ftSmallint,   F::ftInteger,  F::ftWord,     F::ftBoolean,
                             F::ftFloat,     F::ftCurrency,   F::ftBCD,      F::ftDate,     F::ftTime,
                             F::ftDateTime,  F::ftAutoInc,    F::ftMemo,     F::ftFmtMemo,  F::ftDBaseOle,
                             F::ftFixedChar, F::ftWideString, F::ftLargeint, F::ftOraClob,  F::ftGuid,
                             F::ftTimeStamp, F::ftFMTBcd,     F::ftWideMemo};
const TFieldTypes CBinaryTypes{F::ftBytes, F::ftVarBytes, F::ftBlob, F::ftOraBlob};

// Only the first six characters count, in either letter case: "<html><body>" matches, but "<html
// lang=..." and a value with a leading blank do not. Shorter or empty text simply fails the
// comparison.
bool StartsWithHTML(const String& AText) { return UpperCase(AText.substr(0, 6)) == u"<HTML>"; }

// Widens each byte to the character of the same number, with no decoding: byte E9 becomes U+00E9,
// and a two-byte UTF-8 letter becomes two characters.
String BytesAsText(const TBytes& AValue) {
  String text;
  text.reserve(AValue.size());
  for (uint8_t b : AValue) text.push_back(static_cast<char16_t>(b));
  return text;
}

// The value's bytes: a binary value as stored, any other as its text in UTF-8.
TBytes ValueBytes(TField& AField) {
  // An ftInteger 42 forced to binary goes the other way, through its text "42", and is shown as
  // 3432.
  if (CBinaryTypes.Contains(AField.GetDataType()) || AField.GetDataType() == F::ftGraphic) return AField.GetAsBytes();
  const std::string text = Utf8Encode(AField.GetAsString());
  return TBytes(text.begin(), text.end());
}

// Answers a reference to the pointer itself, so FocusField can store the new viewer in it and the
// destructor can clear it.
TfrmBlob*& TheViewer() {
  static TfrmBlob* viewer = nullptr;
  return viewer;
}

}  // namespace

TQXBlobView QXBlobViewOf(TField& AField, TQXBlobForce AForce) {
  // A kind the user forced wins over the type's own view.
  switch (AForce) {
    case TQXBlobForce::bfText: return TQXBlobView::bvText;
    case TQXBlobForce::bfBinary: return TQXBlobView::bvBinary;
    case TQXBlobForce::bfGraphic: return TQXBlobView::bvPicture;
    case TQXBlobForce::bfHTML: return TQXBlobView::bvHTML;
    default: break;
  }
  const F type = AField.GetDataType();
  if (CTextTypes.Contains(type)) return StartsWithHTML(AField.GetAsString()) ? TQXBlobView::bvHTML : TQXBlobView::bvText;
  if (CBinaryTypes.Contains(type))
    return StartsWithHTML(BytesAsText(AField.GetAsBytes())) ? TQXBlobView::bvHTML : TQXBlobView::bvBinary;
  // Reached only without a forced view. Graphics are not probed for an HTML start, unlike the text
  // and binary types above.
  if (type == F::ftGraphic) return TQXBlobView::bvPicture;
  return TQXBlobView::bvNone;
}

String QXBlobHex(const TBytes& AValue) {
  static const char16_t CDigits[] = u"0123456789ABCDEF";
  String text;
  text.reserve(AValue.size() * 2);
  for (uint8_t b : AValue) {
    // High half first: for A7, the shift gives 10, written "A", and the mask gives 7, so the text
    // is "A7".
    text.push_back(CDigits[b >> 4]);
    text.push_back(CDigits[b & 15]);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------

// Follows the shown field's dataset: a new current row or a change of the whole record shows the
// field again; a dataset that closes (its fields go) or changes its fields leaves nothing shown.
class TfrmBlob::TLink : public TDataLink {
 public:
  explicit TLink(TfrmBlob* AViewer) : FViewer(AViewer) {}

 protected:
  void ActiveChanged() override {
    // Opening a dataset also arrives here and needs no action; only the loss of the active state
    // drops the field.
    if (!GetActive()) FViewer->FieldGone();
  }
  void LayoutChanged() override { FViewer->FieldGone(); }
  void RecordChanged(TField* AField) override {
    if (!AField) FViewer->RecordChanged();
  }

 private:
  TfrmBlob* FViewer;
};

// Rich text from the database: every resource it names is refused, whatever its scheme.
class TfrmBlob::TBrowser : public QTextBrowser {
 public:
  TBrowser(TfrmBlob* AViewer, QWidget* AParent) : QTextBrowser(AParent), FViewer(AViewer) {
    // Replaces the browser's own document, so that loads started by the document end in the
    // counting override below as well.
    setDocument(new TDocument(this));
    // With both switched off, clicking a link neither navigates inside the view nor starts an
    // outside program.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
  }
  QVariant loadResource(int, const QUrl&) override {
    // Runs over the viewer's whole life; showing another field does not reset it.
    ++FViewer->FRefusedLoads;
    return QVariant();
  }

 private:
  class TDocument : public QTextDocument {
   public:
    explicit TDocument(TBrowser* ABrowser) : QTextDocument(ABrowser), FBrowser(ABrowser) {}

   protected:
    // The document's own loading (and its data URLs) is never reached.
    QVariant loadResource(int AType, const QUrl& AName) override { return FBrowser->loadResource(AType, AName); }

   private:
    TBrowser* FBrowser;
  };
  TfrmBlob* FViewer;
};

TfrmBlob::TfrmBlob()
    : QWidget(nullptr, Qt::Tool),
      FDataSource(std::make_unique<TDataSource>()),
      FLink(std::make_unique<TLink>(this)) {
  setObjectName(QStringLiteral("frmBlob"));
  setWindowTitle(QStringLiteral("Blob Data"));
  resize(338, 264);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::Box);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(panel);
  FViews = new QStackedWidget(panel);
  panelLayout->addWidget(FViews);
  FImgData = new QLabel(FViews);
  FImgData->setObjectName(QStringLiteral("imgData"));
  FImgData->setAlignment(Qt::AlignCenter);
  FMmBinary = new QPlainTextEdit(FViews);
  FMmBinary->setObjectName(QStringLiteral("mmBinary"));
  FMmData = new QPlainTextEdit(FViews);
  FMmData->setObjectName(QStringLiteral("mmData"));
  for (QPlainTextEdit* memo : {FMmBinary, FMmData}) memo->setReadOnly(true);
  FWbHTML = new TBrowser(this, FViews);
  FWbHTML->setObjectName(QStringLiteral("wbHTML"));
  auto* empty = new QWidget(FViews);
  // In the order of TQXBlobView.
  for (QWidget* view : {empty, static_cast<QWidget*>(FMmData), static_cast<QWidget*>(FMmBinary),
                        static_cast<QWidget*>(FImgData), static_cast<QWidget*>(FWbHTML)})
    FViews->addWidget(view);

  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("PopupMenu1"));
  auto* group = new QActionGroup(this);
  // In the order of TQXBlobForce, because the loop casts the index to that enum: index 2, "Force
  // &Binary", becomes bfBinary. A new kind needs its caption at the same position, and the loop
  // bound and FForceActions must grow with it.
  const char* captions[] = {"&Default", "Force &Text", "Force &Binary", "Force &Graphic", "Force &HTML"};
  for (int i = 0; i < 5; ++i) {
    QAction* action = menu->addAction(QString::fromLatin1(captions[i]));
    action->setCheckable(true);
    action->setChecked(i == 0);
    group->addAction(action);
    FForceActions[i] = action;
    const auto force = static_cast<TQXBlobForce>(i);
    QObject::connect(action, &QAction::triggered, this, QXGuarded([this, force] { ForceClick(force); }));
  }
  menu->addSeparator();
  FStayOnTop = menu->addAction(QStringLiteral("Stay On Top"));
  FStayOnTop->setCheckable(true);
  QObject::connect(FStayOnTop, &QAction::triggered, this, QXGuarded([this] { StayOnTopClick(); }));
  // The pages give up their own context menus, which passes the request up to the viewer. A right
  // click on a memo therefore opens this menu and not the editor's standard one.
  setContextMenuPolicy(Qt::CustomContextMenu);
  for (QWidget* view : {static_cast<QWidget*>(FImgData), static_cast<QWidget*>(FMmBinary),
                        static_cast<QWidget*>(FMmData), static_cast<QWidget*>(FWbHTML), empty})
    view->setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(this, &QWidget::customContextMenuRequested, this,
                   [this, menu](const QPoint& APos) { menu->popup(mapToGlobal(APos)); });
  FLink->SetDataSource(FDataSource.get());
}

TfrmBlob::~TfrmBlob() {
  // Detached first, so that no dataset event calls into the viewer while its members are being
  // destroyed.
  FLink->SetDataSource(nullptr);
  // From here on Instance answers none instead of a dangling pointer.
  TheViewer() = nullptr;
}

TfrmBlob* TfrmBlob::Instance() { return TheViewer(); }

void TfrmBlob::FocusField(TField* AField) {
  TfrmBlob*& viewer = TheViewer();
  if (!viewer) {
    viewer = new TfrmBlob();
    // Hidden, never freed, until the program ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, viewer, [] { delete TheViewer(); });
  }
  viewer->ShowField(AField);
}

QTextBrowser* TfrmBlob::GetHTML() const { return FWbHTML; }

QAction* TfrmBlob::GetForceAction(TQXBlobForce AForce) const { return FForceActions[static_cast<int>(AForce)]; }

void TfrmBlob::ShowField(TField* AField) {
  Present(AField);
  if (!isVisible()) show();
  TDataSet* dataSet = FField ? FField->GetDataSet() : nullptr;
  // RecordChanged comes through here from inside a dataset event; the dataset is then the same
  // one, and the source is left untouched.
  if (FDataSource->GetDataSet() != dataSet) FDataSource->SetDataSet(dataSet);
}

// Empties all pages before filling one, so the previous value does not linger on a hidden page.
// Without a field it stops at the empty page, index 0.
void TfrmBlob::Present(TField* AField) {
  FField = AField;
  FView = TQXBlobView::bvNone;
  FViews->setCurrentIndex(0);
  FImgData->clear();
  FMmBinary->clear();
  FMmData->clear();
  FWbHTML->clear();
  if (FField) {
    FView = QXBlobViewOf(*FField, FForce);
    switch (FView) {
      case TQXBlobView::bvText:
        FMmData->setPlainText(QXToQString(FField->GetAsString()));
        break;
      case TQXBlobView::bvBinary:
        FMmBinary->setPlainText(QXToQString(QXBlobHex(ValueBytes(*FField))));
        break;
      case TQXBlobView::bvPicture: {
        const TBytes bytes = ValueBytes(*FField);
        QPixmap picture;
        // The format is detected from the bytes themselves. If they are no readable picture, the
        // pixmap stays null and the page is blank.
        picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
        FImgData->setPixmap(picture);
        break;
      }
      case TQXBlobView::bvHTML: {
        // Binary values are widened byte by byte, the same text that QXBlobViewOf tested for the
        // HTML start.
        const bool binary = CBinaryTypes.Contains(FField->GetDataType());
        FWbHTML->setHtml(QXToQString(binary ? BytesAsText(FField->GetAsBytes()) : FField->GetAsString()));
        break;
      }
      default:
        break;
    }
    // The view doubles as the page index, so bvPicture, the fourth value, selects page 3, the
    // picture label.
    FViews->setCurrentIndex(static_cast<int>(FView));
  }
}

void TfrmBlob::RecordChanged() {
  // A hidden viewer is skipped because ShowField would bring the window back on the next record
  // move after the user dismissed it.
  if (FField && isVisible()) ShowField(FField);
}

void TfrmBlob::FieldGone() {
  if (!FField) return;
  // Cleared at once, not in the queued call, since the field may be freed before the event loop
  // runs again.
  FField = nullptr;
  // Called from inside the dataset's events: the source leaves it once they returned.
  QPointer<TfrmBlob> self(this);
  QMetaObject::invokeMethod(this, [self] {
    // The viewer may have been destroyed, or a new field shown, before this runs; in the second
    // case the cleanup would wipe the new value. Detaching the dataset below may report inactivity
    // again, which ends at the null check in FieldGone.
    if (!self || self->FField) return;
    self->Present(nullptr);
    self->FDataSource->SetDataSet(nullptr);
  }, Qt::QueuedConnection);
}

void TfrmBlob::ForceClick(TQXBlobForce AForce) {
  // The forced kind stays in effect for later records and fields until another is chosen.
  FForce = AForce;
  ShowField(FField);
}

void TfrmBlob::StayOnTopClick() {
  // Read before hiding: changing a window flag leaves the Qt window hidden, so it must be shown
  // again, but only if it was visible before.
  const bool visible = isVisible();
  hide();
  setWindowFlag(Qt::WindowStaysOnTopHint, FStayOnTop->isChecked());
  if (visible) show();
}

void TfrmBlob::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    // Hiding keeps the viewer, its field and its forced kind, so the next FocusField reuses the
    // same window.
    hide();
    AEvent->accept();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

}  // namespace Quonix
