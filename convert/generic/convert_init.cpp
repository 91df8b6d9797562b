// Processors without vector converters keep the plain record.
#include "convert/convert_functions.h"

namespace kivo {

void convert_functions_init_arch(ConvertFunctions*, uint32_t) {}

}  // namespace kivo
