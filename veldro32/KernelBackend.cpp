#include "BackendChoice.h"
#include "VeldroErrors.h"

namespace veldro32 {
std::unique_ptr<PortBackend> MakeKernelBackend(const char*) { throw EConfigAccess("kernel backend not built yet"); }
} // namespace veldro32
