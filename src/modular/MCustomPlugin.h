#pragma once

// The product: the modular multi-effect turned into a fixed instrument by its embedded definition (feature switches,
// counts, the editor's controls) and its embedded default settings (the module graph and the multi-parameters the
// user operates), rebuilt at every creation. The hosts create it through MAudioPlugin::CreatePlugin.
#include "data/MXmlItem.h"
#include "modular/MModularPluginVariants.h"

#include <memory>

class MCustomPlugin : public Tessarin1Plugin
{
public:
  /// Base, ID "Vornhelm", the custom data installed and the definition loaded from the embedded bytes (its errors
  /// pass on). [host thread; allocates]
  explicit MCustomPlugin(MPluginCreateParams& params);
  ~MCustomPlugin() override;

  /// The core's set-up, then the default graph and multi-parameters from the embedded settings, loaded with the
  /// parameter list held so that it is built once, at the end. [host thread; allocates]
  void InitializePlugin() override;
  /// The product's name, not the base's.
  MStringT<60> GetPluginNameVisual() override { return GetPluginID(); }

  /// The modular host's features, then the definition's counts, buses and channel range. [host thread]
  void InitializePluginFeatures() override;
  /// The base's; then "ignoremultiparameters". [host thread]
  void FinalizePluginFeatures() override;
  /// Only the leading "publicmulti" multi-parameters stay host-visible.
  void PostProcessParameters() override;

  /// The loaded definition (root "plugin").
  MXmlItem const& GetDefinition() const noexcept { return m_definition; }
  /// The definition's attribute as an integer, `absent` when it is missing.
  int GetDefinitionInt(char const* name, int absent) const;
  /// The highest oversampling exponent "maxoversampling" allows (default 8: exponent 3).
  static int MaxOversamplingExponent(int maxOversampling) noexcept;
  int GetMaxOversamplingExponent() const noexcept { return m_maxOversamplingExponent; }

  /// For tests: load this definition in place of the embedded one, before InitializePlugin.
  void LoadDefinition(MXmlItem const& definition);

private:
  /// "ignoremultiparameters": every multi-parameter storable but the listed ones (1-based), which are stored neither
  /// in the state nor in presets; a number outside 1..count raises "Incorrect ignore multiparameters settings.".
  void ApplyIgnoredMultiParameters();

  MXmlItem m_definition;
  std::unique_ptr<MCustomPluginData> m_customData;
  int m_maxOversamplingExponent = 0;
};
