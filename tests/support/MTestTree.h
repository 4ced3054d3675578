#pragma once

// A temporary folder (MTest::TemporaryFolder) with helpers that lay out files, folders and links in it by paths
// relative to its root. The helpers throw std::runtime_error (or std::filesystem's errors) when the file system
// refuses.

#include "support/MTemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class MTestTree : public MTest::TemporaryFolder
{
public:
  using MTest::TemporaryFolder::Path;

  /// The tree's absolute path, without a trailing '/'.
  std::string const& Root() const { return Path(); }
  /// Root() + "/" + relative.
  std::string Path(std::string const& relative) const { return Path() + "/" + relative; }

  /// Creates the folder and its missing parents.
  void Folder(std::string const& relative) const { std::filesystem::create_directories(Path(relative)); }

  /// Creates or replaces a file holding bytes; missing parent folders are made.
  void File(std::string const& relative, std::string const& bytes = std::string()) const
  {
    std::filesystem::path path(Path(relative));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file.flush())
      throw std::runtime_error("cannot write " + path.string());
  }

  /// Creates a symbolic link at relative that points to target (taken as it is).
  void Link(std::string const& relative, std::string const& target) const
  {
    std::filesystem::create_symlink(target, Path(relative));
  }

  /// The bytes of a file.
  std::string Read(std::string const& relative) const
  {
    std::ifstream file(Path(relative), std::ios::binary);
    if (!file)
      throw std::runtime_error("cannot read " + Path(relative));
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
};
