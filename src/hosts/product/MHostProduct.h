#pragma once

// The plug-in every host adapter creates, chosen in one place: the product (the modular host's MCustomPlugin,
// made by the library's one factory, MAudioPlugin::CreatePlugin).

#include "plugin/MAudioPlugin.h"

/// Creates the product plug-in; the caller owns it until an interface's SetPlugin takes it (which initialises it).
/// A construction failure has been shown as "Could not create plugin …" and passes on. [main thread; allocates]
MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params);
