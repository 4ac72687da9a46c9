#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/server/health_reading.hpp"
#include "sidecar/state/engine_state.hpp"

// The OCR server's process: its start with the environment that configures it, its health, the
// wait until it answers, its restart and its end with the application.
namespace vx::sidecar {

// The fourteen variables a started server gets on top of the inherited environment.
EnvPairs server_environment(const host::AppHandle& app, std::uint16_t port, const std::string& provider);

struct StartOutcome {
  // The process id of the server now in the slot (started now or running before), or nothing
  // when none could be started: then the flags are clear and the status line says why.
  std::optional<int> server;
};

// Starts "server.py" of the sidecar folder with the OCR venv's interpreter on a free loopback
// port, unless a server already runs. Blocks while the venv is checked (Python processes). Sets the
// status line, never the ready flags; sends no event. Holds the lifecycle lock.
StartOutcome start_sidecar(const host::AppHandlePtr& app, EngineState& engine);

// GET "/health" of the current port with the 5 s client; a reading for a 2xx answer with a JSON
// body, else nothing. Changes no state.
std::optional<HealthReading> probe_health(const EngineState& engine);

// Probes until the server answers healthy (then sets the flags, labels and status line from the
// reading), the probes run out, the server process `server` has ended, or the application ends.
// Sends "local-ocr-status" once either way. True when healthy.
bool wait_until_ready(const host::AppHandlePtr& app, EngineState& engine, int server);

// Ends the running server (terminated and reaped), then starts a new one and waits for it. Fails
// with the status line when no server could be started or it did not become ready with its
// recogniser loaded.
Result<void> restart_sidecar(const host::AppHandlePtr& app, EngineState& engine);

// Ends the server for good when the application ends: no server starts after it, waits end, and the
// running one is terminated and reaped.
void stop_sidecar(EngineState& engine);

}  // namespace vx::sidecar
