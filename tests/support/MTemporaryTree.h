#pragma once

// A private folder for one test program's files: made under TMPDIR (default /tmp) with an unpredictable name, and
// removed with everything in it when the object dies (links inside are removed, never followed). Paths are plain
// UTF-8 texts; the helpers throw std::runtime_error when the file system refuses.

#include <string>

class MTemporaryTree
{
public:
  MTemporaryTree();
  ~MTemporaryTree();
  MTemporaryTree(MTemporaryTree const&) = delete;
  MTemporaryTree& operator=(MTemporaryTree const&) = delete;

  /// The tree's absolute path, without a trailing '/'.
  std::string const& Root() const { return root; }
  /// Root() + "/" + relative.
  std::string Path(std::string const& relative) const { return root + "/" + relative; }

  /// Creates the folder and its missing parents (relative to the root).
  void Folder(std::string const& relative) const;
  /// Creates or replaces a file holding bytes; missing parent folders are made.
  void File(std::string const& relative, std::string const& bytes = std::string()) const;
  /// Creates a symbolic link at relative that points to target (taken as it is).
  void Link(std::string const& relative, std::string const& target) const;
  /// The bytes of a file.
  std::string Read(std::string const& relative) const;

private:
  std::string root;
};
