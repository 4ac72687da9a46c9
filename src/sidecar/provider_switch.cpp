/*
 * Switches the OCR engine between providers in two stages: provision and store the choice, then
 * bring the server in line with it. The stored choice changes only after provisioning has
 * succeeded, and the server is touched only after the choice is stored.
 */
#include "sidecar/provider_switch.hpp"

#include "sidecar/provisioning/python_env.hpp"
#include "sidecar/server/ocr_status.hpp"
#include "sidecar/server/sidecar_server.hpp"
#include "sidecar/state/engine_paths.hpp"
#include "sidecar/state/ocr_provider.hpp"
#include "sidecar/state/provisioning_lock.hpp"

namespace vx::sidecar {
namespace {

Result<void> provision_and_store(const host::AppHandlePtr& app, EngineState& engine, const std::string& provider,
                                 const ProvisioningStages& stages) {
  // Held until this function returns, so it is released before the caller waits for or restarts
  // the server.
  ProvisioningLock lock(engine);
  path venv = venv_dir(*app);
  if (!check_venv_ready(venv)) {
    auto made = stages.ensure_python_env(app, engine);
    if (!made) return made.error();
    // The path comes from the stage's result, and the interpreter below must be derived from it.
    venv = *made;
  }
  const path interpreter = venv_python_path(venv);
  if (provider == "paddle") {
    if (auto paddle = stages.ensure_paddle_server_models(app, engine, interpreter); !paddle) return paddle.error();
  } else {
    if (auto models = stages.ensure_rapid_models(app, engine); !models) return models.error();
    if (auto verified = stages.verify_rapid_engine(app, engine, interpreter); !verified) return verified.error();
  }
  // Written before the labels change, so a failed write leaves the old labels showing.
  if (auto written = write_provider(*app, provider); !written) return written.error();
  if (provider == "paddle") {
    engine.set_engine_labels("PP-OCRv5 server", "PaddleOCR via PaddlePaddle");
  } else {
    engine.set_engine_labels("PP-OCRv5 mobile", "RapidOCR via ONNXRuntime");
  }
  return {};
}

}  // namespace

Result<void> set_ocr_provider(const host::AppHandlePtr& app, EngineState& engine, std::string_view provider,
                              const ProvisioningStages& stages) {
  auto canonical = normalize_provider(provider);
  if (!canonical) return canonical.error();
  if (auto stored = provision_and_store(app, engine, *canonical, stages); !stored) return stored;
  // A server of this provider that is still loading is waited for rather than killed mid-load.
  if (!wait_for_loading_server(app, engine, *canonical)) {
    // When this fails the new provider is already stored and labelled, and no status event is sent
    // from here.
    if (auto restarted = restart_sidecar(app, engine); !restarted) return restarted;
  }
  emit_ocr_status(*app, engine);
  return {};
}

}  // namespace vx::sidecar
