#pragma once

#include <cstddef>

// The product's embedded data, generated at build time from the text XML under tools/product: the definition (root
// "plugin") and the default settings (root "Tessarinsettings"), each as zlib-compressed binary XML.
extern unsigned char const CustomPluginDefinition[];
extern std::size_t const CustomPluginDefinitionSize;
extern unsigned char const CustomPluginSettings[];
extern std::size_t const CustomPluginSettingsSize;
