// The product through the Audio Unit creation function, as a host opens it: its identity, its channel
// configurations and formats, one module reference per instance, the state dictionary and rendering. The counts and
// names are read from the plug-in the creation function makes, so these hold for any product behind it.

#include "hosts/au/MAudioPluginAUAdapter.h"

#include "kernel/strings/MStringUtf8.h"
#include "modular/MAudioPluginModule.h"
#include "modular/MProductInfo.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace MAU;

// The product's module unit sets the module factory at load; naming its creation function keeps it in the program.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  struct Destroy
  {
    void operator()(MAudioPluginAUAdapter* adapter) const { MAUDispatchDestroyInstance(adapter); }
  };
  using Instance = std::unique_ptr<MAudioPluginAUAdapter, Destroy>;

  int Host = 0;

  Instance Open()
  {
    return Instance(MAUCreateProductInstance(&Host));
  }

  OSStatus Supply(void* user, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t, BufferList& list)
  {
    auto* channels = static_cast<std::vector<std::vector<float>>*>(user);
    for (std::uint32_t k = 0; k < list.Count; ++k)
      list.Buffers[k].Data = (*channels)[k % channels->size()].data();
    return NoErr;
  }
} // namespace

TEST(MAUProduct, OpensAsAMusicEffectWithTheProductCodeAndReleasesItsModule)
{
  ASSERT_EQ(MGetModuleCount(), 0);
  {
    Instance first = Open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetComponentType(), FourCC("aumf"));
    EXPECT_EQ(first->GetComponentSubType(), FourCC("Vnhk"));
    EXPECT_EQ(first->Version(), 0x20800u);
    EXPECT_EQ(first->GetComponentInstance(), &Host);
    EXPECT_EQ(MGetModuleCount(), 1);
    Instance second = Open();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MGetModuleCount(), 1) << "one module for both instances";
    EXPECT_EQ(MAudioPluginAUAdapter::GetLiveCount(), 2);
    first.reset();
    EXPECT_EQ(MGetModuleCount(), 1) << "the second instance still holds it";
  }
  // Exactly one module reference per instance: the last release destroys the module and the library globals.
  EXPECT_EQ(MGetModuleCount(), 0);
  EXPECT_EQ(MAudioPluginAUAdapter::GetLiveCount(), 0);
  // And the library comes back for the next host.
  Instance again = Open();
  ASSERT_NE(again, nullptr);
  again.reset();
  EXPECT_EQ(MGetModuleCount(), 0);
}

TEST(MAUProduct, OffersOneToOneOneToTwoAndTwoToTwo)
{
  Instance unit = Open();
  ASSERT_NE(unit, nullptr);
  ChannelInfo const* first = nullptr;
  ASSERT_EQ(unit->SupportedNumChannels(&first), 3u);
  EXPECT_EQ(first[0].InChannels, 1);
  EXPECT_EQ(first[0].OutChannels, 1);
  EXPECT_EQ(first[1].InChannels, 1);
  EXPECT_EQ(first[1].OutChannels, 2);
  EXPECT_EQ(first[2].InChannels, 2);
  EXPECT_EQ(first[2].OutChannels, 2);
  ChannelInfo const* second = nullptr;
  unit->SupportedNumChannels(&second);
  EXPECT_EQ(first, second);
}

TEST(MAUProduct, InitializeRefusesWhatTheProductCannotRenderAndRunsAtTheOutputRate)
{
  {
    Instance unit = Open();
    ASSERT_EQ(unit->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 3)), NoErr);
    EXPECT_EQ(unit->Initialize(), FormatNotSupported);
  }
  {
    Instance unit = Open();
    ASSERT_EQ(unit->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 1)), NoErr);
    EXPECT_EQ(unit->Initialize(), FormatNotSupported) << "2 in, 1 out";
  }
  Instance unit = Open();
  for (std::uint32_t scope : {InputScope, OutputScope})
    ASSERT_EQ(unit->SetStreamFormat(scope, 0, StreamFormat::Float32(96000, 2)), NoErr);
  ASSERT_EQ(unit->Initialize(), NoErr);
  EXPECT_EQ(unit->GetPlugin()->HostSampleRate, 96000.0);
}

TEST(MAUProduct, RendersFiniteAudioAndKeepsItsStateThroughTheDictionary)
{
  Instance unit = Open();
  ASSERT_NE(unit, nullptr);
  std::vector<std::vector<float>> input(2, std::vector<float>(512));
  for (int i = 0; i < 512; ++i)
    input[0][std::size_t(i)] = input[1][std::size_t(i)] = 0.25f * std::sin(0.05f * float(i));
  unit->SetInputCallback(0, &Supply, &input);
  ASSERT_EQ(unit->Initialize(), NoErr);
  std::uint32_t flags = RenderOutputIsSilence;
  TimeStamp time;
  for (int slice = 0; slice < 4; ++slice)
  {
    ASSERT_EQ(unit->Render(flags, time, 512), NoErr);
    BufferList const* out = unit->GetOutputBuffers(0);
    ASSERT_NE(out, nullptr);
    for (std::uint32_t c = 0; c < out->Count; ++c)
      for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(static_cast<float const*>(out->Buffers[c].Data)[i]));
  }
  EXPECT_EQ(flags & RenderOutputIsSilence, 0u);

  // The host list is the plug-in's (seven parameters once the product stands behind the creation function).
  MAudioPlugin& plugin = *unit->GetPlugin();
  std::uint32_t count = 0;
  unit->GetParameterList(GlobalScope, nullptr, count);
  ASSERT_EQ(count, std::uint32_t(plugin.GetHostParameterCount()));
  ASSERT_GE(count, 1u);
  for (std::uint32_t i = 0; i < count; ++i)
  {
    ParameterInfo info;
    ASSERT_EQ(unit->GetParameterInfo(GlobalScope, i, info), NoErr);
    EXPECT_EQ(info.CFName, MStringDetail::EncodeUtf8(plugin.GetParameterIDForHost(int(i), 0)));
  }

  float original = 0.0f;
  ASSERT_EQ(unit->GetParameter(0, GlobalScope, 0, original), NoErr);
  float const saved = original < 0.5f ? 0.75f : 0.25f;
  ASSERT_EQ(unit->SetParameter(0, GlobalScope, 0, saved, 0), NoErr);
  Dictionary state;
  ASSERT_EQ(unit->SaveState(state), NoErr);
  std::int32_t number = 0;
  ASSERT_TRUE(state.GetNumber("subtype", number));
  EXPECT_EQ(std::uint32_t(number), MProductInfo::FourCC(MProductInfo::ProductCode));
  ASSERT_TRUE(state.GetNumber("manufacturer", number));
  EXPECT_EQ(std::uint32_t(number), FourCC("Dvrn"));
  ASSERT_EQ(unit->SetParameter(0, GlobalScope, 0, original, 0), NoErr);

  Instance other = Open();
  ASSERT_EQ(other->RestoreState(state), NoErr);
  float read = -1.0f;
  ASSERT_EQ(other->GetParameter(0, GlobalScope, 0, read), NoErr);
  EXPECT_NEAR(read, saved, 1e-6);
  EXPECT_TRUE(other->GetPresetName() == "Default");
}
