#pragma once
// Skin packages made by the tests: stored (uncompressed) zip archives written byte by byte, so that a
// test can give members any name at all, hostile ones included.
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace skin_test {

struct Member {
  std::string name;
  std::string data;
};

// The zip format's CRC-32, bit by bit: the packages are small.
inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string StoredZip(const std::vector<Member>& members) {
  std::string out, central;
  auto put16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  for (const Member& m : members) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(m.data);
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    // Local header: version 20, no flags, stored, 1980-01-01 00:00.
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, static_cast<uint32_t>(m.name.size())), put16(out, 0);
    out += m.name + m.data;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0),
        put16(central, 0x21);
    put32(central, crc), put32(central, size), put32(central, size);
    put16(central, static_cast<uint32_t>(m.name.size())), put16(central, 0), put16(central, 0);
    put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
    central += m.name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size())), put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size())), put32(out, centralOffset);
  put16(out, 0);
  return out;
}

inline void WritePackage(const std::string& path, const std::vector<Member>& members) {
  std::ofstream(path, std::ios::binary) << StoredZip(members);
}

// A package that marks itself as the variant of `group` for width x height, with a script member.
inline std::vector<Member> VariantMembers(const std::string& group, int width, int height,
                                          const std::string& platform = {}) {
  std::vector<Member> members = {{"script.txt", "' " + group + "\n"},
                                 {group + "-" + std::to_string(width) + "-" + std::to_string(height) + ".group", ""}};
  if (!platform.empty()) members.push_back({platform + ".platform", ""});
  return members;
}

}  // namespace skin_test
