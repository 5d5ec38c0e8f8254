// The IDE menu, the design-time dialog components and monitor links, and the about-box and
// splash entries of the package.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <climits>

#include "QXPrompts.h"
#include "RtlOS.h"
#include "RtlVersion.h"
#include "uQXCompGUIx.h"
#include "uQXCompReg.h"
#include "uQXGUIxFormsfAbout.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniRemoteClient.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The object name of the errors the menu's actions raise.
constexpr const char16_t* CDesignObjName = u"Design";

const char CAnchor = 0;

// A picture of the package (an encoded PNG) and the colour of its top-left pixel, which the
// IDE's image list shows transparent.
struct TQXPackageImage {
  TBytes FData;
  uint32_t FMaskColor = 0;
};

TQXPackageImage PackageImage(const char* AName) {
  TQXPackageImage image;
  QFile file(QStringLiteral(":/design/") + QLatin1String(AName) + QStringLiteral(".png"));
  if (!file.open(QIODevice::ReadOnly)) return image;
  const QByteArray data = file.readAll();
  image.FData.assign(data.begin(), data.end());
  QImage picture;
  if (picture.loadFromData(data) && !picture.isNull()) image.FMaskColor = picture.pixel(0, 0) & 0xFFFFFFu;
  return image;
}

void ShowError(const String& AText) {
  QXPrompts()->MessageDlg(u"Quonix", AText, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

// The installer writes the programs' and the help's paths into the product's settings key. A
// program is started directly; the help, or a path that names no program, goes to the desktop's
// opener.
void OpenRegistryPath(const String& AValueName, bool AProgram) {
  const String path = QXExpandStr(QXReadRegValue(AValueName));
  if (path.empty())
    ShowError(u"No value [" + AValueName + u"] in Quonix registry");
  else if (AProgram && IsExecutableFile(path))
    QXStartProgram(path, CDesignObjName);
  else
    QXShell(path, CDesignObjName);
}

// The maker's pages are build settings; only a web address reaches the desktop's opener.
void OpenWebPage(const String& AAddress) {
  if (TfrmQXGUIxFormsAbout::IsWebAddress(AAddress))
    QXShell(AAddress, CDesignObjName);
  else
    ShowError(u"[" + AAddress + u"] is no web address");
}

// The package's own module: the About box shows its version information.
void ShowAbout() {
  HMODULE module = LoadLibrary(GetModuleFileNameOf(&CAnchor));
  struct TRelease {
    HMODULE FModule;
    ~TRelease() {
      if (FModule) FreeLibrary(FModule);
    }
  } release{module};
  TfrmQXGUIxFormsAbout::Execute(module, String());
}

// A design-time dialog component; none where no dialog serves the host's dialog provider (a host
// without windows): the IDE's database work then goes without it, as it would without the
// component, instead of failing where the dialog is asked for.
template <class T>
std::unique_ptr<T> DesignDialog() {
  auto dialog = std::make_unique<T>(nullptr);
  if (QXProviderUnit(dialog.get()).empty()) return nullptr;
  return dialog;
}

// The about-box entry while the package is loaded.
IDesignAboutBoxServices* GAboutBoxServices = nullptr;
int GAboutBoxIndex = -1;

}  // namespace

// =============================================================================================
// TQXExpert

TQXExpert::TQXExpert() {
  IDesignIDEServices* ide = DesignIDEServices();
  if (ide) {
    int images[3];
    const char* names[] = {"qxmenu", "qxmonitor", "qxexplorer"};
    for (int i = 0; i < 3; ++i) {
      const TQXPackageImage image = PackageImage(names[i]);
      images[i] = ide->AddMaskedImage(image.FData, image.FMaskColor);
    }
    BuildMenu(ide->GetMainMenu(), images[1], images[2]);
  }
  FErrDlg = DesignDialog<TQXGUIxErrorDialog>();
  FLoginDlg = DesignDialog<TQXGUIxLoginDialog>();
  if (FLoginDlg) FLoginDlg->SetLoginRetries(INT_MAX);  // the IDE's login prompt never gives up by count
  FAsyncDlg = DesignDialog<TQXGUIxAsyncExecuteDialog>();
  FMoniRemote = std::make_unique<TQXMoniRemoteClientLink>(nullptr);
  FMoniFlatFile = std::make_unique<TQXMoniFlatFileClientLink>(nullptr);
  FMoniRemote->SetTracing(GQXMoniEnabled);
  FMoniFlatFile->SetTracing(GQXMoniEnabled);
}

TQXExpert::~TQXExpert() {
  for (auto* item : {&FExplorerMI, &FMonitorMI, &FPreferencesMI, &FSplitter1, &FHelpMI, &FFAQMI, &FForumsMI,
                     &FSplitter2, &FQuonixMI, &FAboutMI, &FQuonixMainMI})
    item->reset();
  FErrDlg.reset();
  FLoginDlg.reset();
  FAsyncDlg.reset();
  FMoniRemote.reset();
  FMoniFlatFile.reset();
}

std::unique_ptr<TDesignMenuItem> TQXExpert::NewItem(const String& AName, const String& ACaption,
                                                    std::function<void()> AOnClick) {
  auto item = std::make_unique<TDesignMenuItem>();
  item->FName = AName;
  item->FCaption = ACaption;
  item->OnClick = std::move(AOnClick);
  item->FEnabled = ACaption != u"-";
  return item;
}

void TQXExpert::BuildMenu(TDesignMenuItem* AMainMenu, int AMonitorImage, int AExplorerImage) {
  int tools = -1;
  for (int i = 0; AMainMenu && i < AMainMenu->GetCount() && tools < 0; ++i)
    if (AMainMenu->GetItems(i)->FName == u"ToolsMenu") tools = i;
  if (tools < 0) return;

  FQuonixMainMI = NewItem(u"QXMenu", u"&Quonix");
  FExplorerMI = NewItem(u"QXExplorerItem", S_QX_Explorer, [] { OpenRegistryPath(u"ExplorerPath", true); });
  FExplorerMI->FImageIndex = AExplorerImage;
  FMonitorMI = NewItem(u"QXMonitorItem", S_QX_Monitor, [] { OpenRegistryPath(u"MonitorPath", true); });
  FMonitorMI->FImageIndex = AMonitorImage;
  FPreferencesMI = NewItem(u"QXPreferencesItem", S_QX_Preferences, [this] { PreferencesClick(); });
  FSplitter1 = NewItem(u"QXSplitter1", u"-");
  FHelpMI = NewItem(u"QXHelpItem", S_QX_Help, [] { OpenRegistryPath(u"HelpPath", false); });
  FFAQMI = NewItem(u"QXFAQItem", S_QX_FAQ, [] { OpenWebPage(QX_FAQ_URL); });
  FForumsMI = NewItem(u"QXForumsItem", S_QX_Forums, [] { OpenWebPage(QX_FORUMS_URL); });
  FSplitter2 = NewItem(u"QXSplitter2", u"-");
  FQuonixMI = NewItem(u"QXHomeItem", S_QX_QXHome, [] { OpenWebPage(QX_VERSION_HOMEPAGE); });
  FAboutMI = NewItem(u"QXAboutItem", S_QX_About, [] { ShowAbout(); });
  for (TDesignMenuItem* item : {FExplorerMI.get(), FMonitorMI.get(), FPreferencesMI.get(), FSplitter1.get(),
                                FHelpMI.get(), FFAQMI.get(), FForumsMI.get(), FSplitter2.get(), FQuonixMI.get(),
                                FAboutMI.get()})
    FQuonixMainMI->Add(item);
  AMainMenu->Insert(tools, FQuonixMainMI.get());
}

void TQXExpert::PreferencesClick() {
  if (!TfrmQXGUIxFormsDesignTimeOptions::Execute()) return;
  FMoniRemote->SetTracing(GQXMoniEnabled);
  FMoniFlatFile->SetTracing(GQXMoniEnabled);
}

// =============================================================================================
// The about-box and splash entries

void QXCompRegInitialize() {
  IDesignIDEServices* ide = DesignIDEServices();
  IDesignAboutBoxServices* about = ide ? ide->GetAboutBoxServices() : nullptr;
  IDesignSplashServices* splash = ide ? ide->GetSplashServices() : nullptr;
  const String title = u"Quonix";
  if (about) {
    GAboutBoxIndex =
        about->AddPluginInfo(title, String(QX_VERSION_DESCRIPTION) + u"\n" + QX_VERSION_COPYRIGHT + u"\n" +
                                        QX_VERSION_HOMEPAGE,
                             PackageImage("qxabout").FData);
    GAboutBoxServices = about;
  }
  if (splash) splash->AddPluginBitmap(title, PackageImage("qxsplash2007").FData);
  if (!about || !splash)
    QXPrompts()->MessageDlg(title,
                            String(u"The IDE offers no ") + (!about ? u"about box" : u"") +
                                (!about && !splash ? u" and no " : u"") + (!splash ? u"splash screen" : u"") +
                                u": Quonix is not shown there. The package is loaded.",
                            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

void QXCompRegFinalize() {
  if (GAboutBoxServices && GAboutBoxIndex >= 0) GAboutBoxServices->RemovePluginInfo(GAboutBoxIndex);
  GAboutBoxIndex = -1;
  GAboutBoxServices = nullptr;
}

}  // namespace Quonix
