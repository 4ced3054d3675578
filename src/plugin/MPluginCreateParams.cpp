/*
 * Builds the record; the lookup reads the ID before its text is moved.
 */
#include "plugin/MPluginCreateParams.h"

#include "runtime/MModule.h"

MPluginCreateParams::MPluginCreateParams(MStringT<60> moduleID, MStringT<60> description)
    : Module(MGetModuleByID(moduleID)), ModuleID(std::move(moduleID)), Description(std::move(description))
{
}
