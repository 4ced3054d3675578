#pragma once

// A fresh, empty folder under the system's temporary folder for tests that touch files, removed with everything in
// it afterwards (also when a test locked part of it).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace MTest
{
  /// A fresh, empty folder under the system's temporary folder, removed with everything in it afterwards.
  class TemporaryFolder
  {
  public:
    TemporaryFolder()
    {
      std::string pattern = (std::filesystem::temp_directory_path() / "vh-streams-XXXXXX").string();
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back(0);
      if (!mkdtemp(name.data()))
        throw std::runtime_error("no temporary folder");
      m_path = name.data();
    }
    ~TemporaryFolder()
    {
      std::error_code ignored;
      // Permission tests may have locked a folder; open it again so it can go.
      std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
      for (auto const& entry : std::filesystem::recursive_directory_iterator(m_path, ignored))
        if (entry.is_directory(ignored))
          std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
      std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string operator/(std::string const& name) const { return m_path + "/" + name; }

    /// The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
      std::vector<std::string> names;
      for (auto const& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    }

  private:
    std::string m_path;
  };

} // namespace MTest
