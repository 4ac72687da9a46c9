#pragma once

#include <string>

namespace vx::sidecar {

// The status as error texts show it: the code, a blank and its standard reason phrase, e.g.
// "404 Not Found"; "<unknown status code>" in place of the phrase for a code without one.
std::string http_status_text(long code);

}  // namespace vx::sidecar
