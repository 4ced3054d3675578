#pragma once

// What the reverb structure tests share: a leaf processor that records what it is asked, takes set values from the
// records and declares set requirements, and the tree's shape as text ("s[s,s]").

#include "kernel/strings/MStringUtf8.h"
#include "modules/reverb/MRSProcessor.h"

#include <string>
#include <vector>

namespace RSTest
{
  inline std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  /// A leaf: out = in × Gain + Offset, per channel or over the whole block; every call is logged with its name.
  class Probe final : public MRS::Processor
  {
  public:
    explicit Probe(std::vector<std::string>& log, std::string name = "probe") : Log(log), Name(std::move(name)) {}
    ~Probe() override { Log.push_back(Name + ".destroyed"); }

    void LoadParameters(MStringT<60> text) override { Log.push_back(Name + ".parameters " + Text(text)); }
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements& r) override
    {
      Log.push_back(Name + ".requirements");
      r.delayCount += Needs.delayCount;
      r.coefficientACount += Needs.coefficientACount;
      r.coefficientBCount += Needs.coefficientBCount;
      if (MixesChannels)
        MultiChannel = true;
    }
    void Reset() override { Log.push_back(Name + ".reset"); }
    int GetDelay(int) const override { return Delay; }
    void Initialize(int channel, MRS::Settings& s) override
    {
      Log.push_back(Name + ".initialize " + std::to_string(channel));
      for (int i = 0; i < Needs.delayCount; ++i)
        Taken.push_back(double(int(s.delays[s.delayCursor++])));
      for (int i = 0; i < Needs.coefficientACount; ++i)
        Taken.push_back(s.coefficientsA[s.coefficientACursor++]);
      for (int i = 0; i < Needs.coefficientBCount; ++i)
        Taken.push_back(s.coefficientsB[s.coefficientBCursor++]);
      Taken.push_back(s.NextUniform());
    }
    void ProcessChannel(int channel, float* in, float* out, int count) override
    {
      Log.push_back(Name + ".channel " + std::to_string(channel));
      Inputs.push_back(in);
      for (int i = 0; i < count; ++i)
        out[i] = in[i] * Gain + Offset;
    }
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override
    {
      Log.push_back(Name + ".block");
      InputArrays.push_back(in);
      OutputArrays.push_back(out);
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
          out[c][i] = in[c][i] * Gain + Offset;
    }

    std::vector<std::string>& Log;
    std::string Name;
    float Gain = 1.0f;
    float Offset = 0.0f;
    int Delay = 0;
    bool MixesChannels = false;
    MRS::Requirements Needs;
    std::vector<double> Taken;          ///< values taken in Initialize, in order, and one draw of the record
    std::vector<float*> Inputs;         ///< input buffer of each ProcessChannel call
    std::vector<float**> InputArrays;   ///< input array of each ProcessMultiChannel call
    std::vector<float**> OutputArrays;  ///< output array of each ProcessMultiChannel call
  };

  /// The shape of a tree: "s" for a serial group, its children in brackets; "?" for any other processor.
  inline std::string Shape(MRS::Processor const* p)
  {
    if (!p)
      return "none";
    auto const* group = dynamic_cast<MRS::Serial const*>(p);
    if (!group)
      return "?";
    std::string text = "s";
    if (group->GetChildCount() > 0)
    {
      text += "[";
      for (int i = 0; i < group->GetChildCount(); ++i)
        text += (i ? "," : "") + Shape(&group->GetChild(i));
      text += "]";
    }
    return text;
  }
} // namespace RSTest
