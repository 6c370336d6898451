// links: gen_suite_code
// Bytes as an update service's reply, carried out in a scratch program folder with answers and
// downloads made up here (signed with a key of the fuzzer's own, so downloads can succeed): whatever the
// script says, nothing outside the folder changes, no link there is followed, no temporary file is left
// and the outcome is one of the four a script can give.
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gen_suite/update_script.h"
#include "platform/controls/message_box.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "orvanto-fuzz-XXXXXX").string();
    root = mkdtemp(templ.data()) ? templ : std::string();
    folder = root + "/program";
    sentinel = root + "/sentinel";
    setenv("ORVANTO_HOME", (root + "/home").c_str(), 1);  // the debug log stays in here
    std::ofstream(sentinel) << "MINE";
    if (sodium_init() < 0) __builtin_trap();
    crypto_sign_keypair(publicKey, secretKey);
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>("NEW"), 3, secretKey);
  }
  std::string root, folder, sentinel;
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
};

Scratch& Shared() {
  static Scratch scratch;
  return scratch;
}

class Host : public gen_suite::UpdateHost {
 public:
  explicit Host(std::uint8_t seed) : seed_(seed) {}
  int Ask(const std::u16string&, std::uint32_t flags) override {
    if ((flags & plat::controls::MB_TYPEMASK) == plat::controls::MB_OK) return plat::controls::IDOK;
    return (seed_++ & 1) ? plat::controls::IDYES : plat::controls::IDNO;
  }
  bool Fetch(const std::u16string& url, const std::function<bool(const void*, std::size_t)>& sink) override {
    if (url.ends_with(u".sig")) return sink(Shared().signature, sizeof Shared().signature);
    if (url.ends_with(u"gone")) return false;
    return sink("NEW", 3);
  }
  void AddPendingRemoval(const std::u16string&) override {}

 private:
  std::uint8_t seed_;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = Shared();
  std::error_code ec;
  fs::remove_all(s.folder, ec);
  fs::create_directory(s.folder, ec);
  for (const char* name : {"a", "b", "xremoveme_a0"}) std::ofstream(s.folder + "/" + name) << name;
  fs::create_symlink(s.sentinel, s.folder + "/link", ec);
  fs::create_symlink("..", s.folder + "/up", ec);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::u16string> lines = gen_suite::SplitReplyLines(text);
  Host host(size ? data[0] : 0);
  gen_suite::UpdateScriptRun run;
  run.folder = plat::text::Utf8ToUtf16(s.folder);
  run.folderFd = open(s.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  run.writable = true;
  run.replySigned = true;  // the signature's own reading is not what is fuzzed here
  run.publicKey = std::vector<std::uint8_t>(s.publicKey, s.publicKey + sizeof s.publicKey);
  run.host = &host;
  const std::uint32_t status = gen_suite::RunUpdateScript(lines, 0, run);
  close(run.folderFd);

  if (status != 0 && status != 1 && status != 3 && status != 5) __builtin_trap();
  if (Read(s.sentinel) != "MINE") __builtin_trap();
  std::size_t outside = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(s.root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "program" && name != "sentinel" && name != "home") __builtin_trap();
    ++outside;
  }
  if (outside < 2) __builtin_trap();
  for (const fs::directory_entry& entry : fs::directory_iterator(s.folder, ec)) {
    if (entry.path().filename().string().starts_with(".xupdate-")) __builtin_trap();
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) __builtin_trap();
  }
  return 0;
}
