// The report pictures, drawn by a program without an application object or a display: both files
// are written at the size asked, the SVG holds the charts' texts, and a file that cannot be written is
// named in the message.
#include "ui/pictures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Brenvale {
namespace {

// Two association and dissociation pairs of "Kon et Koff" at their model's responses.
Tot_data Kinetic_store() {
  Tot_data store;
  store.Locale_nombre = Point_locale();
  store.Type_test = 3;
  store.Nb_bloc_donnee = 2;
  store.Rep_Bloc_donnee.resize(2);
  for (int b = 0; b < 2; ++b) {
    const double c = b == 0 ? 5e-8 : 2e-7;
    list_donnee association;
    list_donnee dissociation;
    for (int i = 0; i <= 180; ++i) {
      const double t = i;
      association.Cli_Val_X.push_back(t);
      association.Cli_Val_Y.push_back(100.0 * c / (1e-8 + c) * (1.0 - std::exp(-(1e5 * c + 1e-3) * t)));
    }
    const double y0 = association.Cli_Val_Y.back();
    for (int i = 0; i <= 600; ++i) {
      dissociation.Cli_Val_X.push_back(i);
      dissociation.Cli_Val_Y.push_back(y0 * std::exp(-1e-3 * i));
    }
    association.Nb_value = static_cast<std::uint32_t>(association.Cli_Val_X.size());
    dissociation.Nb_value = static_cast<std::uint32_t>(dissociation.Cli_Val_X.size());
    association.Cli_Val_Z = dissociation.Cli_Val_Z = {c};
    store.Rep_Bloc_donnee[b].Rep_donnee = {association, dissociation};
  }
  return store;
}

std::string Text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Draw_fit_pictures, PngAndSvgOfTheSizeAsked) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  // A folder of its own: other builds may run this test at the same time.
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path dir = folder.path().toStdString();
  const Tot_data store = Kinetic_store();
  struct Case {
    int width;
    int height;
  };
  // Twice, so that the application object made for a call is made again for the next.
  for (const Case c : {Case{1200, 900}, Case{640, 480}}) {
    SCOPED_TRACE(c.width);
    Fit_picture_files files;
    files.Png_path = (dir / "fit.png").string();
    files.Svg_path = (dir / "fit.svg").string();
    files.Width = c.width;
    files.Height = c.height;
    EXPECT_EQ(Draw_fit_pictures(store, {100.0, 1e5, 1e-3, 0.0, 0.0}, files), std::nullopt);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    const QImage png(QString::fromStdString(files.Png_path));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.width(), c.width);
    EXPECT_EQ(png.height(), c.height);
    // Something is drawn: more than the white of the page and the grey of the axes.
    int coloured = 0;
    for (int y = 0; y < png.height(); y += 2) {
      for (int x = 0; x < png.width(); x += 2) {
        const QColor pixel = png.pixelColor(x, y);
        if (pixel.saturation() > 100) ++coloured;
      }
    }
    EXPECT_GT(coloured, 200);

    const QSvgRenderer svg(QString::fromStdString(files.Svg_path));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, c.width, c.height));
    const std::string text = Text_of(files.Svg_path);
    for (const char* title : {"Time (s)", "Response (RU)", "Residual (RU)", "5E-08 M", "2E-07 M"}) {
      EXPECT_NE(text.find(title), std::string::npos) << title;
    }
  }

  // A folder that does not exist, and a size of nothing.
  Fit_picture_files bad;
  bad.Png_path = (dir / "missing" / "fit.png").string();
  EXPECT_EQ(Draw_fit_pictures(store, {}, bad), "Error: Picture file cannot be written: " + bad.Png_path + " ");
  bad.Png_path.clear();
  bad.Svg_path = (dir / "missing" / "fit.svg").string();
  EXPECT_EQ(Draw_fit_pictures(store, {}, bad), "Error: Picture file cannot be written: " + bad.Svg_path + " ");
  bad.Width = 0;
  EXPECT_EQ(Draw_fit_pictures(store, {}, bad), "Error: Picture size must be at least 1 x 1 pixels, not 0 x 900 ");
}

}  // namespace
}  // namespace Brenvale
