// Program start: one window and its event loop.
#include <QApplication>

#include <csignal>

#include "ui/MyForm.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  // A results file that reaches the file size limit is then a write error the run reports, with the
  // file cut back to whole lines, instead of a signal that ends the window.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  Brenvale::Install_message_box();
  {
    Brenvale::MyForm form;
    form.show();
    app.exec();
  }
  return 0;
}
