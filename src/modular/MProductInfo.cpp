/*
 * Defines the identity texts declared in the header.
 */
#include "modular/MProductInfo.h"

namespace MProductInfo
{
  char const* const Name = "Vornhelm";
  // Change together with VersionNumber: 0x20800 reads as 2, 8, 0.
  char const* const Version = "2.8";
  char const* const ManufacturerCode = "Dvrn";
  char const* const ProductCode = "Vnhk";
  char const* const Vst3ClassId = "DvrnaproVnhkVnhk";
  char const* const Vst3Category = "Fx";
}
