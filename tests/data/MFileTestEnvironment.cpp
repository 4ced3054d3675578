#include "MFileTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
  std::unique_ptr<MTestTree> tree;

  // Where the file functions would write with the real environment: none of these may appear during the tests.
  std::vector<std::string> Outside()
  {
    std::vector<std::string> paths = {"/usr/local/share/Dravenor"};
    if (char const* home = std::getenv("HOME"))
      for (char const* below : {"/.local/share/Dravenor", "/Desktop/Logs", "/Documents", "/Downloads"})
        paths.push_back(std::string(home) + below);
    return paths;
  }
  std::vector<std::string> outside;
  std::vector<bool> existedBefore;

  class Sandbox : public testing::Environment
  {
  public:
    void SetUp() override
    {
      outside = Outside();
      for (std::string const& path : outside)
        existedBefore.push_back(std::filesystem::exists(path));
      tree = std::make_unique<MTestTree>();
      for (char const* folder : {"home", "downloads", "config", "data", "tmp", "work"})
        tree->Folder(folder);
      tree->File("config/user-dirs.dirs", "# written by the test sandbox\n"
                                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                          "XDG_DOWNLOAD_DIR=\"" + tree->Path("downloads") + "\"\n"
                                          "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
      setenv("HOME", tree->Path("home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", tree->Path("config").c_str(), 1);
      setenv("XDG_DATA_HOME", tree->Path("data").c_str(), 1);
      setenv("TMPDIR", tree->Path("tmp").c_str(), 1);
      setenv("VORNHELM_USER_DATA", tree->Path("user/Dravenor").c_str(), 1);
      setenv("VORNHELM_SHARED_DATA", tree->Path("shared/Dravenor").c_str(), 1);
      if (::chdir(tree->Root().c_str()) != 0)
        FAIL() << "cannot enter " << tree->Root();
    }

    void TearDown() override
    {
      for (std::size_t i = 0; i < outside.size(); ++i)
      {
        if (!existedBefore[i] && std::filesystem::exists(outside[i]))
          ADD_FAILURE() << "written outside the sandbox: " << outside[i];
      }
      if (::chdir("/") != 0)
        return;
      tree.reset();
    }
  };

  testing::Environment* const installed = testing::AddGlobalTestEnvironment(new Sandbox);
} // namespace

namespace MFileTest
{
  MTestTree const& Tree()
  {
    return *tree;
  }

  std::string Scratch(std::string const& name)
  {
    std::string path = tree->Path("work/" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }
} // namespace MFileTest
