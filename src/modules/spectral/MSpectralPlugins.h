#pragma once

// The spectral morph and transformer modules. So far the least the module grid needs: buses, a pass-through and the
// stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MS_MorphPlugin : public MEffectModule
{
public:
  explicit MS_MorphPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MS_MorphPluginBasic final : public MS_MorphPlugin
{
public:
  using MS_MorphPlugin::MS_MorphPlugin;
  ~MS_MorphPluginBasic() override;
};

/// A new MS_MorphPlugin (basic build); the caller owns it.
MAudioPlugin& MMorphPluginBasicInterface(MPluginCreateParams& params);

/// A new MS_MorphPlugin; the caller owns it.
MAudioPlugin& MMorphPluginInterface(MPluginCreateParams& params);

class MS_TransformerPlugin : public MEffectModule
{
public:
  explicit MS_TransformerPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MS_TransformerPluginBasic final : public MS_TransformerPlugin
{
public:
  using MS_TransformerPlugin::MS_TransformerPlugin;
  ~MS_TransformerPluginBasic() override;
};

/// A new MS_TransformerPlugin (basic build); the caller owns it.
MAudioPlugin& MTransformerPluginBasicInterface(MPluginCreateParams& params);

/// A new MS_TransformerPlugin; the caller owns it.
MAudioPlugin& MTransformerPluginInterface(MPluginCreateParams& params);
