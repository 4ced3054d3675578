#pragma once

// Reading an integer of the XSETTINGS a settings manager publishes (the _XSETTINGS_SETTINGS property of the owner of
// _XSETTINGS_S<screen>): another client's bytes, so every length is checked against what is left.

#include <cstdint>
#include <string_view>

namespace MPlatform
{
  /// Finds the integer setting `name` in the XSETTINGS bytes; false when they are malformed or hold no integer of
  /// that name.
  bool FindXSettingsInteger(std::string_view bytes, std::string_view name, std::int32_t& value);
} // namespace MPlatform
