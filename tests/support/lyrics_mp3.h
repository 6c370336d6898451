#pragma once
// MP3 files with an ID3v2.3 tag of the test's own frames in front of an MP3 fixture's frames: one with a
// title and unsynchronised lyrics (TIT2, USLT in Latin-1), or any frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<char> Id3Frame(const char* id, const std::string& body) {
  std::vector<char> frame(id, id + 4);
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int shift : {24, 16, 8, 0}) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  frame.push_back(0);
  frame.push_back(0);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A copy of an MP3 fixture's frames behind an ID3v2.3 tag of the given frames (the fixture's own ID3v2 tag,
// if any, left out); false when the source cannot be read or the copy written.
inline bool WriteMp3WithFrames(const std::string& untagged, const std::string& out, const std::vector<char>& frames) {
  std::ifstream in(untagged, std::ios::binary);
  if (!in) return false;
  std::vector<char> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (audio.size() >= 10 && audio[0] == 'I' && audio[1] == 'D' && audio[2] == '3') {
    std::size_t skip = 10;
    for (int i = 6; i < 10; ++i) skip = (skip - 10) * 128 + 10 + (static_cast<unsigned char>(audio[i]) & 0x7F);
    audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(std::min(skip, audio.size())));
  }
  const auto n = static_cast<std::uint32_t>(frames.size());
  std::vector<char> tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((n >> shift) & 0x7F));
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(tag.data(), static_cast<std::streamsize>(tag.size()));
  file.write(frames.data(), static_cast<std::streamsize>(frames.size()));
  file.write(audio.data(), static_cast<std::streamsize>(audio.size()));
  return static_cast<bool>(file);
}

// False when the source cannot be read or the copy written.
inline bool WriteLyricsMp3(const std::string& untagged, const std::string& out, const std::string& title,
                           const std::string& lyrics) {
  std::vector<char> frames = Id3Frame("TIT2", std::string(1, '\0') + title);
  const std::vector<char> uslt = Id3Frame("USLT", std::string(1, '\0') + "eng" + std::string(1, '\0') + lyrics);
  frames.insert(frames.end(), uslt.begin(), uslt.end());
  return WriteMp3WithFrames(untagged, out, frames);
}

}  // namespace testsupport
