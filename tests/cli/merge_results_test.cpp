// scripts/merge-results end to end: the tables merged under one header, and the files it must neither
// wait on, read without bound nor replace, each refused with a message and never a traceback.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Temp_folder;

const std::string kMerge = TESSEL_SOURCE_DIR "/scripts/merge-results";

// Runs the script through the same launcher as tessel-fit by naming it as the program. An empty
// out leaves standard output in the folder's stdout.txt. A script that hangs is killed after 30
// seconds and gives status -1, which fails the status checks.
Outcome Merge(const Temp_folder& folder, const std::vector<std::string>& arguments, const std::string& out = "") {
  cli_test::Run_options options;
  options.program = kMerge;
  options.stdout_path = out;
  return cli_test::Run_fit_with(folder, arguments, options, 30.0);
}

TEST(MergeResults, TablesMergeUnderOneHeader) {
  Temp_folder folder;
  const std::string a = folder.Write("a.csv", "x,y\n1,2\n");
  const std::string b = folder.Write("b.csv", "x,y\n3,4\n");
  const Outcome merged = Merge(folder, {a, b});
  EXPECT_EQ(merged.status, 0) << merged.err;
  // The header both files share appears once, and the rows follow in the order of the arguments.
  EXPECT_EQ(merged.out, "x,y\n1,2\n3,4\n");
  // Through a link, -o replaces the file it names, and keeps the link.
  const std::string target = folder.Write("all.csv", "earlier");
  const std::string link = folder.Path("link.csv");
  std::filesystem::create_symlink(target, link);
  // Replacing the link itself would also leave the right text at its path, so the two checks go
  // together: the link must still be a link, and the file behind it must hold the table.
  const Outcome written = Merge(folder, {"-o", link, a, b});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Read_file(target), "x,y\n1,2\n3,4\n");
}

TEST(MergeResults, FilesItMustNotReadOrReplaceAreRefusedWithAMessage) {
  Temp_folder folder;
  const std::string a = folder.Write("a.csv", "x,y\n1,2\n");
  const std::string fifo = folder.Path("fifo");
  // Opening a FIFO for reading blocks until something opens it for writing, and nothing here does,
  // so a script that simply opened it would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = folder.Path("big.csv");
  // 256 shifted left by 20 is 268435456 bytes, or 256 MiB; the one byte more makes this the
  // smallest size that is refused.
  std::filesystem::resize_file(folder.Write("big.csv", ""), (256ULL << 20) + 1);  // sparse
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Where the script's standard output goes. Only the last case sets it: writes to /dev/full
    // fail with "No space left on device".
    std::string stdout_path;
    std::string err;
  };
  const Case cases[] = {
      {"a FIFO input, never waited on", {a, fifo}, "", "merge-results: " + fifo + ": cannot be read (not a regular file)\n"},
      {"a device input, never read to the end", {a, "/dev/zero"}, "",
       "merge-results: /dev/zero: cannot be read (not a regular file)\n"},
      {"a file larger than a table", {a, big}, "",
       "merge-results: " + big + ": cannot be read (larger than 256 MiB: no results table)\n"},
      {"a device as output", {"-o", "/dev/full", a}, "", "merge-results: /dev/full: cannot be written (not a regular file)\n"},
      {"a FIFO as output", {"-o", fifo, a}, "", "merge-results: " + fifo + ": cannot be written (not a regular file)\n"},
      {"a full disk on standard output", {a}, "/dev/full",
       "merge-results: cannot write the table to standard output (No space left on device)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Merge(folder, c.arguments, c.stdout_path);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
  }
  // A refusal must also leave the special files in place: replacing one by a regular file would
  // show here.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

}  // namespace
