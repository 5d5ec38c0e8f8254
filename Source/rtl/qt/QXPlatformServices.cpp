/*
 * Answers the platform services with thin adapters over Qt's clipboard and cursor and QXScreen.
 * Callers go through QXPlatformServices(), which picks the installed object or the built-in one.
 */
#include "QXPlatformServices.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include "QXApplication.h"
#include "QXScreen.h"

namespace Quonix {

namespace {

class TQtMouseCursor : public IQXMouseCursorService {
 public:
  void SetCursor(int ACursor) override { QXScreen::SetCursor(ACursor); }
  int GetCursor() override { return QXScreen::GetCursor(); }
};

class TQtClipboard : public IQXClipboardService {
 public:
  void SetClipboard(const String& AText) override { QGuiApplication::clipboard()->setText(QXToQString(AText)); }
  String GetClipboard() override { return QXFromQString(QGuiApplication::clipboard()->text()); }
};

class TQtMouse : public IQXMouseService {
 public:
  QPointF GetMousePos() override { return QCursor::pos(); }
};

// Also false when no application exists, since qobject_cast of nil gives nil.
bool HasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

TQXPlatformServices GPlatform;
TQXPlatformServices* GServices = nullptr;

}  // namespace

IQXMouseCursorService* TQXPlatformServices::MouseCursor() {
  static TQtMouseCursor service;
  // Checked on every call, so the answer changes as a GUI application comes and goes; callers
  // should not keep the pointer.
  return HasGui() ? &service : nullptr;
}

IQXClipboardService* TQXPlatformServices::Clipboard() {
  static TQtClipboard service;
  return HasGui() ? &service : nullptr;
}

IQXMouseService* TQXPlatformServices::Mouse() {
  static TQtMouse service;
  return HasGui() ? &service : nullptr;
}

TQXPlatformServices* QXPlatformServices() { return GServices ? GServices : &GPlatform; }

TQXPlatformServices* QXSetPlatformServices(TQXPlatformServices* AServices) {
  TQXPlatformServices* previous = QXPlatformServices();
  GServices = AServices;
  // The built-in object is answered as nil, the value that restores it, so a caller can hand the
  // answer straight back later.
  return previous == &GPlatform ? nullptr : previous;
}

}  // namespace Quonix
