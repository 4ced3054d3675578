/*
 * Constant initialisation makes these texts readable from any other static initialiser.
 */
#include "data/files/MCompany.h"

constinit char const* const MCompany = "Dravenor";
constinit char const* const MCompanyWWW = "https://www.example.com";
constinit char const* const MCompanyEmail = "support@example.com";
