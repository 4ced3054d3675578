// Build-time converter: reads the product's text XML with our own reader and writes the C++ source of a byte array
// holding the same tree as zlib-compressed binary XML, the form the plug-in loads at every creation. The same
// sources and zlib give the same bytes.
//
//   vornhelm-product-data INPUT.xml OUTPUT.cpp SYMBOL
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: vornhelm-product-data INPUT.xml OUTPUT.cpp SYMBOL\n");
    return 2;
  }
  try
  {
    MXmlItem tree;
    tree.Load(MStringT<60>(argv[1]));
    MMemoryStream mbx;
    tree.SaveMBX(mbx, 1);
    unsigned char const* bytes = mbx.GetData();
    long long const size = mbx.GetSize();

    std::ostringstream text;
    text << "// Generated at build time from " << argv[1] << " by vornhelm-product-data; do not edit.\n"
         << "#include <cstddef>\n\nextern unsigned char const " << argv[3] << "[];\n"
         << "extern std::size_t const " << argv[3] << "Size;\n\n"
         << "unsigned char const " << argv[3] << "[] = {";
    for (long long i = 0; i < size; ++i)
      text << (i % 24 == 0 ? "\n  " : " ") << unsigned(bytes[i]) << ',';
    text << "\n};\nstd::size_t const " << argv[3] << "Size = " << size << ";\n";

    // Written beside and renamed, so that an interrupted build never leaves a half source behind.
    std::string const temporary = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << text.str();
      if (!out.flush())
      {
        std::fprintf(stderr, "vornhelm-product-data: cannot write %s\n", temporary.c_str());
        return 1;
      }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0)
    {
      std::fprintf(stderr, "vornhelm-product-data: cannot replace %s\n", argv[2]);
      std::remove(temporary.c_str());
      return 1;
    }
  }
  catch (MException const& e)
  {
    std::fprintf(stderr, "vornhelm-product-data: %s: %s\n", argv[1], MStringDetail::EncodeUtf8(e.GetMessage()).c_str());
    return 1;
  }
  return 0;
}
