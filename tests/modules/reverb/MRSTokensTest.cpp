// The token table as a whole: every row in both forms and in any letter case builds the row's processor, no name
// is taken twice, and the modulation, pitch, colour, noise and envelope tokens build their classes.
#include "modules/reverb/MRSConvolutionNoise.h"
#include "modules/reverb/MRSModulation.h"
#include "modules/reverb/MRSPitch.h"
#include "modules/reverb/MRSSaturation.h"
#include "modules/reverb/MRSSpectral.h"
#include "modules/reverb/MRSTokens.h"

#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <typeinfo>

namespace
{
  // Mode 0 gives lower case, 1 upper case and 2 alternates from an upper-case first letter, so
  // "noise" becomes "NoIsE".
  std::string Cased(std::string text, int mode)
  {
    for (std::size_t i = 0; i < text.size(); ++i)
    {
      bool const upper = mode == 1 || (mode == 2 && i % 2 == 0);
      // The cast to unsigned char is required: toupper and tolower are undefined for negative
      // values other than EOF.
      text[i] = char(upper ? std::toupper(static_cast<unsigned char>(text[i]))
                           : std::tolower(static_cast<unsigned char>(text[i])));
    }
    return text;
  }

  // The returned reference outlives the processor destroyed here, since type_info objects last
  // until the program ends.
  std::type_info const& Built(std::string const& name)
  {
    std::unique_ptr<MRS::Processor> const p = MRS::CreateProcessor(MStringT<60>(name.c_str()));
    MRS::Processor const& processor = *p;
    return typeid(processor);
  }
} // namespace

TEST(RSTokens, EveryRowBuildsItsProcessorInEitherFormAndAnyCase)
{
  // Holds the names in lower case, so two that differ only in case count as the same, within a row
  // or between rows.
  std::set<std::string> names;
  int rows = 0;
  for (MRS::Token const& token : MRS::GetTokens())
  {
    ++rows;
    // The row's own factory sets the expected class; the lookups by name below have to arrive at
    // the same one.
    std::unique_ptr<MRS::Processor> const made = token.Create();
    MRS::Processor const& processor = *made;
    std::type_info const& expected = typeid(processor);
    for (char const* form : {token.ShortForm, token.LongForm})
    {
      // A row may lack one of its two forms.
      if (!form)
        continue;
      EXPECT_TRUE(names.insert(Cased(form, 0)).second) << form << " twice";
      for (int mode : {0, 1, 2})
        EXPECT_EQ(Built(Cased(form, mode)), expected) << Cased(form, mode);
      // The lookup must match the whole name, not a prefix. A new token spelled like an existing
      // one plus "x" would break this check.
      EXPECT_THROW(MRS::CreateProcessor(MStringT<60>((std::string(form) + "x").c_str())), MException) << form;
    }
  }
  // Adding or removing a row means changing this count as well.
  EXPECT_EQ(rows, 58) << "the language's whole table";
}

TEST(RSTokens, TheModulationColourAndEnvelopeTokensBuildTheirClasses)
{
  struct Case
  {
    char const* name;
    std::type_info const& type;
  };
  for (Case const& c : {Case{"tremolo", typeid(MRS::Tremolo)}, Case{"AutoPan", typeid(MRS::Autopan)},
                        Case{"PITCH", typeid(MRS::Pitch)}, Case{"freqShift", typeid(MRS::FreqShift)},
                        Case{"Sat", typeid(MRS::Saturation)}, Case{"SATURATION", typeid(MRS::Saturation)},
                        Case{"noise", typeid(MRS::Noise)}, Case{"ConvoNoise", typeid(MRS::ConvolutionNoise)},
                        Case{"spectral", typeid(MRS::Spectral)}, Case{"Transient", typeid(MRS::Transient)}})
  {
    EXPECT_EQ(Built(c.name), c.type) << c.name;
    // None of them takes children.
    std::unique_ptr<MRS::Processor> p = MRS::CreateProcessor(MStringT<60>(c.name));
    // Lives on the stack, so acceptance would be an error twice over: the processor would destroy
    // an object it must not delete.
    MRS::Serial child;
    EXPECT_FALSE(p->Add(child)) << c.name;
  }
}
