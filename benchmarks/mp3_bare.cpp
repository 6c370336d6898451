// links: mpg123
// The decoding library's own loop, the floor for `orvanto-tool decode` of an MP3 file: decodes INPUT
// to 16-bit PCM at the stream's rate and writes it as a WAV file to OUT.
// Usage: bench_mp3_bare INPUT OUT.wav
#include <unistd.h>

#include <mpg123.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Le(std::vector<unsigned char>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::vector<unsigned char> WavHeader(long rate, int channels, std::uint32_t dataBytes) {
  std::vector<unsigned char> h = {'R', 'I', 'F', 'F'};
  Le(h, 36 + dataBytes, 4);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) h.push_back(static_cast<unsigned char>(c));
  Le(h, 16, 4);
  Le(h, 1, 2);
  Le(h, static_cast<std::uint32_t>(channels), 2);
  Le(h, static_cast<std::uint32_t>(rate), 4);
  Le(h, static_cast<std::uint32_t>(rate * channels * 2), 4);
  Le(h, static_cast<std::uint32_t>(channels * 2), 2);
  Le(h, 16, 2);
  for (char c : {'d', 'a', 't', 'a'}) h.push_back(static_cast<unsigned char>(c));
  Le(h, dataBytes, 4);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUT.wav\n", argv[0]);
    return 2;
  }
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return 1;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(h, argv[1]) != MPG123_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_getformat(h, &rate, &channels, &encoding);
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::vector<unsigned char> header = WavHeader(rate, channels, 0);
  std::fwrite(header.data(), 1, header.size(), out);
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t done = 0;
    const int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
    if (done) std::fwrite(buffer.data(), 1, done, out);
    total += done;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  header = WavHeader(rate, channels, static_cast<std::uint32_t>(total));
  std::fseek(out, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), out);
  // The player syncs a finished file to disk before renaming it into place; so does this loop.
  std::fflush(out);
  fsync(fileno(out));
  std::fclose(out);
  mpg123_close(h);
  mpg123_delete(h);
  return 0;
}
