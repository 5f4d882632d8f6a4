/*
 * Normalises a script's line ends, hashes it with SHA-256 and wraps the Base64 digest in quotes
 * after a sha256- prefix.
 */
#include "src/shell/script_hash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace gravenholt::shell {

std::string script_hash_source(std::string_view script) {
  std::string normalised;
  normalised.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Only the CR of a CR LF pair is dropped; a lone CR is kept.
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    normalised.push_back(script[i]);
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size(), digest);
  // The 32 digest bytes encode to 4 * 11 = 44 characters, and the extra byte holds the NUL that
  // EVP_EncodeBlock writes after them.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length)) + "'";
}

}  // namespace gravenholt::shell
