#pragma once

// Helpers of the audio-buffer tests: texts of exceptions, files as bytes, raw reference arrays.

#include "audio/buffers/MAudioBuffer.h"
#include "data/buffers/MBuffer.h"
#include "kernel/system/MException.h"

#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace MAudioTest
{
  inline std::string Text(MStringT<60> const& text)
  {
    MBuffer bytes = text.GetUTF8(0);
    return std::string(static_cast<char const*>(bytes.GetData()), std::size_t(bytes.GetSize()));
  }

  inline MStringT<60> Path(std::string const& path)
  {
    return MStringT<60>(path.c_str());
  }

  /// The message and code of the MException `call` throws; "no exception" when it returns.
  template<class Call>
  std::string Failure(Call&& call, int* code = nullptr)
  {
    try
    {
      call();
    }
    catch (MException const& e)
    {
      if (code)
        *code = e.GetCode();
      return Text(e.GetMessage());
    }
    return "no exception";
  }

  inline std::vector<unsigned char> ReadFile(std::string const& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  inline void WriteFile(std::string const& path, std::vector<unsigned char> const& bytes)
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
  }

  template<class T>
  std::vector<T> ReadArray(std::string const& path)
  {
    std::vector<unsigned char> bytes = ReadFile(path);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty())
      std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  /// A buffer's channels interleaved.
  inline std::vector<float> Interleaved(MAudioBuffer const& buffer)
  {
    std::vector<float> out;
    for (int k = 0; k < buffer.length; ++k)
      for (int c = 0; c < buffer.channelCount; ++c)
        out.push_back(buffer.samples[c][k]);
    return out;
  }
  /// A folder of fixture files a generator script (relative to the source tree) writes once per run, on first use.
  class ScriptFixtures
  {
  public:
    explicit ScriptFixtures(char const* script) : m_script(script) {}
    /// Makes the files the first time; false (Error() says why) when the script or its tools fail.
    bool Ready()
    {
      if (!m_folder && m_error.empty())
      {
        if (!MPythonOracle::IsConfigured())
          m_error = "oracle python not configured";
        else
        {
          auto folder = std::make_unique<MTest::TemporaryFolder>();
          MPythonOracle maker(m_script);
          maker.Argument(folder->Path());
          if (maker.Run())
            m_folder = std::move(folder);
          else
            m_error = "fixtures: " + maker.Error();
        }
      }
      return m_folder != nullptr;
    }
    std::string const& Error() const noexcept { return m_error; }
    /// The path of a fixture (after Ready).
    std::string operator()(std::string const& name) const { return *m_folder / name; }

  private:
    char const* m_script;
    std::unique_ptr<MTest::TemporaryFolder> m_folder;
    std::string m_error;
  };
} // namespace MAudioTest
