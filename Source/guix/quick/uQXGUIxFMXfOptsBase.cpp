/*
 * Gives the Quick dialogs their common base: loading a QML view, reaching its items by object
 * name, running modally and keeping the window's place. Buttons and Escape end in SetModalResult,
 * which hides the window, and hiding it ends the event loop in ShowModal. Showing and activation
 * lead to FormActivate, hiding to FormClose; FShown, shared by the two, limits OnShow to once per
 * showing. The free functions at the end disable the other windows and enable them again, and
 * prepare the editors of a parameter.
 */
#include "uQXGUIxFMXfOptsBase.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QWidget>

#include "QXGuiApplication.h"
#include "uQXGUIxManager.h"
#include "uQXStanUtil.h"

namespace Quonix {

// Searches depth first and returns the first match, so a name used twice in a view always finds
// the same one of the two. An object's own children come before its visual ones.
QObject* QXQuickFind(QObject* ARoot, const QString& AName) {
  if (!ARoot) return nullptr;
  if (ARoot->objectName() == AName) return ARoot;
  for (QObject* child : ARoot->children())
    if (QObject* found = QXQuickFind(child, AName)) return found;
  // A repeater's rows and a loader's content are child items without being child objects.
  if (auto* item = qobject_cast<QQuickItem*>(ARoot))
    for (QQuickItem* child : item->childItems())
      if (child->parent() != ARoot)
        if (QObject* found = QXQuickFind(child, AName)) return found;
  return nullptr;
}

QObject* QXQuickConnect(QObject* ASender, const char* ASignal, std::function<void()> AFunction) {
  // A view without the control is simply not wired; Get and Set pass over missing controls in the
  // same way.
  if (!ASender) return nullptr;
  // The QML signal reaches a slot of Qt's own (an action's trigger), whose signal the function
  // takes; the relay goes with the sender.
  auto* relay = new QAction(ASender);
  // The signal is given as text because a signal declared in QML has no C++ member to point to.
  QObject::connect(ASender, ASignal, relay, SLOT(trigger()));
  QObject::connect(relay, &QAction::triggered, relay, QXGuarded([function = std::move(AFunction)] { function(); }));
  return relay;
}

// =============================================================================================
// TfrmQXGUIxFMXOptsBase

TfrmQXGUIxFMXOptsBase::TfrmQXGUIxFMXOptsBase(const String& AName, const QString& AView) {
  setObjectName(QXToQString(AName));
  setTitle(QStringLiteral("Options"));
  setFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setResizeMode(QQuickView::SizeRootObjectToView);
  setSource(QUrl(QStringLiteral("qrc:/quonix/quick/") + AView));
  // The code below uses rootObject() without a test, which holds only because a view that failed
  // to load ends here.
  if (status() != QQuickView::Ready) {
    QString reasons;
    for (const QQmlError& error : errors()) reasons += error.toString() + QLatin1Char('\n');
    throw Exception(u"The view " + QXFromQString(AView) + u" of the form " + AName + u" cannot be loaded:\n" +
                    QXFromQString(reasons));
  }
  // The window takes the size the view was designed with; from then on the resize mode makes the
  // view follow the window.
  resize(rootObject()->size().toSize());
  // Activation comes from the window system; the show event and the centring follow it.
  QObject::connect(this, &QWindow::activeChanged, this, QXGuarded([this] {
                     if (isActive()) FormActivate();
                   }));
  QXQuickConnect(Control("btnOk"), SIGNAL(clicked()), [this] { SetModalResult(mrOk); });
  // A virtual call, so a derived form can give the button another job, as the error dialog does
  // with its details part.
  QXQuickConnect(Control("btnCancel"), SIGNAL(clicked()), [this] { btnCancelClick(); });
  QXQuickConnect(rootObject(), SIGNAL(escapePressed()), [this] { FormEscape(); });
}

void TfrmQXGUIxFMXOptsBase::FormEscape() {
  // Escape does no more than a click on Cancel could: with the button hidden or disabled it has no
  // effect.
  if (Get("btnCancel", "visible").toBool() && Get("btnCancel", "enabled").toBool()) SetModalResult(mrCancel);
}

TfrmQXGUIxFMXOptsBase::~TfrmQXGUIxFMXOptsBase() = default;

QObject* TfrmQXGUIxFMXOptsBase::Control(const char* AName) const {
  return QXQuickFind(rootObject(), QLatin1String(AName));
}

QVariant TfrmQXGUIxFMXOptsBase::Get(const char* AControl, const char* AProperty) const {
  QObject* control = Control(AControl);
  // The invalid QVariant for a missing control converts to false, 0 or an empty string in the
  // callers.
  return control ? control->property(AProperty) : QVariant();
}

void TfrmQXGUIxFMXOptsBase::Set(const char* AControl, const char* AProperty, const QVariant& AValue) const {
  if (QObject* control = Control(AControl)) control->setProperty(AProperty, AValue);
}

// The numbers are those kept in the stored form state: 0 normal, 1 minimized, 2 maximized. Full
// screen is reported as 2 and so comes back as maximized.
int TfrmQXGUIxFMXOptsBase::GetWindowState() const {
  switch (windowState()) {
    case Qt::WindowMinimized:
      return 1;
    case Qt::WindowMaximized:
    case Qt::WindowFullScreen:
      return 2;
    default:
      return 0;
  }
}

void TfrmQXGUIxFMXOptsBase::SetWindowState(int AValue) {
  setWindowState(AValue == 1 ? Qt::WindowMinimized : AValue == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TfrmQXGUIxFMXOptsBase::SetModalResult(int AValue) {
  // Set before hide(), because hiding ends the modal loop and ShowModal then reads the result.
  // With mrNone the form stays open.
  FModalResult = AValue;
  if (AValue != mrNone) hide();
}

int TfrmQXGUIxFMXOptsBase::ShowModal() {
  FModalResult = mrNone;
  // Set before show(), since a change of modality has no effect on a window that is already
  // visible.
  setModality(Qt::ApplicationModal);
  show();
  requestActivate();
  // A handler run by show() may already have closed the form; the loop would then wait for a
  // change of visibility that has passed.
  if (isVisible()) {
    QEventLoop loop;
    const QMetaObject::Connection closed = QObject::connect(this, &QWindow::visibleChanged, &loop, [&loop](bool AVisible) {
      if (!AVisible) loop.quit();
    });
    loop.exec();
    // The lambda refers to the local loop, so the connection must not outlive this block.
    QObject::disconnect(closed);
  }
  setModality(Qt::NonModal);
  // A form hidden by other means than a result counts as cancelled.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  return FModalResult;
}

bool TfrmQXGUIxFMXOptsBase::event(QEvent* AEvent) {
  if (AEvent->type() == QEvent::Close) {
    // The window's close button: the form decides, and is never destroyed by Qt.
    AEvent->ignore();
    // Exceptions must not travel through Qt's event dispatch, so they are handed to the
    // application here, as in the show and hide events below.
    try {
      FormCloseButton();
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
    return true;
  }
  return QQuickView::event(AEvent);
}

void TfrmQXGUIxFMXOptsBase::showEvent(QShowEvent* AEvent) {
  QQuickView::showEvent(AEvent);
  // A window shown again while the window system still counts it active gets no activation.
  if (!isActive()) return;
  try {
    // activeChanged can call FormActivate for the same showing as well; FShown keeps OnShow from
    // running twice.
    FormActivate();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

void TfrmQXGUIxFMXOptsBase::hideEvent(QHideEvent* AEvent) {
  QQuickView::hideEvent(AEvent);
  try {
    FormClose();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

void TfrmQXGUIxFMXOptsBase::FormActivate() {
  if (!FShown) {
    FShown = true;
    if (OnShow) OnShow();
  }
  // Done on every activation, not just the first, so a centred form the user has moved goes back
  // to the middle.
  if (FCentered) Centre();
}

void TfrmQXGUIxFMXOptsBase::FormClose() {
  // Lets the next showing run OnShow again.
  FShown = false;
  if (OnHide) OnHide();
}

void TfrmQXGUIxFMXOptsBase::Centre() {
  QWindow* main = nullptr;
  if (QXGuiApplication* app = QXGuiApplication::Instance())
    main = app->MainForm();
  else if (QXApplication* widgets = QXApplication::Instance())
    main = widgets->MainForm() ? widgets->MainForm()->windowHandle() : nullptr;
  if (main && main->isVisible()) {
    // A form 260 wide over a main window at x = 100 and 800 wide goes to 100 + (800 - 260) / 2 =
    // 370.
    setPosition(main->x() + (main->width() - width()) / 2, main->y() + (main->height() - height()) / 2);
    return;
  }
  // Without a visible main window the form is centred on its own screen, or on the primary one.
  const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where) return;
  const QRect area = where->geometry();
  setPosition(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TfrmQXGUIxFMXOptsBase::LoadState() {
  // The default for a form with nothing stored; LoadFormState turns it off when it restores a
  // normal position, which centring would otherwise overwrite.
  FCentered = true;
  TQXGUIxFormState::LoadFrom(GetName(), [this](TCustomIniFile& AIni) { LoadFormState(AIni); });
}

void TfrmQXGUIxFMXOptsBase::SaveState() {
  TQXGUIxFormState::SaveTo([this](TCustomIniFile& AIni) { SaveFormState(AIni); });
}

TQXGUIxFormState TfrmQXGUIxFMXOptsBase::FormState() const {
  return TQXGUIxFormState{GetWindowState(), x(), y(), width(), height()};
}

void TfrmQXGUIxFMXOptsBase::LoadFormState(TCustomIniFile& AIni) {
  const TQXGUIxFormState stored = FormState().Read(AIni, GetName());
  switch (stored.FState) {
    case 0:
      FCentered = false;
      // The normal state comes first, so that the geometry applies to the window itself and not to
      // a maximized one.
      SetWindowState(0);
      setGeometry(stored.FLeft, stored.FTop, stored.FWidth, stored.FHeight);
      break;
    case 2:
      SetWindowState(2);
      break;
    // A form stored as minimized is not opened that way; it keeps its state and is centred.
    default:
      break;
  }
}

void TfrmQXGUIxFMXOptsBase::SaveFormState(TCustomIniFile& AIni) { FormState().Write(AIni, GetName()); }

// =============================================================================================
// Modal routines

void QXGUIxFMXCancel() {
  // Widget functions need a QApplication; a program with only a QGuiApplication has none to ask.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QDrag::cancel();
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  }
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window))
      if (QQuickItem* grabber = quick->mouseGrabberItem()) grabber->ungrabMouse();
}

// The caller owns the result and must hand it to QXGUIxFMXEndModal, or the windows stay disabled.
// AForm itself is left enabled.
TQXGUIxFMXModalData* QXGUIxFMXBeginModal(QWindow* AForm, bool AKeepActive) {
  auto data = std::make_unique<TQXGUIxFMXModalData>();
  if (AKeepActive) data->FActiveWindow = QGuiApplication::focusWindow();
  try {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
      for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows that are already disabled are not recorded, so the end of the modal state does
        // not enable what someone else disabled. This also lets modal states nest.
        if (window->windowHandle() == AForm || !window->isVisible() || !window->isEnabled()) continue;
        window->setEnabled(false);
        data->FWidgets.emplace_back(window);
      }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      // A QWindow cannot be disabled, so a Quick window is blocked through its content item. The
      // windows behind widgets fail the cast; the loop above deals with them.
      auto* quick = qobject_cast<QQuickWindow*>(window);
      if (!quick || quick == AForm || !quick->isVisible()) continue;
      QQuickItem* content = quick->contentItem();
      if (!content || !content->isEnabled()) continue;
      content->setEnabled(false);
      data->FContents.emplace_back(content);
    }
  } catch (...) {
    // The caller gets no data when this fails, so what was disabled so far is enabled here.
    for (const QPointer<QWidget>& window : data->FWidgets)
      if (window) window->setEnabled(true);
    for (const QPointer<QQuickItem>& content : data->FContents)
      if (content) content->setEnabled(true);
    throw;
  }
  return data.release();
}

void QXGUIxFMXEndModal(TQXGUIxFMXModalData*& AData) {
  // The caller's pointer is nil from here on, so a second call does nothing.
  std::unique_ptr<TQXGUIxFMXModalData> data(std::exchange(AData, nullptr));
  if (!data) return;
  // The QPointers skip windows that were destroyed in the meantime.
  for (const QPointer<QWidget>& window : data->FWidgets)
    if (window) window->setEnabled(true);
  for (const QPointer<QQuickItem>& content : data->FContents)
    if (content) content->setEnabled(true);
  // Comes after the enabling, so the window that gets the focus back can take input at once.
  if (data->FActiveWindow) data->FActiveWindow->requestActivate();
}

// =============================================================================================
// Parameter editors

int QXGUIxFMXSetupEditor(QObject* ACombo, QObject* AEdit, QObject* AFileEdit, const String& AType,
                         TQXFileRequest* AFileDialog) {
  // The function's result names the editor to show: 0 the edit, 1 the drop-down list, 2 the file
  // edit.
  auto choices = [ACombo](const QStringList& AItems, int ASelected) {
    ACombo->setProperty("model", AItems);
    ACombo->setProperty("currentIndex", ASelected);
    return 1;
  };
  // Index 1 is the second item, so both switch types start as False or No.
  if (AType == u"@L") return choices({QStringLiteral("True"), QStringLiteral("False")}, 1);
  if (AType == u"@Y") return choices({QStringLiteral("Yes"), QStringLiteral("No")}, 1);
  if (AType == u"@I") {
    AEdit->setProperty("text", QStringLiteral("0"));
    return 0;
  }
  if (AType.empty() || AType == u"@S") {
    AEdit->setProperty("text", QString());
    return 0;
  }
  if (AType.starts_with(u"@F")) {
    AFileEdit->setProperty("text", QString());
    if (AFileDialog) {
      AFileDialog->FFilter = (AType.size() > 3 ? AType.substr(3) : String()) + u"|All Files|*.*";
      AFileDialog->FFilterIndex = 1;  // the first filter (the prompts count from 1)
    }
    return 2;
  }
  QStringList items;
  int pos = 1;
  while (pos <= static_cast<int>(AType.size())) items << QXToQString(QXExtractFieldName(AType, pos));
  // With -1 nothing is chosen until the caller sets a value.
  return choices(items, -1);
}

}  // namespace Quonix
