// render_gui DEFINITION.xml --size WxH --out OUT.png [--value-control-looks]: builds a window from a GUI definition
// on the headless test bed with the test style (one colour per control type; with the option knobs, sliders and
// trackers also drawn by the base style), lays it out and writes it as a PNG for people to look at.
#include "gui/support/MRenderGui.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
  char const* definition = nullptr;
  char const* out = nullptr;
  int width = 0, height = 0;
  bool looks = false;
  for (int i = 1; i < argc; ++i)
  {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
    {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
        width = height = 0;
    }
    else if (std::strcmp(argv[i], "--value-control-looks") == 0)
      looks = true;
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      out = argv[++i];
    else
      definition = argv[i];
  }
  if (!definition || !out || width < 1 || height < 1 || width > 8192 || height > 8192)
  {
    std::fprintf(stderr, "usage: render_gui DEFINITION.xml --size WxH --out OUT.png [--value-control-looks] (sizes 1 to 8192)\n");
    return 2;
  }
  std::ifstream file(definition, std::ios::binary);
  if (!file)
  {
    std::fprintf(stderr, "render_gui: cannot read %s\n", definition);
    return 1;
  }
  std::string const xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try
  {
    MGuiTestBed bed;
    bed.Style.ValueControlLooks = looks;
    RenderGui(bed, xml, MVector2DT<int>(width, height), out);
  }
  catch (MException const& e)
  {
    std::fprintf(stderr, "render_gui: %s\n", MStringDetail::EncodeUtf8(e.GetMessage()).c_str());
    return 1;
  }
  return 0;
}
