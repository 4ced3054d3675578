// Test host: runs the library the way a plug-in host would, on its embedded default, and reports what it saw.
#include "modular/MProductInfo.h"

#include <cstdio>

int main()
{
  std::printf("Plug-in:       %s %s\n", MProductInfo::Name, MProductInfo::Version);
  std::printf("Manufacturer:  %s\n", MProductInfo::ManufacturerCode);
  std::printf("Product:       %s\n", MProductInfo::ProductCode);
  std::printf("VST3 class ID: %s (%s)\n", MProductInfo::Vst3ClassId, MProductInfo::Vst3Category);
  return 0;
}
