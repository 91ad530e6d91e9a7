// Processors for which there is no hardware path: the table path serves.

#include "cipher/cbc.h"

std::vector<const CbcPath*> HardwareCbcPaths(const platform::CpuFeatures&) {
  return {};
}
