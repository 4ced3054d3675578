// vornhelm-render: runs a test signal through the processing chain of a small built-in plug-in and writes the
// result as a 32-bit float WAV file, so outside tools (sox) can check what the chain did.
//
//   vornhelm-render <case> <output.wav> [latency]
//     limiter    a sine sweep amplified 4 times, with the safety limiter on
//     audition   an identity plug-in of `latency` samples with the audition of differences on
//     bypass     an impulse at sample 100 through a bypassed plug-in of `latency` samples (smart bypass)
//
// Stereo, 48 kHz, one second, host blocks of 480 samples. Exit status 0 on success, 2 on bad arguments, 1 when the
// file cannot be written.

#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;
  constexpr int Length = 48000;
  constexpr int Block = 480;

  class RenderPlugin : public MAudioPlugin
  {
  public:
    RenderPlugin(float gain, int latency)
        : MAudioPlugin(MPluginCreateParams("Render", "")), m_gain(gain), m_latency(latency)
    {
    }
    int GetLatency() override { return m_latency; }
    void SetupBasicPlugin() override
    {
      m_rings.assign(2, std::vector<float>(std::size_t(std::max(m_latency, 1)), 0.0f));
      m_positions.assign(2, 0);
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // The signal is delayed by the reported latency, as a plug-in with look-ahead does.
      for (int c = 0; c < BaseChannelCount && c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
          float x = in ? in[c][i] : 0.0f;
          if (m_latency > 0)
          {
            float late = m_rings[c][m_positions[c]];
            m_rings[c][m_positions[c]] = x;
            m_positions[c] = (m_positions[c] + 1) % m_latency;
            x = late;
          }
          out[c][i] = x * m_gain;
        }
    }

  private:
    float m_gain;
    int m_latency;
    std::vector<std::vector<float>> m_rings;
    std::vector<int> m_positions;
  };

  using RenderInterface = MAudioPluginNullInterface;

  void Put16(std::FILE* f, std::uint16_t v)
  {
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
  }
  void Put32(std::FILE* f, std::uint32_t v)
  {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  }

  // A WAVE_FORMAT_IEEE_FLOAT file, interleaved stereo, little-endian.
  bool WriteWav(char const* path, std::vector<float> const& left, std::vector<float> const& right)
  {
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
      return false;
    std::uint32_t const frames = std::uint32_t(left.size());
    std::uint32_t const dataBytes = frames * 2 * 4;
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 3);
    Put16(f, 2);
    Put32(f, std::uint32_t(Rate));
    Put32(f, std::uint32_t(Rate) * 8);
    Put16(f, 8);
    Put16(f, 32);
    std::fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
      float frame[2] = {left[i], right[i]};
      unsigned char bytes[8];
      std::memcpy(bytes, frame, 8); // x86-64 is little-endian
      std::fwrite(bytes, 1, 8, f);
    }
    bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
  }
} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::fprintf(stderr, "usage: vornhelm-render limiter|audition|bypass <output.wav> [latency]\n");
    return 2;
  }
  std::string const which = argv[1];
  int const latency = argc > 3 ? std::atoi(argv[3]) : 0;
  if (latency < 0 || latency > Length / 2 || (which != "limiter" && which != "audition" && which != "bypass"))
  {
    std::fprintf(stderr, "vornhelm-render: unknown case or latency out of range\n");
    return 2;
  }

  RenderInterface host;
  RenderPlugin& plugin = *new RenderPlugin(which == "limiter" ? 4.0f : 1.0f, latency);
  host.SetPlugin(plugin, "Render");
  plugin.Limiter = which == "limiter";
  plugin.AuditionDifference = which == "audition";
  host.SetSampleRate(Rate);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.Sleeping = 0;
  if (which == "bypass")
  {
    plugin.Bypass.SetState(1);
    plugin.BypassState = 1; // already bypassed: no crossfade at the start
  }

  std::vector<float> left(Length), right(Length), outLeft(Length), outRight(Length);
  for (int i = 0; i < Length; ++i)
  {
    if (which == "bypass")
    {
      left[i] = i == 100 ? 1.0f : 0.0f;
      right[i] = i == 100 ? -0.5f : 0.0f;
    }
    else
    {
      double const t = i / Rate;
      double const phase = 2.0 * M_PI * (50.0 * t + 0.5 * 2000.0 * t * t);
      left[i] = float(0.9 * std::sin(phase));
      right[i] = float(0.6 * std::sin(1.3 * phase));
    }
  }
  for (int start = 0; start < Length; start += Block)
  {
    float* in[2] = {left.data() + start, right.data() + start};
    float* out[2] = {outLeft.data() + start, outRight.data() + start};
    host.ProcessAudio(in, out, Block);
  }
  if (!WriteWav(argv[2], outLeft, outRight))
  {
    std::fprintf(stderr, "vornhelm-render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
