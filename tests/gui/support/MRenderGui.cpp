/*
 * Copies a GUI definition's text into a memory stream, parses it as XML, loads it into a test-bed
 * window, paints that window and saves its screenshot as a PNG.
 */
#include "gui/support/MRenderGui.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"

std::unique_ptr<MControl> RenderGui(MGuiTestBed& bed, std::string const& definitionXml, MVector2DT<int> size,
                                    std::string const& pngPath,
                                    std::function<void(MControl& window)> const& beforeShot)
{
  MMemoryStream memory;
  memory.Write(definitionXml.data(), static_cast<long long>(definitionXml.size()));
  // Writing leaves the stream at its end, so it is rewound before LoadXML reads it.
  memory.Seek(0, MStream::SeekOrigin(0));
  MXmlItem definition;
  definition.LoadXML(memory);
  std::unique_ptr<MControl> window = bed.NewWindow(size, "RenderedWindow");
  window->LoadDefinition(definition);
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);
  // An empty function object is skipped, as calling it would throw std::bad_function_call.
  if (beforeShot)
    beforeShot(*window);
  // What the view shows (its presented image, every pixel opaque), as a screenshot of the window system.
  MBitmap shot;
  if (!bed.System.GetScreenshot(*window, shot))
    throw MException(MStringT<60>(), MStringT<60>("The window shows no image."), 0);
  shot.SavePNG(MStringT<60>(pngPath.c_str()));
  return window;
}
