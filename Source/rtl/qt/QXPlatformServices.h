// The services of the platform that the Quick dialogs reach through one object: the mouse
// cursor, the clipboard and the mouse position. Any of them may be missing (a platform without
// a pointer or a clipboard, a test that takes one away); what uses a missing service does nothing.
// The object in use can be replaced, so tests put their own in place of the platform's.
#pragma once

#include <QPointF>

#include "RtlTypes.h"

namespace Quonix {

class IQXMouseCursorService {
 public:
  virtual ~IQXMouseCursorService() = default;
  // The class library's cursor codes (crDefault, crHourGlass, ... of QXScreen).
  virtual void SetCursor(int ACursor) = 0;
  virtual int GetCursor() = 0;
};

class IQXClipboardService {
 public:
  virtual ~IQXClipboardService() = default;
  virtual void SetClipboard(const String& AText) = 0;
  virtual String GetClipboard() = 0;
};

class IQXMouseService {
 public:
  virtual ~IQXMouseService() = default;
  // The pointer's place on the screen, in device-independent pixels.
  virtual QPointF GetMousePos() = 0;
};

// The platform's services over Qt; a derived object may answer nil for any of them.
class TQXPlatformServices {
 public:
  virtual ~TQXPlatformServices() = default;
  // Each nil when the platform does not offer it; the platform's answer them all while a GUI
  // application exists.
  virtual IQXMouseCursorService* MouseCursor();
  virtual IQXClipboardService* Clipboard();
  virtual IQXMouseService* Mouse();
};

// The services in use: the platform's unless others are installed.
TQXPlatformServices* QXPlatformServices();
// Installs services (not owned; nil restores the platform's) and answers the previous ones.
TQXPlatformServices* QXSetPlatformServices(TQXPlatformServices* AServices);

}  // namespace Quonix
