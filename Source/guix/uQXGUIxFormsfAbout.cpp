/*
 * Builds a frameless box from a background picture and three labels, fills it with a module's
 * version texts and runs it modally. Execute creates the form, Setup turns the module handle into
 * a file name, and SetupFile puts the texts from VersionTexts into the labels. Clicks arrive
 * through an event filter on the labels, which either opens the link or closes the box.
 */
#include "uQXGUIxFormsfAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>
#include <memory>

#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "RtlVersion.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

QLabel* NewLabel(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth) {
  auto* label = new QLabel(AParent);
  label->setObjectName(QLatin1String(AName));
  label->setGeometry(ALeft, ATop, AWidth, 16);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet(QStringLiteral("color: white;"));
  return label;
}

}  // namespace

TfrmQXGUIxFormsAbout::TfrmQXGUIxFormsAbout() {
  setObjectName(QStringLiteral("frmQXGUIxFormsAbout"));
  setWindowFlag(Qt::FramelessWindowHint, true);
  SetCaption(u"Quonix About");
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);
  setFixedSize(417, 440);
  SetPosition(TQXFormPosition::poMainFormCenter);

  FImage1 = new QLabel(this);
  FImage1->setObjectName(QStringLiteral("Image1"));
  FImage1->setGeometry(0, 0, 417, 440);
  FImage1->setPixmap(QPixmap(QStringLiteral(":/quonix/qxabout.png")));
  FLblVersion = NewLabel(this, "lblVersion", 44, 367, 128);
  FLblCopyright = NewLabel(this, "lblCopyright", 44, 389, 255);
  FLblInternetLink = NewLabel(this, "lblInternetLink", 44, 411, 269);
  QFont link = FLblInternetLink->font();
  link.setUnderline(true);
  FLblInternetLink->setFont(link);
  FLblInternetLink->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the form watches the picture and the labels itself; a label
  // left out of this list would not react to a click.
  for (QLabel* label : {FImage1, FLblVersion, FLblCopyright, FLblInternetLink}) label->installEventFilter(this);
}

void TfrmQXGUIxFormsAbout::Execute(HMODULE AModHInst, const String& ACaption) {
  auto form = std::make_unique<TfrmQXGUIxFormsAbout>();
  form->Setup(AModHInst, ACaption);
  form->ShowModal();
}

void TfrmQXGUIxFormsAbout::Setup(HMODULE AModHInst, const String& ACaption) {
  // No module: the library's own, the one this code is in.
  static const int CAnchor = 0;
  // The address of a static object in this code leads to the module that contains it, which stays
  // right when the library is loaded by a program with another name.
  SetupFile(AModHInst ? GetModuleFileName(AModHInst) : GetModuleFileNameOf(&CAnchor), ACaption);
}

void TfrmQXGUIxFormsAbout::VersionTexts(const String& AFileName, String& AProduct, String& AVersionName,
                                        String& ANotice, String& AInformation) {
  String version;
  QXGetVersionInfo(AFileName, AProduct, version, AVersionName, ANotice, AInformation);
  // An empty product means that the file gave no version information, so all four texts are
  // replaced together and none is mixed with another module's. Version 1.2.3, build 4, beta, reads
  // "1.2.3 (Build 4) Beta".
  if (AProduct.empty()) {
    AProduct = u"Quonix " + ExtractFileName(ParamStr(0));
    AVersionName = Format(u"%d.%d.%d (Build %d)%s", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE,
                                                     QX_VERSION_BUILD, QX_VERSION_BETA ? u" Beta" : u""});
    ANotice = QX_VERSION_COPYRIGHT;
    AInformation = QX_VERSION_HOMEPAGE;
  }
}

void TfrmQXGUIxFormsAbout::SetupFile(const String& AFileName, const String& ACaption) {
  String product, versionName, notice, information;
  VersionTexts(AFileName, product, versionName, notice, information);
  SetCaption(!ACaption.empty() ? ACaption : Format(S_QX_ProductAbout, {product}));
  FLblVersion->setText(QXToQString(versionName));
  FLblCopyright->setText(QXToQString(notice));
  FLblInternetLink->setText(QXToQString(information));
}

void TfrmQXGUIxFormsAbout::Image1Click() { SetModalResult(mrCancel); }

// Strict parsing, an http or https scheme, a host and no white space are all required. A bare host
// name has no scheme and fails, as does "https:" with nothing after it.
bool TfrmQXGUIxFormsAbout::IsWebAddress(const String& AText) {
  const QUrl url(QXToQString(AText), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty() && !AText.empty() && AText.find_first_of(u" \t\r\n") == String::npos;
}

void TfrmQXGUIxFormsAbout::lblInternetLinkClick() {
  const String link = QXFromQString(FLblInternetLink->text());
  // Only a web address goes to the desktop: the module's text is no command to run.
  if (link.empty() || !IsWebAddress(link)) return;
  QXShell(link, u"Design");
}

void TfrmQXGUIxFormsAbout::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    SetModalResult(mrCancel);
    return;
  }
  // Other keys are passed on without the dialog's own key handling, so Enter does not act on the
  // box.
  AEvent->ignore();
}

bool TfrmQXGUIxFormsAbout::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The event type is tested before the cast, since only a mouse event may be read as QMouseEvent.
  // A left release is consumed: on the link label it opens the address and leaves the box up, on
  // the other watched labels it closes the box.
  if (AEvent->type() != QEvent::MouseButtonRelease ||
      static_cast<QMouseEvent*>(AEvent)->button() != Qt::LeftButton)
    return QXForm::eventFilter(AWatched, AEvent);
  if (AWatched == FLblInternetLink)
    QXGuarded([this] { lblInternetLinkClick(); })();
  else
    QXGuarded([this] { Image1Click(); })();
  return true;
}

}  // namespace Quonix
