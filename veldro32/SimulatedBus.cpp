#include "BackendChoice.h"
#include "VeldroErrors.h"

namespace veldro32 {
std::unique_ptr<PortBackend> MakeSimulatedBus(const char*) { throw EBusFileError("simulated bus not built yet"); }
} // namespace veldro32
