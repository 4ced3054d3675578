#pragma once

// The modular plug-in variants: the modular host with its full registry at a fixed size, input layout and set of
// core features. TessarinPlugin (6 lines, main input and side-chain, meters, counted multi-parameters and
// modulators) is the "ModularEx" module and, through Tessarin1Plugin, the product's base; its basic forms are the
// "Modular", "Modular16" and "Modular32" modules. The zero-latency branch makes the nested modular kinds of a
// zero-latency host. Each creator allocates its object and, for the basic forms, sets the basic-build flag; a
// constructor's exception frees the object and passes on.

#include "modular/MModularPluginWithAllModules.h"

class MAudioPlugin;
struct MPluginCreateParams;

class TessarinPlugin : public MModularPluginWithAllModulesT<MAudioPluginModular>
{
public:
  /// `size` lines, ID "Tessarin", 32 multi-parameters and 4 modulators, multi-parameters in their second editor
  /// mode, meters, two input buses. [main thread; allocates]
  TessarinPlugin(MPluginCreateParams& params, char variantFlag, int size);
  ~TessarinPlugin() override;

  /// Nested in a host: the multi-parameter and modulator counts of the shared definition ("ModularExMPs",
  /// "ModularExMods"); then the modular host's.
  void InitializePluginFeatures() override;

  /// The grid's input names "Input" and, with two or more input buses, the side-chain name; then the core's.
  void FinalizePluginFeatures() override;

  /// The name of the second input bus.
  MStringT<60> sideChainName{"Sidechain"};
};

/// The product's base: TessarinPlugin with the visual name "Tessarin1" and the product's counts and switches; hosts
/// see only its multi-parameters.
class Tessarin1Plugin : public TessarinPlugin
{
public:
  explicit Tessarin1Plugin(MPluginCreateParams& params);
  ~Tessarin1Plugin() override;
  MStringT<60> GetPluginNameVisual() override { return MStringT<60>("Tessarin1"); }
};

/// The zero-latency branch: one input bus named "Input", the registry's zero-latency nested kinds, and the first
/// further name "TessarinCreative".
class TessarinZeroLatencyPlugin : public MModularPluginWithAllModulesT<MAudioPluginModular>
{
public:
  TessarinZeroLatencyPlugin(MPluginCreateParams& params, int size);
  ~TessarinZeroLatencyPlugin() override;
};

/// The zero-latency branch with a second input bus named "Side-chain".
class TessarinZeroLatencyPluginWithSideChain : public TessarinZeroLatencyPlugin
{
public:
  TessarinZeroLatencyPluginWithSideChain(MPluginCreateParams& params, int size);
  ~TessarinZeroLatencyPluginWithSideChain() override;
};

MAudioPlugin& TessarinPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& TessarinZeroLatencyPluginWithSideChainBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin16PluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin16ZeroLatencyPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin32PluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin32ZeroLatencyPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& TessarinPluginInterface(MPluginCreateParams& params);
