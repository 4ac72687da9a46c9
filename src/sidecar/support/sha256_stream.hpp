#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vx::sidecar {

// An incremental SHA-256 digest.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(std::string_view bytes);
  // Lower-case hex; the stream is finished afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx::sidecar
