// Opens library files damaged by byte flips of a small valid metadata.db: no crash, and the damaged
// file is either used in place or kept aside with its bytes unchanged, never deleted.
// links: library
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/library_database.h"
#include "platform/text/utf.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void RunLibrary(const std::filesystem::path& folder, orv::LibraryOwner& owner, bool rows) {
  orv::LibraryDatabase* library = orv::LibraryDatabase::Create(nullptr, &owner);
  library->Start(plat::text::Utf8ToUtf16((folder / "metadata.db").string()));
  library->Reopen();
  for (int i = 0; i < 400 && library->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (rows) {
    library->Lock();
    if (orv::SqliteDatabase* db = library->Database()) {
      db->Exec("insert into media (source, valid) values ('/m/a.mp3', 1);");
      db->Exec("insert into int_tags values (1, 131072, 0, 7);");
      db->Exec("insert into str_data (slen, value) values (5, 'Title');");
      db->Exec("insert into str_tags values (NULL, 1, 65537, 0, 1);");
    }
    library->Unlock();
  }
  library->HasSource(u"/m/a.mp3");
  library->DeleteSource(u"/m/none.mp3");
  library->Shutdown(false);
  library->Release();
}

const std::string& Seed() {
  static const std::string seed = [] {
    char templ[] = "/tmp/orvanto-libfuzz-seed-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(templ);
    auto owner = orv::MakeJobSchedulerStandIn();
    RunLibrary(folder, *owner, true);
    std::string bytes = ReadAll(folder / "metadata.db");
    std::filesystem::remove_all(folder);
    return bytes;
  }();
  return seed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = Seed();
  if (bytes.empty()) return 0;
  // Each 3 input bytes flip one byte: a 16-bit position (scaled over the file) and an XOR mask.
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const size_t position =
        (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) * bytes.size() / 65536;
    bytes[position] = static_cast<char>(bytes[position] ^ (data[i + 2] ? data[i + 2] : 0xFF));
  }
  char templ[] = "/tmp/orvanto-libfuzz-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(templ);
  {
    std::ofstream out(folder / "metadata.db", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto owner = orv::MakeJobSchedulerStandIn();
  RunLibrary(folder, *owner, false);
  bool kept = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("metadata.db.kept-", 0) == 0 && name.find("journal") == std::string::npos) {
      if (ReadAll(entry.path()) != bytes) std::abort();  // kept, but not as it was
      kept = true;
    }
  }
  if (!kept && !std::filesystem::exists(folder / "metadata.db")) std::abort();  // gone
  std::filesystem::remove_all(folder);
  return 0;
}
