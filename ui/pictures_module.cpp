// The report pictures as a module that tessel-fit loads only when a report asks for them, so that a fit
// without one starts without the window's libraries (they cost more to load than a fit takes).
#include <exception>
#include <string>
#include <vector>

#include "ui/pictures.h"

extern "C" __attribute__((visibility("default"))) int Brenvale_draw_fit_pictures(
    const Brenvale::Tot_data* store, const std::vector<double>* results, const Brenvale::Fit_picture_files* files,
    std::string* error) noexcept {
  // Nothing is thrown back: tessel-fit may carry a C++ runtime of its own, whose unwinder is not this one's.
  try {
    if (const auto message = Brenvale::Draw_fit_pictures(*store, *results, *files)) {
      *error = *message;
      return 0;
    }
    return 1;
  } catch (const std::exception& e) {
    *error = std::string("Error: Cannot draw the report's pictures (") + e.what() + ")";
  } catch (...) {
    *error = "Error: Cannot draw the report's pictures";
  }
  return 0;
}
