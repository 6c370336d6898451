// orvanto-tool playlist FILE: the entries of a playlist file as the player loads them, one
// "path<TAB>title<TAB>length_ms" line each; entries that lead to further documents (directory
// branches, searches, links) end with "<TAB>more". XML documents are read with the player's core, so
// that a smart playlist selects from the data folder's library.
#include <memory>
#include <string>

#include "command.h"
#include "core_session.h"
#include "input_paths.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "text_output.h"

namespace {

// A field never holds the separators of the output.
std::string Field(const std::u16string& text) {
  std::string s = plat::text::PathToNative(text);
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

int RunPlaylist(std::span<char*> args) {
  if (args.size() != 1) return tool::Fail("usage: playlist FILE");
  std::u16string path;
  std::string error;
  if (!tool::ResolveLocalFile(args[0], &path, &error)) return tool::Fail(error);
  {
    plat::files::File probe = plat::files::CreateFile(path, plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                                                      plat::files::OPEN_EXISTING);
    if (!probe) return tool::Fail(std::string("cannot read ") + args[0]);
  }
  // XML documents ask the core (which types play, the library for smart playlists); the line formats
  // need no core.
  std::unique_ptr<tool::CoreSession> session;
  bool lineFormat = false;
  for (const char16_t* ext : {u".pls", u".m3u", u".m3u8", u".lst", u".php", u".dat", u".plt", u".asx"})
    lineFormat = lineFormat || plat::text::EndsWithNoCase(path, ext);
  if (!lineFormat) session = std::make_unique<tool::CoreSession>();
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
    if (e->flag) out += "\tmore";
    out += '\n';
  }
  return tool::WriteOut(out);
}

const bool registered =
    tool::Register({"playlist", "FILE", "the entries of a playlist file, path<TAB>title<TAB>length_ms", &RunPlaylist,
                    tool::kReadOnly});

}  // namespace
