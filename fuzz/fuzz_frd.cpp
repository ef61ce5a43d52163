// libFuzzer target of the Octet .frd reader and what is made of its steps: a file reads, or is refused
// with a message naming it; every step it keeps has as many times as responses; the cycles paired from
// them and the injection edges found on them stay within their curves.
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "formats/frd_file.h"
#include "treatment/injection_edges.h"

using namespace Brenvale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  std::istringstream file(in.rest());
  const Frd_read read = Read_frd(file, "f.frd");
  if (!read.Message.empty()) {
    Brenvale::fuzz::Check(read.Steps.empty(), "a refused file kept steps");
    Brenvale::fuzz::Check(read.Message.rfind("Error: f.frd: ", 0) == 0, "a message that does not name the file");
    return 0;
  }
  for (const Frd_step& step : read.Steps) {
    Brenvale::fuzz::Check(step.X.size() == step.Y.size(), "a step with more times than responses");
  }
  (void)Frd_listing(read);
  for (const Export_curve& cycle : Frd_cycles(read)) {
    Brenvale::fuzz::Check(cycle.X.size() == cycle.Y.size() && !cycle.X.empty(), "a cycle without its points");
    const Injection_edges edges = Find_injection_edges(cycle.X, cycle.Y);
    if (edges.Start && edges.End)
      Brenvale::fuzz::Check(*edges.Start <= *edges.End, "an injection ending before it starts");
  }
  return 0;
}
