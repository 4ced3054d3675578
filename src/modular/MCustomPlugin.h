#pragma once

// The product: the modular multi-effect turned into a fixed instrument by its embedded definition (feature switches,
// counts, the editor's controls) and its embedded default settings (the module graph and the multi-parameters the
// user operates), rebuilt at every creation. The hosts create it through MAudioPlugin::CreatePlugin.
#include "data/xml/MXmlItem.h"
#include "modular/MModularPluginVariants.h"

#include <cstddef>
class MParameterDoubleBase;

class MCustomPlugin : public Tessarin1Plugin
{
public:
  /// Base, ID "Vornhelm", the custom data installed and the definition loaded into it from the embedded bytes with
  /// its switches (its errors pass on). [host thread; allocates]
  explicit MCustomPlugin(MPluginCreateParams& params);
  ~MCustomPlugin() override;

  /// The core's set-up; then, with the parameter list held so that it is built once at the end: the default graph
  /// and multi-parameters from the embedded settings, bypass off, "latencyreporting", the "storemodule" modules and
  /// the preset IDs; then the "CeilingParam" parameter. [host thread; allocates]
  void InitializePlugin() override;
  /// The product's name, not the base's.
  MStringT<60> GetPluginNameVisual() override { return GetPluginID(); }

  /// The product state only: bypass, oversampling, A/B side and arrays, editor size, preset folders and names, the
  /// stored modules. The graph is rebuilt at every creation and is not part of it. An MException ends it quietly;
  /// anything else is reported. [under the store's locks]
  void Store(MXmlStore& store) override;
  /// The full settings: the graph and the core's own (MAudioPluginModular::Store); a load keeps the definition's
  /// ignored multi-parameters out of storing. [under the store's locks]
  void StoreCustomPluginBaseSettings(MXmlStore& store) override;
  /// One A/B array ("a": side 0, "b": side 1) as a compressed value of little-endian doubles. Loading copies at
  /// most the public count of whole entries; the rest, and any non-finite entry, take the multi-parameters' current
  /// values. [under the store's locks]
  void LoadArray(MXmlStore& store, MStringT<60> const& name, int side);

  /// The modular host's features, then the definition's counts, buses, channel range and custom data.
  /// [host thread]
  void InitializePluginFeatures() override;
  /// The base's; then "ignoremultiparameters". [host thread]
  void FinalizePluginFeatures() override;
  /// Only the leading "publicmulti" multi-parameters stay host-visible.
  void PostProcessParameters() override;
  /// The gain of the "CeilingParam" parameter, else the core's.
  double GetCeiling() override;
  /// The plug-in of the grid module with that full name.
  MAudioPlugin& GetModulePluginByID(MStringT<60> const& id) override;

  /// The loaded definition (root "plugin"): the custom data itself.
  MXmlItem const& GetDefinition() const noexcept;
  /// The definition's attribute as an integer, `absent` when it is missing.
  int GetDefinitionInt(char const* name, int absent) const;
  /// The highest oversampling exponent "maxoversampling" allows (default 8: exponent 3).
  static int MaxOversamplingExponent(int maxOversampling) noexcept;
  int GetMaxOversamplingExponent() const noexcept;
  /// The "CeilingParam" parameter, null without one.
  MParameterDoubleBase* GetCeilingParameter() const noexcept { return m_ceiling; }
  /// The oversampling exponents a stored state may ask for: those the core's oversampler offers ("16x").
  static constexpr int HighestStoredOversamplingExponent = 4;

  /// For tests: load this definition in place of the embedded one, before InitializePlugin.
  void LoadDefinition(MXmlItem const& definition);
  /// For tests: the bytes later constructions load as their definition (null: the embedded ones); not copied.
  static void SetDefinitionBytes(unsigned char const* bytes, std::size_t size) noexcept;

private:
  /// "ignoremultiparameters": every multi-parameter storable but the listed ones (1-based), which are stored neither
  /// in the state nor in presets; a number outside 1..count raises "Incorrect ignore multiparameters settings.".
  void ApplyIgnoredMultiParameters();
  void StoreState(MXmlStore& store);

  MParameterDoubleBase* m_ceiling = nullptr;
};
