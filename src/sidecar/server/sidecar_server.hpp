#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/provisioning/setup_commands.hpp"
#include "sidecar/server/health_reading.hpp"
#include "sidecar/state/engine_state.hpp"

// The OCR server's process: its start with the environment that configures it, its health, the
// wait until it answers, its restart and its end with the application.
namespace vx::sidecar {

// The fourteen variables a started server gets on top of the inherited environment, and its
// credential as the fifteenth.
EnvPairs server_environment(const host::AppHandle& app, std::uint16_t port, const std::string& provider,
                            const std::string& token);

struct StartOutcome {
  // The server now in the slot (started now or running before), or nothing when none could be
  // started: then the flags are clear and the status line says why.
  std::optional<ServerPass> server;
};

// Starts "server.py" of the sidecar folder with the OCR venv's interpreter on a free loopback
// port, with a fresh credential, unless a server already runs. Blocks while the venv is checked
// (Python processes). Sets the status line, never the ready flags; sends no event. Holds the
// lifecycle lock.
StartOutcome start_sidecar(const host::AppHandlePtr& app, EngineState& engine);

// What one health probe found.
enum class ServerHealth {
  NotRunning,  // no server of ours runs (none started, or it has ended): nothing was asked
  Unhealthy,   // no answer in time, or a proven answer outside 2xx (but 503) or not JSON
  Unproven,    // an answer without a valid proof: not from our server
  Loading,     // the server runs but is not ready: a proven 503 while its engine loads, or no
               // connection yet while it starts
  Healthy,     // a proven 2xx answer with a JSON body
};

struct HealthProbe {
  ServerHealth health = ServerHealth::NotRunning;
  HealthReading reading;  // for Healthy only
};

// GET "/health" of the current port with the 5 s client and a fresh nonce, when the server in the
// slot runs. Only an answer that proves the server holds its token counts; a proven healthy answer
// marks the server as trusted for recognition. Changes no other state.
HealthProbe probe_health(EngineState& engine);

// Probes the server `server` until it answers healthy (then sets the flags, labels and status line
// from the reading), the probes run out, the server process has ended, or the application ends;
// a server that is still loading its engine is waited for beyond the probes, up to the loading
// limit. With no server, probes nothing. Otherwise the flags are cleared and the status line reads
// "Local OCR sidecar did not start" (why goes to the log). Sends "local-ocr-status" once either
// way. True when healthy.
bool wait_until_ready(const host::AppHandlePtr& app, EngineState& engine, const std::optional<ServerPass>& server);

// For a recognition or a provider switch that finds the server not ready: when the server in the
// slot runs (with `provider`, unless that is empty) and is still starting or loading, waits for
// it up to the loading limit instead of restarting it. True when it then answered healthy with its
// recogniser ready (the flags, labels and status line set as by wait_until_ready); false, changing
// nothing, when no such server runs, it was not loading, it ended, or the wait ran out.
bool wait_for_loading_server(const host::AppHandlePtr& app, EngineState& engine, std::string_view provider = {});

// Ends the running server (terminated and reaped), then starts a new one and waits for it, a server
// that is still loading its engine up to the loading limit. Fails with the status line when no
// server could be started or it did not become ready with its recogniser loaded.
Result<void> restart_sidecar(const host::AppHandlePtr& app, EngineState& engine);

// Ends the server for good when the application ends: no server starts after it, waits end, and the
// running one is terminated and reaped.
void stop_sidecar(EngineState& engine);

}  // namespace vx::sidecar
