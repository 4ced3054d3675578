#pragma once

// The publisher's identity, which the data roots are named after and the hosts show.

/// The firm's name, "Dravenor": the vendor the hosts show and the name of the data roots.
extern char const* const MCompany;
/// The publisher's web address, a reserved example address.
extern char const* const MCompanyWWW;
/// The publisher's contact address, a reserved example address.
extern char const* const MCompanyEmail;
