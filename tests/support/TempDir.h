// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace zvtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Writes a file below the folder (parents made); returns its full path.
  std::string Write(const std::string& relative, const std::string& content) const;

 private:
  std::string path_;
};

// The contents of a file ("" when unreadable).
std::string ReadFileText(const std::string& path);

}  // namespace zvtest
