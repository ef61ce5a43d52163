// A file the user names, written whole through a new file beside it: a link at the name is replaced
// and its target kept, a FIFO or a device refused without waiting, a failed write leaves the earlier file.
#include "formats/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "treatment/series_operations.h"
#include "treatment/sources_table.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Temp_folder;

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// non-empty text instead of stopping the test.
std::string Read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts the folder's own entries without looking at their names or going into subfolders. A
// symbolic link counts as one entry whatever it points to, so a stray new file shows up as one too
// many.
bool Only_the_file_in(const Temp_folder& folder, std::size_t count) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path(""))) ++n;
  return n == count;
}

TEST(OutputFile, ALinkIsReplacedNotFollowedAndOnlyRegularFilesAreReplaced) {
  Temp_folder folder;
  const std::string victim = folder.write("victim.txt", "kept");
  const std::string link = folder.path("series.txt");
  std::filesystem::create_symlink(victim, link);
  // An empty string means the write succeeded; a refusal comes back as the message to show.
  EXPECT_EQ(Replace_file(link, "0\t1\n"), "");
  EXPECT_EQ(Read_file(victim), "kept");
  // Reading through the name cannot tell a replaced link from a followed one, since both would
  // give the new text. The link itself has to be examined, and its old target checked for the
  // earlier text.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Read_file(link), "0\t1\n");

  const std::string old = folder.write("old.txt", "earlier");
  EXPECT_EQ(Replace_file(old, "new"), "");
  EXPECT_EQ(Read_file(old), "new");

  const std::string fifo = folder.path("fifo");
  // Opening a FIFO for writing normally waits until a reader opens it. Nothing reads this one, so
  // a Replace_file that opened it the plain way would hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  // What exists but is neither a regular file nor a directory gets the fixed wording; the
  // directory and the missing folder carry the system's own error text.
  const Case cases[] = {
      {fifo, "Error: Cannot write the file " + fifo + " (not a regular file)"},
      {"/dev/null", "Error: Cannot write the file /dev/null (not a regular file)"},
      {folder.path(""), "Error: Cannot write the file " + folder.path("") + " (Is a directory)"},
      {folder.path("missing/x.txt"), "Error: Cannot write the file " + folder.path("missing/x.txt") +
                                         " (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Replace_file(c.path, "x"), c.message);
  }
  // A refusal has to leave the FIFO in place, not put a regular file over it.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(Only_the_file_in(folder, 4));  // victim, link, old, fifo: no new file left beside them
}

// "Write File" and "Save Sheet" write through it.
TEST(OutputFile, SeriesFilesAndSheetsNeverWriteThroughALink) {
  Temp_folder folder;
  const std::string victim = folder.write("victim.txt", "kept");
  Data_series_point series;
  series.Nom_serie = "s";
  series.Coordinate = {{0, 1}, {1, 2}};
  const std::string file = folder.path("s.txt");
  std::filesystem::create_symlink(victim, file);
  EXPECT_EQ(Write_series_file(file, series, Point_locale()), "");
  const std::string sheet = folder.path("sheet.tsv");
  std::filesystem::create_symlink(victim, sheet);
  Class_All_series_in_treatement none;
  EXPECT_TRUE(Save_sources_sheet(sheet, {{"1e-8", file, "", {}}}, none, Point_locale()));
  // Both links point at this one file, so a single check after the two writes covers the series
  // file and the sheet.
  EXPECT_EQ(Read_file(victim), "kept");
  EXPECT_EQ(Read_file(file), "0\t1\n1\t2\n");
  EXPECT_FALSE(std::filesystem::is_symlink(sheet));
}

// A file size limit stands in for a full disk.
TEST(OutputFile, AWriteThatFailsLeavesTheEarlierFile) {
  Temp_folder folder;
  const std::string path = folder.write("sheet.tsv", "earlier sheet\n");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // By default SIGXFSZ ends the process when a write passes the file size limit. With the signal
  // ignored, the write fails with an error that Replace_file can report.
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without privileges.
  const rlim_t soft = limit.rlim_cur;
  // The earlier file, 14 bytes, was written before this limit; the 100 bytes below cannot fit in
  // 8.
  limit.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is only kept here and checked after the limit and the signal handler are restored.
  // Both hold for the whole process, so they would also affect a test log written to a file.
  const std::string message = Replace_file(path, std::string(100, 'x'));
  limit.rlim_cur = soft;
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(message, "Error: Cannot write the file " + path + " (File too large)");
  EXPECT_EQ(Read_file(path), "earlier sheet\n");
  // One entry means that the unfinished new file was removed after the failure.
  EXPECT_TRUE(Only_the_file_in(folder, 1));
}

}  // namespace
}  // namespace Brenvale
