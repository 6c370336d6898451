#pragma once
// An update service's signing key of a test's own: Ed25519 (libsodium), its public key in the 64
// hexadecimal digits `updatePublicKey` holds, and replies signed as the service signs them.
#include <sodium.h>

#include <cstdlib>
#include <string>
#include <string_view>

struct UpdateSigningKey {
  UpdateSigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(publicKey, secretKey);
  }
  static std::string Hex(const unsigned char* bytes, std::size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
  }
  std::string PublicHex() const { return Hex(publicKey, sizeof publicKey); }
  std::string Signature(std::string_view bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         secretKey);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
  }
  // The reply with its last line "SIGNATURE" and the signature of every byte before that line.
  std::string SignReply(std::string reply) const {
    if (!reply.empty() && reply.back() != '\n') reply += '\n';
    const std::string signature = Signature(reply);
    return reply + "SIGNATURE " +
           Hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) + "\n";
  }

  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES]{};
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
};
