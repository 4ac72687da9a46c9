#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/app_handle.hpp"
#include "sidecar/state/engine_state.hpp"

// Recognition of one image by the OCR server.
namespace vx::sidecar {

// The body of POST "/ocr": erasureMode ("standard" when absent), file, fileType 1 and filename,
// in that order, compact.
std::string ocr_request_body(const std::string& file, const std::string& filename,
                             const std::optional<std::string>& erasure_mode);

// One POST to "/ocr" of the current port with the 300 s client and the server's token: the parsed
// answer of a 2xx reply, else its text (decoded by its charset) or what kept the request from being
// made. Sends nothing unless the server in the slot runs and has proved itself. Changes no state.
Result<nlohmann::json> request_ocr(EngineState& engine, const std::string& file, const std::string& filename,
                                   const std::optional<std::string>& erasure_mode);

// The local_ocr_recognize command: when the server is not ready, waits for it while it is loading
// its engine, else restarts it first; after a failed request restarts it and tries once more,
// failing with "<first>; retry failed: <second>".
Result<nlohmann::json> recognize(const host::AppHandlePtr& app, EngineState& engine, const std::string& file,
                                 const std::string& filename, const std::optional<std::string>& erasure_mode);

}  // namespace vx::sidecar
