/*
 * Gives the preset manager base its destructor and two empty operations.
 */
#include "gui/editors/MPresetManager.h"

MPresetManager::~MPresetManager() = default;

void MPresetManager::Randomize()
{
}

void MPresetManager::UpdatePresetName()
{
}
