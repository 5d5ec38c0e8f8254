// The blob viewer: one floating window per process that shows the value of one field in full, as
// text, as hexadecimal digits, as a picture or as rich text, and follows the field's dataset to
// its current row. Which view a field gets is a rule without the toolkit (QXBlobViewOf).
//
// The rich-text view shows database text only: nothing it names is ever loaded (no network, no
// file, no data URL), a link leads nowhere, and no script runs.
#pragma once

#include <QWidget>
#include <memory>

#include "RtlString.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTextBrowser;

namespace Quonix {

class TField;
class TDataSource;

QX_ENUM(TQXBlobView, bvNone, bvText, bvBinary, bvPicture, bvHTML)
QX_ENUM(TQXBlobForce, bfDefault, bfText, bfBinary, bfGraphic, bfHTML)

// The view for the field: a forced kind's own view; else text types as text, binary types as
// digits, a graphic as a picture, and a text or binary value whose first six characters
// upper-cased are "<HTML>" as rich text; any other type none.
TQXBlobView QXBlobViewOf(TField& AField, TQXBlobForce AForce);
// Every byte as two upper-case hexadecimal digits, run together.
String QXBlobHex(const TBytes& AValue);

class TfrmBlob : public QWidget {
 public:
  // Makes the process's viewer when there is none, and shows the field (none clears it).
  static void FocusField(TField* AField);
  // The viewer, when it was made.
  static TfrmBlob* Instance();

  TField* GetField() const { return FField; }
  TQXBlobView GetView() const { return FView; }
  TQXBlobForce GetForce() const { return FForce; }
  QLabel* GetPicture() const { return FImgData; }
  QPlainTextEdit* GetBinary() const { return FMmBinary; }
  QPlainTextEdit* GetText() const { return FMmData; }
  QTextBrowser* GetHTML() const;
  // What the rich-text view was asked to load (all of it refused).
  int GetRefusedLoads() const { return FRefusedLoads; }
  QAction* GetForceAction(TQXBlobForce AForce) const;
  QAction* GetStayOnTopAction() const { return FStayOnTop; }
  // Stores the field and shows it in its view; shows the viewer.
  void ShowField(TField* AField);

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  class TLink;
  class TBrowser;
  TfrmBlob();
  ~TfrmBlob() override;
  // The field in its view, the viewer's visibility unchanged.
  void Present(TField* AField);
  void ForceClick(TQXBlobForce AForce);
  void StayOnTopClick();
  void RecordChanged();
  void FieldGone();

  QStackedWidget* FViews;
  QLabel* FImgData;
  QPlainTextEdit* FMmBinary;
  QPlainTextEdit* FMmData;
  TBrowser* FWbHTML;
  QAction* FForceActions[5] = {};
  QAction* FStayOnTop;
  std::unique_ptr<TDataSource> FDataSource;
  std::unique_ptr<TLink> FLink;
  TQXBlobForce FForce = TQXBlobForce::bfDefault;
  TQXBlobView FView = TQXBlobView::bvNone;
  TField* FField = nullptr;
  int FRefusedLoads = 0;
};

}  // namespace Quonix
