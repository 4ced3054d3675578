#include "gui/support/MRenderGui.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

std::unique_ptr<MControl> RenderGui(MGuiTestBed& bed, std::string const& definitionXml, MVector2DT<int> size,
                                    std::string const& pngPath)
{
  MMemoryStream memory;
  memory.Write(definitionXml.data(), static_cast<long long>(definitionXml.size()));
  memory.Seek(0, MStream::SeekOrigin(0));
  MXmlItem definition;
  definition.LoadXML(memory);
  std::unique_ptr<MControl> window = bed.NewWindow(size, "RenderedWindow");
  window->LoadDefinition(definition);
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);
  bed.SaveScreenshot(*window, pngPath);
  return window;
}
