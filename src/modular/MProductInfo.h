#pragma once

// Identity of the product as the hosts see it. The four host adapters and the state chunk use these values; a
// change here changes what every saved session refers to, so they are fixed for the life of the product.
namespace MProductInfo
{
  /// Plug-in name shown by hosts.
  extern char const* const Name;
  /// Version text.
  extern char const* const Version;
  /// Numeric version (0xMMmmrr: major, minor, revision), as the hosts' version fields take it; matches Version.
  constexpr unsigned VersionNumber = 0x20800;
  /// Four-letter manufacturer code (Audio Unit manufacturer, VST and AAX vendor ID).
  extern char const* const ManufacturerCode;
  /// Four-letter product code (Audio Unit subtype, VST2 unique ID, AAX product ID).
  extern char const* const ProductCode;
  /// VST3 class ID as 16 characters.
  extern char const* const Vst3ClassId;
  /// VST3 category.
  extern char const* const Vst3Category;

  /// A four-character code packed big-endian into 32 bits, as hosts compare them.
  constexpr unsigned FourCC(char const* code)
  {
    return (unsigned(static_cast<unsigned char>(code[0])) << 24) | (unsigned(static_cast<unsigned char>(code[1])) << 16) |
           (unsigned(static_cast<unsigned char>(code[2])) << 8) | unsigned(static_cast<unsigned char>(code[3]));
  }
}
