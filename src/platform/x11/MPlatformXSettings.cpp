/*
 * Walks the settings block once, front to back, and stops at the first integer record with the
 * wanted name. Reader carries the position and byte order; its Unsigned tests no bounds, so the
 * search calls Has before reading.
 */
#include "platform/x11/MPlatformXSettings.h"

namespace MPlatform
{
  namespace
  {
    struct Reader
    {
      std::string_view Bytes;
      std::size_t At = 0;
      bool BigEndian = false;

      // Subtracting keeps a huge count from wrapping a sum; it relies on At never passing the end.
      bool Has(std::size_t count) const noexcept { return count <= Bytes.size() - At; }
      bool Skip(std::size_t count) noexcept
      {
        if (!Has(count))
          return false;
        At += count;
        return true;
      }
      std::uint32_t Unsigned(int size) noexcept
      {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
        {
          // Bytes 01 02 give 258 in big-endian order and 513 in little-endian.
          std::uint32_t const byte = static_cast<unsigned char>(Bytes[At + std::size_t(BigEndian ? i : size - 1 - i)]);
          value = (value << 8) | byte;
        }
        At += std::size_t(size);
        return value;
      }
    };

    std::size_t Padded(std::size_t length) noexcept
    {
      // Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay.
      return (length + 3) & ~std::size_t(3);
    }
  } // namespace

  bool FindXSettingsInteger(std::string_view bytes, std::string_view name, std::int32_t& value)
  {
    Reader in{bytes};
    if (!in.Has(12))
      return false;
    unsigned char const order = static_cast<unsigned char>(bytes[0]);
    if (order > 1)
      return false;
    // Must be set before the first Unsigned call, which depends on it.
    in.BigEndian = order == 1;
    in.Skip(4);
    in.Unsigned(4); // serial
    std::uint32_t const count = in.Unsigned(4);
    for (std::uint32_t i = 0; i < count; ++i)
    {
      if (!in.Has(4))
        return false;
      unsigned char const type = static_cast<unsigned char>(bytes[in.At]);
      in.Skip(2);
      std::size_t const nameLength = in.Unsigned(2);
      if (!in.Has(Padded(nameLength)))
        return false;
      std::string_view const settingName = bytes.substr(in.At, nameLength);
      in.Skip(Padded(nameLength));
      if (!in.Has(4))
        return false;
      in.Unsigned(4); // last change serial
      switch (type)
      {
      case 0:
        if (!in.Has(4))
          return false;
        if (settingName == name)
        {
          // The sole write to value, so a false result leaves the caller's number untouched.
          value = std::int32_t(in.Unsigned(4));
          return true;
        }
        in.Skip(4);
        break;
      case 1:
      {
        if (!in.Has(4))
          return false;
        std::size_t const length = in.Unsigned(4);
        if (!in.Skip(Padded(length)))
          return false;
        break;
      }
      case 2:
        if (!in.Skip(8))
          return false;
        break;
      default:
        // Without a known type the record's length is unknown, so the next one cannot be found.
        return false;
      }
    }
    return false;
  }
} // namespace MPlatform
