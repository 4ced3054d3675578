#include "hosts/product/MHostProduct.h"

MAudioPlugin& MCreateHostProduct(MPluginCreateParams const& params)
{
  MPluginCreateParams own(params);
  return *MAudioPlugin::CreatePlugin(own);
}
