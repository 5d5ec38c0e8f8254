// The trace monitor: shows what the applications built on the library trace through the remote
// monitor client, per application. "-QXMP:<port>" listens on another port than the stored one,
// for this run only.
#include <cstdio>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "fMainFrm.h"

using namespace Quonix;

int main(int argc, char** argv) {
  SetIsConsole(false);
  QXApplication app(argc, argv);
  std::unique_ptr<TQXMoniMainFrm> form;
  try {
    form = std::make_unique<TQXMoniMainFrm>();
  } catch (const Exception& e) {
    // The start-up failed for another cause than a port in use: told, and the program ends.
    std::fprintf(stderr, "QXMonitor: %s\n", Utf8Encode(e.GetMessage()).c_str());
    QXPrompts()->MessageDlg(u"Quonix Monitor", e.GetMessage(), TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    return 1;
  }
  // Cancel while the port was in use: the program ends.
  if (!form->GetListening()) return 0;
  app.SetMainForm(form.get());
  form->show();
  const int code = app.Run();
  form.reset();
  return code;
}
