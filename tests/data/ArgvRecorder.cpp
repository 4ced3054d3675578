// Test helper started by the launcher tests: records how it was started. Its current folder and its arguments, each
// followed by a zero byte, go into a new file "rec-<pid>" in $VH_RECORD_DIR (written aside and renamed, so a reader
// never sees half a record); then it exits with the status $VH_EXIT_STATUS (default 0).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
  std::string record;
  char folder[4096];
  record += getcwd(folder, sizeof(folder)) ? folder : "?";
  record += '\0';
  for (int i = 0; i < argc; ++i)
  {
    record += argv[i];
    record += '\0';
  }
  if (char const* dir = std::getenv("VH_RECORD_DIR"))
  {
    std::string name = std::string(dir) + "/rec-" + std::to_string(getpid());
    if (FILE* f = std::fopen((name + ".tmp").c_str(), "wb"))
    {
      std::fwrite(record.data(), 1, record.size(), f);
      std::fclose(f);
      std::rename((name + ".tmp").c_str(), name.c_str());
    }
  }
  char const* status = std::getenv("VH_EXIT_STATUS");
  return status ? std::atoi(status) : 0;
}
