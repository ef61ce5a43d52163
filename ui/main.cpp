// Program start: one window and its event loop.
#include <QApplication>

#include "ui/MyForm.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Brenvale::Install_message_box();
  {
    Brenvale::MyForm form;
    form.show();
    app.exec();
  }
  return 0;
}
