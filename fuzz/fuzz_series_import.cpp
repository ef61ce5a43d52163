// The treatment tab's series import, through its stream and its file: both give the same series, with
// one point per line, and a store whose counts follow its list.
#include <cstring>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "treatment/series_store.h"
#include "formats/text_file.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

// Unlike ==, this makes a NaN equal to another with the same bits, so a point holding NaN in both
// series does not count as a difference.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The sizes are compared first, since the loop indexes both lists with the positions of a.
bool same_series(const Data_series_point& a, const Data_series_point& b) {
  if (a.Coordinate.size() != b.Coordinate.size() || a.Nb_Point != b.Nb_Point || a.Nom_serie != b.Nom_serie) {
    return false;
  }
  for (std::size_t i = 0; i < a.Coordinate.size(); ++i) {
    if (!same_bits(a.Coordinate[i].X, b.Coordinate[i].X) || !same_bits(a.Coordinate[i].Y, b.Coordinate[i].Y)) {
      return false;
    }
  }
  return true;
}

// The counts are stored beside the lists they describe, so an import or a deletion must update
// both. Called after each of these on the stream store.
void check_counts(const Class_All_series_in_treatement& store) {
  Check(store.Nb_Series == static_cast<std::int32_t>(store.Serie.size()), "Nb_Series differs from the list");
  for (const Data_series_point& s : store.Serie) {
    Check(s.Nb_Point == static_cast<std::int32_t>(s.Coordinate.size()), "Nb_Point differs from the points");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const Number_locale locale = (flags & 1) != 0 ? Comma_locale() : Point_locale();
  // Bits 1 and 2 give 0 to 3: flags 0x05 means the comma locale and two earlier series.
  const std::size_t earlier = (flags >> 1) % 4;  // series imported before this one
  // Ranges from -1 to 4 while the store holds 1 to 4 series, so the deletion also meets positions
  // outside the list, such as 3 when only one series is there.
  const std::int32_t deleted = static_cast<std::int32_t>(in.byte() % 6) - 1;
  const std::string bytes = in.rest();
  Brenvale::fuzz::Clear_messages();

  Class_All_series_in_treatement by_stream;
  Class_All_series_in_treatement by_file;
  for (std::size_t e = 0; e < earlier; ++e) {
    std::istringstream one("1 2\n");
    Import_series(by_stream, one, "earlier", locale);
    std::istringstream two("1 2\n");
    Import_series(by_file, two, "earlier", locale);
  }
  std::istringstream stream(bytes);
  // Positions count from zero, so the added series stands at the number of earlier ones.
  const std::int32_t position = Import_series(by_stream, stream, "series.txt", locale);
  const auto name = Import_series_file(by_file, Brenvale::fuzz::Write_file("series.txt", bytes), locale);

  Check(Brenvale::fuzz::Messages().empty(), "a readable file gave a message");
  Check(name && *name == "series.txt", "the file import lost its name");
  Check(position == static_cast<std::int32_t>(earlier), "the series is not the last one");
  // Checked before back() is used, which needs a list that is not empty.
  Check(by_stream.Serie.size() == earlier + 1 && by_file.Serie.size() == earlier + 1, "not exactly one series added");
  Check(same_series(by_stream.Serie.back(), by_file.Serie.back()), "stream and file imports differ");
  check_counts(by_stream);
  std::istringstream again(bytes);
  Check(by_stream.Serie.back().Coordinate.size() == Read_text_lines(again).size(), "not one point per line");

  // Only the stream store is changed; the file store keeps its earlier + 1 series for the last
  // check.
  Delete_imported_series(by_stream, deleted);
  check_counts(by_stream);

  const auto missing = Import_series_file(by_file, Brenvale::fuzz::Missing_path(), locale);
  // Messages are not cleared after the imports, so a count of one also requires the deletion to
  // have shown none, even for a position outside the list.
  Check(!missing && Brenvale::fuzz::Messages().size() == 1, "a missing file gave no message");
  Check(by_file.Serie.size() == earlier + 1, "a missing file changed the store");
  return 0;
}
