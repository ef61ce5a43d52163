#include "ui/pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "run/fit_curves.h"
#include "ui/chart_service.h"
#include "ui/fit_chart.h"

namespace Brenvale {

namespace {

// The residual chart takes a quarter of the picture's height, but no less than the height its axis
// title needs, while the result chart keeps the larger part.
int Residual_height(int height) { return std::max(height / 4, std::min(residual_min_height, height / 2)); }

// An application object on the offscreen platform, for a program that has none. It takes its
// options out of argc and argv, which must outlive it: they are its own.
class Offscreen_application {
 public:
  // Qt's notes about the offscreen platform (no runtime folder, no size hints) are no news to a batch
  // run's standard error, which holds the program's own messages only.
  Offscreen_application() : previous_(qInstallMessageHandler(Quiet)), application_(argc_, argv_) {}
  ~Offscreen_application() { qInstallMessageHandler(previous_); }
  Offscreen_application(const Offscreen_application&) = delete;
  Offscreen_application& operator=(const Offscreen_application&) = delete;

 private:
  int argc_ = 3;
  char name_[18] = "brenvale_pictures";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  static void Quiet(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& /*text*/) {}
  QtMessageHandler previous_;
  QApplication application_;
};

bool Write_png(QWidget& page, const QString& path) {
  QImage image(page.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    page.render(&painter);
  }
  return image.save(path, "PNG");
}

bool Write_svg(QWidget& page, const QString& path) {
  QBuffer text;
  QSvgGenerator svg;
  svg.setOutputDevice(&text);
  svg.setSize(page.size());
  svg.setViewBox(QRect(QPoint(0, 0), page.size()));
  svg.setTitle(QStringLiteral("Fit and residuals"));
  {
    QPainter painter(&svg);
    page.render(&painter);
  }
  // Written here rather than by the generator, which says nothing of a file it cannot open.
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.data()) == text.data().size() &&
         file.flush();
}

}  // namespace

std::vector<std::string> Write_report_pictures(const Tot_data& store, const std::vector<double>& results,
                                               const std::string& folder, std::string& error) {
  Fit_picture_files files;
  files.Png_path = (std::filesystem::path(folder) / "fit.png").string();
  files.Svg_path = (std::filesystem::path(folder) / "fit.svg").string();
  if (const auto message = Draw_fit_pictures(store, results, files)) {
    error = *message;
    return {};
  }
  return {"fit.svg"};
}

std::string Picture_file_failure_message(const std::string& path) {
  return "Error: Picture file cannot be written: " + path + " ";
}

std::optional<std::string> Draw_fit_pictures(const Tot_data& store, const std::vector<double>& results,
                                             const Fit_picture_files& files) {
  if (files.Width < 1 || files.Height < 1) {
    return "Error: Picture size must be at least 1 x 1 pixels, not " + std::to_string(files.Width) + " x " +
           std::to_string(files.Height) + " ";
  }
  // Made first, so that it outlives every widget of the picture.
  std::unique_ptr<Offscreen_application> own_application;
  if (QCoreApplication::instance() == nullptr) {
    own_application = std::make_unique<Offscreen_application>();
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return std::string("Error: Pictures need a QApplication to draw their charts ");
  }

  QWidget page;
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.setAutoFillBackground(true);
  Chart fit(&page, QStringLiteral("chart_fit"));
  Chart residuals(&page, QStringLiteral("chart_residuals"));
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fit.Widget(), 1);
  layout->addWidget(residuals.Widget(), 0);
  residuals.Widget()->setFixedHeight(Residual_height(files.Height));
  page.resize(files.Width, files.Height);
  page.show();
  Draw_fit_charts(fit, residuals, Fitted_curves(store, results));
  layout->activate();
  fit.Update_now();
  residuals.Update_now();

  if (!files.Png_path.empty() && !Write_png(page, QString::fromStdString(files.Png_path))) {
    return Picture_file_failure_message(files.Png_path);
  }
  if (!files.Svg_path.empty() && !Write_svg(page, QString::fromStdString(files.Svg_path))) {
    return Picture_file_failure_message(files.Svg_path);
  }
  return std::nullopt;
}

}  // namespace Brenvale
