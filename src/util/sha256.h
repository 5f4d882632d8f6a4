#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace gravenholt {

// An incremental SHA-256 whose result is written as 64 lower-case hexadecimal characters, the
// form in which files.xml, the inventory and the release documents carry digests.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const char> bytes);
  // Ends the computation; the object must not be updated afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace gravenholt
