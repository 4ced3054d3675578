#include "modular/MPluginDescriptor.h"

MPluginDescriptor::MPluginDescriptor(MStringT<60> const& nameText, MStringT<60> const& idText,
                                     MStringT<60> const& fullNameBaseText, MStringT<60> const& categoryText,
                                     Creator creator, int inputs, int outputs, char midi)
    : name(nameText), id(idText.IsEmpty() ? nameText : idText),
      fullNameBase(fullNameBaseText.IsEmpty() ? id : fullNameBaseText), category(categoryText), inputCount(inputs),
      outputCount(outputs), midiInput(midi), factory(creator)
{
}
