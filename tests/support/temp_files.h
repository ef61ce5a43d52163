// A fresh folder per test for the files a reader opens by path; removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace Brenvale::testing {

class Temp_folder {
 public:
  Temp_folder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tessel_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~Temp_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Temp_folder(const Temp_folder&) = delete;
  Temp_folder& operator=(const Temp_folder&) = delete;

  // Writes the bytes to a file of that name and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace Brenvale::testing
