#pragma once

#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/setup_task.hpp"
#include "sidecar/state/engine_state.hpp"

namespace vx::sidecar {

// The set_ocr_provider command: provisions and checks the named provider's engine (the OCR venv
// first, when it is not ready), then stores the choice, shows its labels, restarts the server and
// sends "local-ocr-status". A server of the chosen provider that is still loading its engine is
// waited for instead of restarted. A failure before the choice is stored changes neither the file, the
// labels nor the server. Holds the provisioning lock while it provisions.
Result<void> set_ocr_provider(const host::AppHandlePtr& app, EngineState& engine, std::string_view provider,
                              const ProvisioningStages& stages);

}  // namespace vx::sidecar
