/*
 * Routes the program's file choices and messages to Qt. Choose_file hands the title to the
 * installed chooser, or to Qt_file_dialog when none is set, and there the title alone decides the
 * dialog's mode and filters. Messages go through Call_on_window_thread, so a worker thread that
 * reports one waits until the user closes the box. Qt_file_dialog makes no such hop and must run
 * on the window thread.
 */
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <mutex>

#include "store/messages.h"

namespace Brenvale {

namespace {

std::mutex chooser_mutex;
std::function<std::optional<std::string>(const std::string&)> chooser_current;

// The open dialogs start on the second filter entry (all files), the save dialog on its only one.
const QString txt_filter = QStringLiteral("txt file (*.txt)");
const QString all_filter = QStringLiteral("All files (*)");
const QString tsv_filter = QStringLiteral("sources sheet (*.tsv)");

// Where the last dialog's file was chosen: the next one opens there, as the user goes on in one folder.
QString last_dialog_folder;

}  // namespace

void Set_file_chooser(std::function<std::optional<std::string>(const std::string& title)> chooser) {
  std::lock_guard lock(chooser_mutex);
  chooser_current = std::move(chooser);
}

std::optional<std::string> Choose_file(const std::string& title) {
  std::function<std::optional<std::string>(const std::string&)> chooser;
  {
    // The lock covers the copy alone: a chooser can keep a dialog open for long, or call
    // Set_file_chooser itself, which would deadlock if the mutex were still held.
    std::lock_guard lock(chooser_mutex);
    chooser = chooser_current;
  }
  return chooser ? chooser(title) : Qt_file_dialog(title);
}

std::optional<std::string> Qt_file_dialog(const std::string& title) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(title),
                     last_dialog_folder.isEmpty() ? QDir::homePath() : last_dialog_folder);
  const bool sheet = title == "Sources Sheet" || title == "Save Sources Sheet";
  if (title == "Save File" || title == "Save Series" || title == "Save Sources Sheet") {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(sheet ? tsv_filter : txt_filter);
    dialog.setDefaultSuffix(sheet ? QStringLiteral("tsv") : QStringLiteral("txt"));
  } else if (title == "Report Folder") {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if (sheet) {
    // No filter is selected here, so a sheet dialog starts on the first entry, *.tsv.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({tsv_filter, all_filter});
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({txt_filter, all_filter});
    dialog.selectNameFilter(all_filter);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  // For "Report Folder" this is the parent of the chosen folder: /data/run1 leaves /data.
  last_dialog_folder = QFileInfo(chosen).absolutePath();
  return chosen.toStdString();
}

void Install_message_box() {
  Set_message_handler([](const std::string& text) {
    Call_on_window_thread([&text] {
      QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromStdString(text),
                      QMessageBox::Ok, QApplication::activeWindow());
      box.exec();
    });
  });
}

void Call_on_window_thread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to one's own thread would deadlock, hence the direct call. Another
  // thread must not hold a lock here that the window thread may need.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  // Blocking, so the caller's values stay valid until fn has used them.
  QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace Brenvale
