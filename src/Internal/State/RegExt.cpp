#include "RegExt.h"

namespace RegExt {

void RegisterExtensions() {}

}  // namespace RegExt
