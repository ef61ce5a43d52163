// The report pictures as a module that tessel-fit loads only when a report asks for them, so that a fit
// without one starts without the window's libraries (they cost more to load than a fit takes).
#include <string>
#include <vector>

#include "ui/pictures.h"

extern "C" __attribute__((visibility("default"))) int Brenvale_draw_fit_pictures(
    const Brenvale::Tot_data* store, const std::vector<double>* results, const Brenvale::Fit_picture_files* files,
    std::string* error) {
  if (const auto message = Brenvale::Draw_fit_pictures(*store, *results, *files)) {
    *error = *message;
    return 0;
  }
  return 1;
}
