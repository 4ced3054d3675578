#pragma once

/// One region move of the spectral transformer's frame: bins from .. to − 1 of the analysed spectrum go to destination ..,
/// at `gain`, their phases advanced by phi0. `peak` and `bin` (the target bin) are the frame's own bookkeeping.
struct MSpectralRegionMove
{
  int peak, from, to, destination, bin;
  double gain, phi0;
};
