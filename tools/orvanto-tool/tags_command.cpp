// orvanto-tool tags FILE: the tags the library would store for a file, "Name=value" per line (values of
// multi-valued tags after the first carry their instance: "Name[2]=value").
#include <cstdio>
#include <string>

#include "command.h"
#include "decoders/wave/wave_decoder.h"
#include "input_paths.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "text_output.h"

namespace {

// The container formats a decoder would name for the file's extension; every reader for the unknown.
std::uint32_t FormatsFor(std::u16string_view path) {
  // Without a dot the extension is empty and falls through to the last return. A dot in a folder
  // name does the same for a file without one: "a.b/song" yields "b/song", which matches nothing.
  const std::size_t dot = path.rfind(u'.');
  const std::u16string ext = dot == path.npos ? u"" : plat::text::ToLower(path.substr(dot + 1));
  if (ext == u"mp3" || ext == u"mp2" || ext == u"aac") return orv::TAGFMT_ID3 | orv::TAGFMT_APE;
  if (ext == u"ogg" || ext == u"oga") return orv::TAGFMT_VORBIS;
  if (ext == u"wma" || ext == u"asf" || ext == u"wmv") return orv::TAGFMT_ASF;
  if (ext == u"m4a" || ext == u"mp4" || ext == u"m4b") return orv::TAGFMT_MP4;
  if (ext == u"wav") return orv::TAGFMT_RIFF;
  return 0x3F;
}

// Carries the formats from RunTags to NameFormats, whose fixed signature has no room for them; it
// must be set before ReadFileTags runs.
std::uint32_t g_formats = 0;
// Stands in for a decoder's metadata call. It reads nothing from the file and leaves the item
// alone; its return code tells ReadFileTags which formats to look for.
std::int32_t NameFormats(orv::ReaderRecord*, const char16_t*, orv::MediaItem*) {
  return orv::HostTagReadCode(g_formats);
}

// Takes ownership of the string, so the caller must not use it afterwards. The text is converted
// before the owner goes out of scope.
std::string Utf8(orv::Bstr s) {
  plat::text::BstrPtr owned(s);
  return plat::text::Utf16ToUtf8(plat::text::BstrView(s));
}

int RunTags(std::span<char*> args) {
  if (args.size() != 1) return tool::Fail("usage: orvanto-tool tags FILE");
  std::u16string path;
  std::string error;
  if (!tool::ResolveLocalFile(args[0], &path, &error)) return tool::Fail(error);
  // The opened file is not kept; this only tests that it can be read, so a bad path fails before
  // any item is made.
  if (!plat::files::CreateFile(path, plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                               plat::files::OPEN_EXISTING))
    return tool::Fail(std::string("cannot read ") + args[0]);

  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  if (!item) return tool::Fail("out of memory");
  item->Reset(path.c_str());
  orv::GetWaveDecoderModule();  // registers the WAVE decoder's RIFF INFO reading, as the player does
  auto reader = orv::MakeFileReader();
  g_formats = FormatsFor(path);
  orv::DecModule decoder{};
  decoder.readMetadata = &NameFormats;
  // The decoder gets a plain pointer, so the reader has to stay alive until ReadFileTags returns.
  decoder.reader = reader.get();
  if (orv::Failed(orv::ReadFileTags(item.get(), &decoder))) return tool::Fail(std::string("cannot read ") + args[0]);

  std::string out;
  std::int32_t count = 0;
  item->GetCount(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    orv::TagId tag = 0;
    std::int32_t instance = 0;
    item->GetTagAt(i, &tag);
    item->GetInstanceAt(i, &instance);
    // Fresh null pointers for each tag, because Utf8 takes over both strings.
    orv::Bstr name = nullptr, value = nullptr;
    std::string line;
    if (orv::Succeeded(orv::GetTagName(tag, &name))) {
      line = Utf8(name);
    } else {
      char hex[16];
      // A tag without a name is printed as its number in eight hex digits, so 0x1A2B becomes
      // 0x00001A2B; with the terminator that is 11 of the 16 characters.
      std::snprintf(hex, sizeof hex, "0x%08X", tag);
      line = hex;
    }
    if (instance != 0) line += "[" + std::to_string(instance) + "]";
    item->GetStringAt(i, &value);
    // The value is escaped so that one with line breaks, such as lyrics, still takes a single
    // line.
    out += line + "=" + tool::OneLine(Utf8(value)) + "\n";
  }
  return tool::WriteOut(out);
}

const bool registered =
    tool::Register({"tags", "FILE", "the tags the library would store for a file, Name=value", &RunTags,
                    tool::kReadOnly});

}  // namespace
