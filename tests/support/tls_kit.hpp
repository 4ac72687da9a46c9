#pragma once

// The TLS test kit: a certificate authority made for the test run, a loopback HTTPS origin that
// presents its certificate, and a CONNECT proxy to put in front of the origin.
#include "support/connect_proxy.hpp"
#include "support/https_origin.hpp"
#include "support/tls_authority.hpp"
