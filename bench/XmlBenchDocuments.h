#pragma once

// The XML documents the XML benchmarks share: a GUI definition shaped like the product's (windows of panels of
// knobs with comments, entity references and mixed text), grown to a requested size.

#include <cstddef>
#include <string>

/// A GUI-like document of at least `bytes` bytes.
inline std::string GuiDefinition(std::size_t bytes)
{
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<gui name=\"Vornhelm\" version=\"3\">\n";
  int control = 0;
  for (int window = 0; out.size() < bytes; ++window)
  {
    out += "\t<!-- window " + std::to_string(window) + " -->\n";
    out += "\t<window id=\"w" + std::to_string(window) + "\" width=\"920\" height=\"640\" style=\"dark\">\n";
    for (int panel = 0; panel < 8; ++panel)
    {
      out += "\t\t<panel id=\"p" + std::to_string(panel) + "\" layout=\"grid\" columns=\"4\">\n";
      for (int k = 0; k < 12; ++k, ++control)
      {
        std::string n = std::to_string(control);
        out += "\t\t\t<control type=\"knob\" id=\"c" + n + "\" x=\"" + std::to_string(k * 64) + "\" y=\"" +
               std::to_string(panel * 80) + "\" width=\"56\" height=\"56\" parameter=\"#p" + n +
               "\" bitmap=\"knob_large\" frames=\"128\" label=\"Gain &amp; trim " + n +
               "\" tooltip=\"Turns the gain of band " + n + " &lt;up or down&gt;\"/>\n";
      }
      out += "\t\t\t<text align=\"left\">Band settings: frequency, gain and quality of the filter in this\n"
             "\t\t\tpanel, shown &quot;as is&quot;.</text>\n";
      out += "\t\t</panel>\n";
    }
    out += "\t</window>\n";
  }
  out += "</gui>\n";
  return out;
}
