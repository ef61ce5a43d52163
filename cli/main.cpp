// tessel-fit: runs a directive file against data files without the window, as its "Evolve" would.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>

#include "cli/batch.h"
#include "cli/model_batch.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "formats/model_directive.h"
#include "run/background_run.h"
#ifdef TESSEL_REPORT_PICTURES
#include <dlfcn.h>

#include "ui/pictures.h"
#endif

namespace {

// Under an address space limit (ulimit -v) each thread's own heap arena would reserve 64 MB of it up
// front: a hundred jobs would run out of address space while using little memory. The threads then
// share a few arenas, a quarter of the limit at most.
void Share_heap_arenas_under_an_address_space_limit(unsigned cores) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  const auto arenas = static_cast<unsigned long long>(limit.rlim_cur / (256ULL << 20));
  mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<unsigned long long>(arenas, 1, std::max(cores, 1U))));
}

#ifdef TESSEL_REPORT_PICTURES
using Draw_function = int (*)(const Brenvale::Tot_data*, const std::vector<double>*, const Brenvale::Fit_picture_files*,
                              std::string*);

// The drawing of the pictures' module beside the program, loaded at the first call (none, with the
// reason in error, when it cannot be).
Draw_function Picture_module(std::string& error) {
  static Draw_function draw = nullptr;
  static std::string failure;
  if (draw == nullptr && failure.empty()) {
    std::error_code code;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
    const std::string module = (self.parent_path() / "tessel-pictures.so").string();
    void* handle = code ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? dlsym(handle, "Brenvale_draw_fit_pictures") : nullptr;
    if (symbol == nullptr) {
      const char* reason = dlerror();
      failure = "Error: The report's pictures cannot be drawn: " + module + " (" +
                (code ? code.message() : std::string(reason != nullptr ? reason : "no drawing in it")) + ") ";
    } else {
      draw = reinterpret_cast<Draw_function>(symbol);
    }
  }
  error = failure;
  return draw;
}
#endif

// The fit and its residuals drawn to fit.png and fit.svg where the window's chart code is built.
Brenvale::Cli::Report_pictures Picture_writer() {
#ifdef TESSEL_REPORT_PICTURES
  return [](const Brenvale::Tot_data& store, const Brenvale::Fit_record& record, const std::string& folder,
            std::string& error) -> std::vector<std::string> {
    const Draw_function draw = Picture_module(error);
    if (draw == nullptr) return {};
    Brenvale::Fit_picture_files files;
    files.Png_path = (std::filesystem::path(folder) / "fit.png").string();
    files.Svg_path = (std::filesystem::path(folder) / "fit.svg").string();
    if (draw(&store, &record.Values, &files, &error) == 0) return {};
    return {"fit.svg"};
  };
#else
  return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Brenvale::Cli;
  Share_heap_arenas_under_an_address_space_limit(Brenvale::Usable_cores());
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const Parse_result parsed = Parse_command_line(arguments, Brenvale::Usable_cores());
  if (parsed.Help) {
    std::cout << Usage_text();
    return Exit_done;
  }
  if (!parsed.Parsed) {
    std::cerr << "tessel-fit: " << parsed.Error << '\n' << Usage_text();
    return Exit_usage;
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto finish = std::make_shared<std::atomic<bool>>(false);
  Install_stop_signal_handlers(*finish, *cancel);
  try {
    Progress_display display(!parsed.Parsed->Quiet && isatty(STDERR_FILENO) == 1);
    // A model directive runs as --model would, with its model, terms and bounds.
    if (!parsed.Parsed->Models.empty() ||
        (!parsed.Parsed->Directive_file.empty() && Brenvale::Is_model_directive_file(parsed.Parsed->Directive_file))) {
      return Run_model_batch(*parsed.Parsed, display, std::cout, cancel, finish);
    }
    return Run_batch(*parsed.Parsed, display, std::cout, cancel, finish, Picture_writer());
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: Not enough memory for this run" << Brenvale::Memory_limit_text(Brenvale::Process_memory_limit())
              << " \n";
    return Exit_message;
  } catch (const std::exception& error) {
    std::cerr << "tessel-fit: " << error.what() << '\n';
    return Exit_message;
  }
}
