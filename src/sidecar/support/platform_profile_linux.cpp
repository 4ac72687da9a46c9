/*
 * Settles at build time that platform_profile() gives the Linux profile.
 */
#include "sidecar/support/platform_profile.hpp"

namespace vx::sidecar {

const PlatformProfile& platform_profile() { return kLinuxProfile; }

}  // namespace vx::sidecar
