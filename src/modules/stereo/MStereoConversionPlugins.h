#pragma once

// The stereo conversion modules: left/right to mid/side and back, and stereo to two mono lines and back. So far the
// least the module grid needs: buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MLR2MSPlugin : public MEffectModule
{
public:
  explicit MLR2MSPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MLR2MSPluginBasic final : public MLR2MSPlugin
{
public:
  using MLR2MSPlugin::MLR2MSPlugin;
  ~MLR2MSPluginBasic() override;
};

/// A new MLR2MSPlugin (basic build); the caller owns it.
MAudioPlugin& MLR2MSPluginBasicInterface(MPluginCreateParams& params);

class MMS2LRPlugin : public MEffectModule
{
public:
  explicit MMS2LRPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MMS2LRPluginBasic final : public MMS2LRPlugin
{
public:
  using MMS2LRPlugin::MMS2LRPlugin;
  ~MMS2LRPluginBasic() override;
};

/// A new MMS2LRPlugin (basic build); the caller owns it.
MAudioPlugin& MMS2LRPluginBasicInterface(MPluginCreateParams& params);

class MLR2LandRPlugin : public MEffectModule
{
public:
  explicit MLR2LandRPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MLR2LandRPluginBasic final : public MLR2LandRPlugin
{
public:
  using MLR2LandRPlugin::MLR2LandRPlugin;
  ~MLR2LandRPluginBasic() override;
};

/// A new MLR2LandRPlugin (basic build); the caller owns it.
MAudioPlugin& MLR2LandRPluginBasicInterface(MPluginCreateParams& params);

class MLandR2LRPlugin : public MEffectModule
{
public:
  explicit MLandR2LRPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MLandR2LRPluginBasic final : public MLandR2LRPlugin
{
public:
  using MLandR2LRPlugin::MLandR2LRPlugin;
  ~MLandR2LRPluginBasic() override;
};

/// A new MLandR2LRPlugin (basic build); the caller owns it.
MAudioPlugin& MLandR2LRPluginBasicInterface(MPluginCreateParams& params);
