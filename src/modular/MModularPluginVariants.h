#pragma once

// The creators of the modular plug-in variants that nest as modules in a grid: "Modular" and "ModularEx" with 6
// lines, "Modular16" and "Modular32", each also in a zero-latency form. The variants themselves land with their own
// classes; until then each creator refuses with an MException, which a grid reports as a module it cannot make.

class MAudioPlugin;
struct MPluginCreateParams;

MAudioPlugin& TessarinPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& TessarinZeroLatencyPluginWithSideChainBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin16PluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin16ZeroLatencyPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin32PluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& Tessarin32ZeroLatencyPluginBasicInterface(MPluginCreateParams& params);
MAudioPlugin& TessarinPluginInterface(MPluginCreateParams& params);
