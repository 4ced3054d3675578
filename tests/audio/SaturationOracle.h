#pragma once

// Runs tests/audio/saturation_oracle.py (mpmath) with the oracle interpreter the build found.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace SaturationOracle
{
  /// Standard output of the oracle with `arguments`; empty (and a test failure) when it cannot run.
  inline std::string Run(std::string const& arguments)
  {
    char const* python = std::getenv("VH_ORACLE_PYTHON");
    char const* source = std::getenv("VH_SOURCE_DIR");
    if (!python || !*python || !source)
    {
      ADD_FAILURE() << "VH_ORACLE_PYTHON and VH_SOURCE_DIR must be set (ctest sets them)";
      return {};
    }
    std::string command =
        std::string(python) + " " + source + "/tests/audio/saturation_oracle.py " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
      std::array<char, 4096> buffer;
      std::size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0)
        out.append(buffer.data(), n);
      if (pclose(p) != 0)
      {
        ADD_FAILURE() << "oracle failed: " << out;
        return {};
      }
    }
    else
      ADD_FAILURE() << "cannot start " << command;
    return out;
  }

  /// A temporary file holding `bytes`, removed when the object goes.
  class TempFile
  {
  public:
    explicit TempFile(std::string const& bytes)
    {
      char const* dir = std::getenv("TMPDIR");
      path = std::string(dir && *dir ? dir : "/tmp") + "/vh_saturation_XXXXXX";
      int fd = mkstemp(path.data());
      if (fd < 0)
      {
        ADD_FAILURE() << "mkstemp failed";
        return;
      }
      std::size_t done = 0;
      while (done < bytes.size())
      {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0)
          break;
        done += static_cast<std::size_t>(w);
      }
      close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
    TempFile(TempFile const&) = delete;
    TempFile& operator=(TempFile const&) = delete;
    std::string const& Path() const { return path; }

  private:
    std::string path;
  };

  /// The named reference values.
  inline std::map<std::string, double> const& Values()
  {
    static std::map<std::string, double> const values = []
    {
      std::map<std::string, double> v;
      std::istringstream in(Run("values"));
      std::string name;
      double value;
      while (in >> name >> value)
        v[name] = value;
      return v;
    }();
    return values;
  }

  inline double Value(char const* name)
  {
    auto it = Values().find(name);
    if (it == Values().end())
    {
      ADD_FAILURE() << "oracle has no value " << name;
      return 0;
    }
    return it->second;
  }

  /// Mean curve slope over each step (curve name, x0, x1).
  struct Step
  {
    std::string curve;
    double x0, x1;
  };
  inline std::vector<double> Means(std::vector<Step> const& steps)
  {
    std::ostringstream lines;
    lines.precision(17);
    for (Step const& s : steps)
      lines << s.curve << ' ' << s.x0 << ' ' << s.x1 << '\n';
    TempFile file(lines.str());
    std::istringstream in(Run("mean " + file.Path()));
    std::vector<double> means;
    double v;
    while (in >> v)
      means.push_back(v);
    EXPECT_EQ(means.size(), steps.size());
    return means;
  }

  /// Exact output magnitude of a plain saturation (curve name, threshold, normalize, fold) at magnitude a.
  struct Point
  {
    std::string curve;
    double threshold;
    int normalize, fold;
    double a;
  };
  inline std::vector<double> Shaped(std::vector<Point> const& points)
  {
    std::ostringstream lines;
    lines.precision(17);
    for (Point const& p : points)
      lines << p.curve << ' ' << p.threshold << ' ' << p.normalize << ' ' << p.fold << ' ' << p.a << '\n';
    TempFile file(lines.str());
    std::istringstream in(Run("shaped " + file.Path()));
    std::vector<double> values;
    double v;
    while (in >> v)
      values.push_back(v);
    EXPECT_EQ(values.size(), points.size());
    return values;
  }

  /// Largest error (ulps, absolute) of float results of sin, tanh or atan at float arguments.
  inline std::pair<double, double> SweepError(char const* function, std::vector<float> const& arguments,
                                              std::vector<float> const& results)
  {
    std::string bytes;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
      bytes.append(reinterpret_cast<char const*>(&arguments[i]), sizeof(float));
      bytes.append(reinterpret_cast<char const*>(&results[i]), sizeof(float));
    }
    TempFile file(bytes);
    std::istringstream in(Run(std::string("sweep ") + function + " " + file.Path()));
    double ulps = -1, absolute = -1;
    in >> ulps >> absolute;
    return {ulps, absolute};
  }
} // namespace SaturationOracle
