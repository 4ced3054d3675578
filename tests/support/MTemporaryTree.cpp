/*
 * Makes a uniquely named folder, lays out and reads files below it by relative path, and deletes
 * the whole tree at the end. The constructor sets root once, and the other methods build their
 * disk paths from it. The helpers are const: they change the disk and not the object.
 */
#include "support/MTemporaryTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

MTemporaryTree::MTemporaryTree()
{
  char const* tmp = std::getenv("TMPDIR");
  // TMPDIR unset and TMPDIR empty both give /tmp. mkdtemp writes the final name over the X's in
  // pattern itself.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vh_tree_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder under " + pattern);
  root = std::filesystem::canonical(pattern).string();
}

MTemporaryTree::~MTemporaryTree()
{
  // Error codes keep file system failures from throwing out of the destructor, and each folder is
  // opened before increment descends into it.
  std::error_code ignored;
  // Folders a test made unreadable or unwritable are opened up first so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  std::filesystem::remove_all(root, ignored);
}

void MTemporaryTree::Folder(std::string const& relative) const
{
  std::filesystem::create_directories(Path(relative));
}

void MTemporaryTree::File(std::string const& relative, std::string const& bytes) const
{
  std::filesystem::path path(Path(relative));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing here brings out a failed write, which the stream's destructor would swallow.
  if (!file.flush())
    throw std::runtime_error("cannot write " + path.string());
}

void MTemporaryTree::Link(std::string const& relative, std::string const& target) const
{
  std::filesystem::create_symlink(target, Path(relative));
}

std::string MTemporaryTree::Read(std::string const& relative) const
{
  std::ifstream file(Path(relative), std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot read " + Path(relative));
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}
