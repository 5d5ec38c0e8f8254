// A form in a real window, for the smoke run under an X server: it shows the form and stays until
// it is ended (or for 60 s at most).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "QXForm.h"

using namespace Quonix;

int main(int argc, char** argv) {
  QXApplication app(argc, argv);
  QXForm form;
  form.SetCaption(u"Quonix smoke");
  auto* layout = new QVBoxLayout(&form);
  layout->addWidget(new QLabel(QStringLiteral("A form in a real window"), &form));
  layout->addWidget(new QLineEdit(QStringLiteral("text"), &form));
  auto* ok = new QPushButton(QStringLiteral("&OK"), &form);
  layout->addWidget(ok);
  form.SetButtonModalResult(ok, mrOk);
  form.SetBounds(20, 20, 320, 140);
  form.show();
  QTimer::singleShot(60000, &app, [&app] { app.Terminate(); });
  return app.Run();
}
