// Pictures of a fit for a report, drawn off screen by the window's own chart code: the result chart
// with the residual chart under it on the same X axis, as one picture written to PNG and to SVG.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/tot_data.h"

namespace Brenvale {

// Where the picture goes and its size.
struct Fit_picture_files {
  std::string Png_path;  // empty: no PNG
  std::string Svg_path;  // empty: no SVG
  int Width = 1200;      // pixels of the PNG, and the size in px of the SVG's view box
  int Height = 900;
};

// Draws every source's curves of the store (of its Type_test) with the model at results (the type's
// variables in list order, as a Fit_record's Values) and their residuals, and writes the files. With
// fewer results than variables only the measured curves are drawn. Returns the message of the first
// file that could not be written, or of a size below 1, or nothing.
// Needs no display: without an application object it makes one on the offscreen platform for the
// call. A program whose application object is not a QApplication cannot draw. Call it on the thread of
// the application object.
std::optional<std::string> Draw_fit_pictures(const Tot_data& store, const std::vector<double>& results,
                                             const Fit_picture_files& files);

// The pictures of a report folder: fit.png and fit.svg in folder, as tessel-fit --report and the
// window's "Save report..." write them. The names written (those the page shows), or none with the
// message in error.
std::vector<std::string> Write_report_pictures(const Tot_data& store, const std::vector<double>& results,
                                               const std::string& folder, std::string& error);

// The message of a picture file that could not be written.
std::string Picture_file_failure_message(const std::string& path);

}  // namespace Brenvale
