/*
 * Lays out the frame shared by the library's dialogs, a prompt strip above a client area above the
 * OK and Cancel strip, and keeps the window's place between runs. LoadState and SaveState hand an
 * INI store to the virtual LoadFormState and SaveFormState, so a derived form can override these
 * to keep more in the same section. The object name set in the constructor is the section's name.
 * A stored place is used only if the window would be large enough and could still be grabbed with
 * the mouse.
 */
#include "uQXGUIxFormsfOptsBase.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "uQXGUIxManager.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// A horizontal line across a strip.
QFrame* NewBevel(QWidget* AParent, const char* AName) {
  auto* bevel = new QFrame(AParent);
  bevel->setObjectName(QLatin1String(AName));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  return bevel;
}

// The toolkit's own button texts, in the user's language when its translation is loaded.
QString LocalizedButton(const char* AText) { return QCoreApplication::translate("QPlatformTheme", AText); }

}  // namespace

TfrmQXGUIxFormsOptsBase::TfrmQXGUIxFormsOptsBase(const String& AName) {
  // GetSection returns this name, so changing it later would make the form read and write another
  // section.
  setObjectName(QXToQString(AName));
  SetCaption(u"Options");
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  SetPosition(TQXFormPosition::poMainFormCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FPnlTop = new QFrame(this);
  FPnlTop->setObjectName(QStringLiteral("pnlTop"));
  // The strips have fixed heights, so derived forms can add them up to size themselves before the
  // form is shown, as the login form does.
  FPnlTop->setFixedHeight(39);
  auto* top = new QVBoxLayout(FPnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  auto* topRow = new QHBoxLayout();
  topRow->setContentsMargins(8, 4, 8, 4);
  auto* image = new QLabel(FPnlTop);
  image->setObjectName(QStringLiteral("Image2"));
  image->setFixedSize(24, 24);
  image->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
  FLblPrompt = new QLabel(QStringLiteral("Enter your info"), FPnlTop);
  FLblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  topRow->addWidget(image);
  topRow->addWidget(FLblPrompt, 1);
  top->addLayout(topRow, 1);
  top->addWidget(NewBevel(FPnlTop, "Bevel2"));
  layout->addWidget(FPnlTop);

  FClientArea = new QWidget(this);
  FClientArea->setObjectName(QStringLiteral("pnlClient"));
  // Only the client area has a stretch factor, so it takes all the height that the two strips
  // leave.
  layout->addWidget(FClientArea, 1);

  FPnlButtons = new QFrame(this);
  FPnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  FPnlButtons->setFixedHeight(38);
  auto* buttons = new QVBoxLayout(FPnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(NewBevel(FPnlButtons, "Bevel3"));
  auto* buttonRow = new QHBoxLayout();
  buttonRow->setContentsMargins(8, 6, 8, 6);
  buttonRow->addStretch();
  FBtnOk = new QPushButton(QStringLiteral("&OK"), FPnlButtons);
  FBtnOk->setObjectName(QStringLiteral("btnOk"));
  FBtnOk->setDefault(true);
  FBtnCancel = new QPushButton(QStringLiteral("&Cancel"), FPnlButtons);
  FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttonRow->addWidget(FBtnOk);
  buttonRow->addWidget(FBtnCancel);
  buttons->addLayout(buttonRow, 1);
  layout->addWidget(FPnlButtons);
  // The modal results are what ShowModal returns; callers compare them with mrOk.
  SetButtonModalResult(FBtnOk, mrOk);
  SetButtonModalResult(FBtnCancel, mrCancel);

  // A derived form gives its Cancel button a caption of its own after this; it keeps it.
  FBtnOk->setText(QLatin1Char('&') + LocalizedButton("OK"));
  if (FBtnCancel->text() == QStringLiteral("&Cancel")) FBtnCancel->setText(QLatin1Char('&') + LocalizedButton("Cancel"));
  SetClientSize(355, 318);
}

// Centres first, so that every path on which no stored place is applied leaves the form centred.
void TfrmQXGUIxFormsOptsBase::LoadState() {
  SetPosition(TQXFormPosition::poMainFormCenter);
  TQXGUIxFormState::LoadFrom(GetSection(), [this](TCustomIniFile& AIni) { LoadFormState(AIni); });
}

void TfrmQXGUIxFormsOptsBase::SaveState() {
  TQXGUIxFormState::SaveTo([this](TCustomIniFile& AIni) { SaveFormState(AIni); });
}

// At least 40 pixels of the top 20-pixel strip, or the whole width of a narrower window, must lie
// on one screen. On a screen starting at x 0, a window 355 wide at x -320 shows 35 pixels and is
// refused; at x -300 it shows 55 and passes. Parts on two screens are not added together.
bool TfrmQXGUIxFormsOptsBase::IsReachable(const QRect& AGeometry) {
  // The title strip must show enough to be grabbed with the mouse.
  const QRect strip(AGeometry.left(), AGeometry.top(), AGeometry.width(), 20);
  const int needed = std::min(40, AGeometry.width());
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect seen = strip.intersected(screen->availableGeometry());
    if (seen.width() >= needed && seen.height() > 0) return true;
  }
  return false;
}

void TfrmQXGUIxFormsOptsBase::LoadFormState(TCustomIniFile& AIni) {
  const QRect current = geometry();
  const TQXGUIxFormState stored =
      TQXGUIxFormState{GetWindowState(), current.x(), current.y(), current.width(), current.height()}.Read(
          AIni, GetSection());
  switch (stored.FState) {
    case 0: {
      const QRect place(stored.FLeft, stored.FTop, stored.FWidth, stored.FHeight);
      // The larger of the layout's and the form's own minimum counts in each direction. The 1 by 1
      // floor covers a form that has neither, so an empty stored size is still refused.
      const QSize minimum = minimumSizeHint().expandedTo(minimumSize()).expandedTo(QSize(1, 1));
      if (place.width() < minimum.width() || place.height() < minimum.height() || !IsReachable(place)) return;
      // Replaces the centring set by LoadState, which must no longer apply once a stored place is
      // used.
      SetPosition(TQXFormPosition::poDesigned);
      SetWindowState(0);
      setGeometry(place);
      break;
    }
    case 2:
      // Only the state is restored here; the form keeps its size and its centred position.
      SetWindowState(2);
      break;
    default:
      break;
  }
}

void TfrmQXGUIxFormsOptsBase::SaveFormState(TCustomIniFile& AIni) {
  // The window's inside, as it is placed again: the frame around it is the window system's.
  const QRect inside = geometry();
  TQXGUIxFormState{GetWindowState(), inside.x(), inside.y(), inside.width(), inside.height()}.Write(AIni, GetSection());
}

}  // namespace Quonix
