// Processors for which there is no hardware engine: the table engine serves.

#include "cipher/cbc.h"

std::vector<const CbcEngine*> HardwareCbcEngines(const platform::CpuFeatures&) {
  return {};
}
