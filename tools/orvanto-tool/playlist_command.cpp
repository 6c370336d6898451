// orvanto-tool playlist FILE: the entries of a playlist file as the player loads them, one
// "path<TAB>title<TAB>length_ms" line each.
#include <cstdio>
#include <string>

#include "command.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"

namespace {

// A field never holds the separators of the output.
std::string Field(const std::u16string& text) {
  std::string s = plat::text::Utf16ToUtf8(text);
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

int RunPlaylist(std::span<char*> args) {
  if (args.size() != 1) return tool::Fail("usage: playlist FILE");
  const std::u16string path = plat::text::Utf8ToUtf16(args[0]);
  const uint32_t attributes = plat::files::GetFileAttributes(path);
  if (attributes == plat::files::INVALID_FILE_ATTRIBUTES) return tool::Fail(std::string("cannot read ") + args[0]);
  if (attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY)
    return tool::Fail(std::string(args[0]) + " is a folder, not a playlist file");
  {
    plat::files::File probe = plat::files::CreateFile(path, plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                                                      plat::files::OPEN_EXISTING);
    if (!probe) return tool::Fail(std::string("cannot read ") + args[0]);
  }
  orv::Playlist playlist;
  playlist.LoadPlaylist(path);
  std::string out;
  for (int32_t i = 0; i < playlist.GetCount(); ++i) {
    const orv::PlaylistEntry* e = playlist.GetEntry(i);
    out += Field(e->path);
    out += '\t';
    out += Field(e->title);
    out += '\t';
    out += std::to_string(e->lengthMs);
    out += '\n';
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return tool::Fail("cannot write to standard output");
  return 0;
}

const bool registered =
    tool::Register({"playlist", "FILE", "the entries of a playlist file, path<TAB>title<TAB>length_ms", &RunPlaylist});

}  // namespace
