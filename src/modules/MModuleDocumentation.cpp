/*
 * Builds the documentation table from an included list and ends it with a null pair.
 */
#include "modules/MModuleDocumentation.h"

MDocumentationEntry const MModulesDocumentationTable[] = {
#include "modules/MModuleDocumentationTable.inc"
    {nullptr, nullptr},
};
