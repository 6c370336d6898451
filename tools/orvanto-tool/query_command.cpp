// orvanto-tool query: the library of the data folder asked as the views and smart playlists ask it.
//   query --values TAG [TAG=VALUE]...   the distinct values of TAG among the matching items, one a line
//   query [TAG=VALUE]... [--sort TAG] [--limit N]   the matching items, "path<TAB>display title"
//   query FILE.ospl   the items a smart playlist selects, in its order, "path<TAB>display title"
// A TAG=VALUE match compares as the library's default operator for the tag's kind does (text equal
// ignoring case). The limit is taken in the library's order, before the sort.
#include <charconv>
#include <string>
#include <vector>

#include "command.h"
#include "core/media_item_ref.h"
#include "core/neighbours/media_library.h"
#include "core_session.h"
#include "folder_scan.h"
#include "input_paths.h"
#include "library/library_query.h"
#include "metadata/media_collection.h"
#include "metadata/tag_id.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "running_player.h"
#include "text_output.h"

namespace {

namespace tx = plat::text;

// Answers library questions from the command line and prints tab-separated lines. Arguments become
// a Request, whose matches and limits are copied into a query item that the core's library then
// runs; a lone .ospl file skips that and goes through the playlist loader instead. Both paths
// start a CoreSession and must get past OpenLibrary before they ask for anything. Output is
// gathered in one string and written at the end, so a run that fails earlier prints no partial
// list.
constexpr char kUsage[] =
    "usage: orvanto-tool query --values TAG [TAG=VALUE]... | orvanto-tool query [TAG=VALUE]... [--sort TAG] "
    "[--limit N] | orvanto-tool query FILE.ospl";

// Zero in sort and limit means "not asked for", which is why parsing refuses tag 0 and a limit of
// 0. With no matches at all the query item carries no restriction.
struct Request {
  bool values = false;
  orv::TagId listed = 0, sort = 0;
  int32_t limit = 0;
  std::vector<orv::TagValue> matches;
};

// Tag 0 is refused even if the lookup reports success, since the rest of the code reads 0 as no
// tag. The error text is set on each failure, ready to be shown.
bool TagByName(const std::string& name, orv::TagId* tag, std::string* error) {
  const std::u16string text = tx::Utf8ToUtf16(name);
  if (name.empty() || orv::Failed(orv::FindTagIdByName(text.c_str(), tag)) || *tag == 0) {
    *error = "unknown tag \"" + name + "\"";
    return false;
  }
  return true;
}

// Stops at the first bad argument with error filled in; the request may then be half filled and
// must not be used. If an option is repeated, the later one replaces the earlier, while matches
// add up.
bool Parse(std::span<char*> args, Request* request, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    const bool takesValue = arg == "--values" || arg == "--sort" || arg == "--limit";
    // This check comes before the branches because each of them reads args[++i] without looking at
    // the size again.
    if (takesValue && i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    if (arg == "--values") {
      request->values = true;
      if (!TagByName(args[++i], &request->listed, error)) return false;
    } else if (arg == "--sort") {
      if (!TagByName(args[++i], &request->sort, error)) return false;
    } else if (arg == "--limit") {
      const std::string n = args[++i];
      int32_t limit = 0;
      // from_chars must consume the whole text: "10x" stops at the x and is refused, as are an
      // empty string and a number too large for 32 bits.
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), limit);
      if (ec != std::errc() || end != n.data() + n.size() || limit <= 0) {
        *error = "--limit takes a count above 0, not \"" + n + "\"";
        return false;
      }
      request->limit = limit;
    } else if (const size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) != 0) {
      // The split is at the first equals sign, so "TITLE=a=b" matches the tag TITLE against "a=b".
      // Arguments that begin with two dashes never get here, even with an equals sign in them.
      orv::TagValue value;
      if (!TagByName(arg.substr(0, eq), &value.tag, error)) return false;
      const orv::TagId tag = value.tag;
      // FromText is given the tag so that the text is read as that tag's kind of value; text it
      // cannot read ends the parse rather than dropping the match.
      if (orv::Failed(value.FromText(std::u16string_view(tx::Utf8ToUtf16(arg.substr(eq + 1))), tag))) {
        *error = "\"" + arg.substr(eq + 1) + "\" is not a value of " + arg.substr(0, eq);
        return false;
      }
      request->matches.push_back(std::move(value));
    } else if (arg.size() > 5 && arg.compare(arg.size() - 5, 5, ".ospl") == 0) {
      *error = "a smart playlist file stands alone: query FILE.ospl";
      return false;
    } else {
      *error = kUsage;
      return false;
    }
  }
  // Tested after the loop so that the order of the options does not matter: "--limit 5 --values
  // TAG" is refused just like the reverse.
  if (request->values && (request->sort || request->limit)) {
    *error = "--sort and --limit list items, not values";
    return false;
  }
  return true;
}

// Query parameters share one tag and are told apart by the instance number, so each parameter
// needs its own instance.
void SetParam(orv::MediaItem& query, int32_t instance, int32_t value) {
  query.SetValue(orv::TAG_QUERY_PARAMS, instance, &value, sizeof value);
}

// Gives an empty string both when the tag cannot be read and when it is null, so callers test only
// for empty. The text is copied before the Bstr is freed, and freeing null does nothing.
std::string Text(orv::MediaItem& item, orv::TagId tag) {
  orv::Bstr value = nullptr;
  std::string out;
  if (orv::Succeeded(item.GetString(tag, &value)) && value) out = tx::Utf16ToUtf8(tx::BstrView(value));
  tx::SysFreeString(value);
  return out;
}

// The plain title stands in when the display title is empty. The tab and line end are added after
// OneLine has treated each field, so they remain the separators.
std::string ItemLine(orv::MediaItem& item, const std::string& path) {
  std::string title = Text(item, orv::TAG_DISPLAY_TITLE);
  if (title.empty()) title = Text(item, orv::TAG_TITLE);
  return tool::OneLine(path) + "\t" + tool::OneLine(title) + "\n";
}

// Why the library cannot serve, with the likely cause: a running player holding the file (writing it)
// longer than the reader waits.
int Unavailable(const std::string& why) {
  // The hint about a running player is added only when one is found; otherwise the reason stands
  // alone.
  if (!tool::PlayerRunsHere()) return tool::Fail(why);
  return tool::Fail(why + ": the player running for this data folder is writing it; try again in a moment");
}

// The core's library once it is open and idle, else null.
orv::CoreLibrary* OpenLibrary(orv::PlayerCore& core) {
  // The conditions run left to right: the wait is reached only for a library that reported itself
  // open. The returned pointer is not owned by the caller and is good only while the session
  // behind the core lives.
  orv::CoreLibrary* library = core.Library();
  orv::LibraryStatus status;
  if (!library || library->GetStatus(&status) < 0 || !status.isOpen || !tool::WaitForLibrary(core)) return nullptr;
  return library;
}

// The smart playlist loaded as the player loads it: its entries are the library items it selected.
int RunSmartPlaylist(const char* file) {
  std::u16string path;
  std::string error;
  // Resolved before the session is made, so a bad file name fails without starting the core.
  if (!tool::ResolveLocalFile(file, &path, &error)) return tool::Fail(error);
  tool::CoreSession session({}, true, tool::CoreSession::Plugins::DecodersOnly);
  orv::PlayerCore& core = session.core();
  // Only the check matters here, as the playlist reaches the library by itself. Without it an
  // unavailable library could pass for a playlist that selects nothing.
  if (!OpenLibrary(core)) return Unavailable("the library in the data folder cannot be opened");
  orv::Playlist playlist;
  playlist.LoadPlaylist(path);
  std::string out;
  for (int32_t i = 0; i < playlist.GetCount(); ++i) {
    const std::u16string& source = playlist.GetEntry(i)->path;
    auto item = core.GetLibraryItem(source);
    // An entry the library does not know still gets its line, with the path and an empty title, so
    // the output keeps one line per entry.
    out += item ? ItemLine(*item.get(), tx::Utf16ToUtf8(source)) : tool::OneLine(tx::Utf16ToUtf8(source)) + "\t\n";
  }
  return tool::WriteOut(out);
}

int RunQuery(std::span<char*> args) {
  if (args.size() == 1 && plat::text::EndsWithNoCase(tx::Utf8ToUtf16(args[0]), u".ospl"))
    return RunSmartPlaylist(args[0]);
  Request request;
  std::string error;
  if (!Parse(args, &request, &error)) return tool::Fail(error);

  // Declared before the query and its results, so that these are released first and the core is
  // still there when they go.
  tool::CoreSession session({}, true, tool::CoreSession::Plugins::DecodersOnly);
  orv::PlayerCore& core = session.core();
  orv::CoreLibrary* library = OpenLibrary(core);
  if (!library) return Unavailable("the library in the data folder cannot be opened");
  // A failed query item leaves memory null too, so the one test below covers both failures.
  // Matches are put in through the memory item, parameters through the query item.
  orv::MediaItemRef query = library->CreateQueryItem();
  orv::ComPtr<orv::MemoryMediaItem> memory =
      query ? orv::AsMemoryItem(query.get()) : orv::ComPtr<orv::MemoryMediaItem>();
  if (!memory) return tool::Fail("the library cannot make a query");
  for (const orv::TagValue& match : request.matches) memory->PutValue(match);

  std::string out;
  if (request.values) {
    SetParam(*query.get(), orv::kQueryParamTag, static_cast<int32_t>(request.listed));
    orv::ComPtr<orv::ValueList> values = library->QueryValues(query.get());
    if (!values) return Unavailable("the library did not answer the query");
    orv::ValuePosition* position = nullptr;
    orv::Bstr value = nullptr;
    // GetFirst sets the position that GetNext moves on, and the first failing result ends the
    // loop. Each value is freed here once copied, then nulled so that no freed pointer is handed
    // to the next call.
    for (orv::HRESULT hr = values->GetFirst(&position, &value); orv::Succeeded(hr);
         hr = values->GetNext(&position, &value)) {
      out += tool::OneLine(tx::Utf16ToUtf8(tx::BstrView(value))) + "\n";
      tx::SysFreeString(value);
      value = nullptr;
    }
  } else {
    // If the library holds C, A, B in that order, "--limit 2 --sort TITLE" fetches C and A and
    // prints A, C; B is never considered.
    if (request.limit) SetParam(*query.get(), orv::kQueryParamCount, request.limit);
    orv::ComPtr<orv::MediaCollection> items = library->QueryItems(query.get());
    if (!items) return Unavailable("the library did not answer the query");
    if (request.sort) {
      const int32_t ascending = 1;
      // Tags and directions are parallel arrays, and the final 1 is their length.
      items->Sort(&request.sort, &ascending, 1);
    }
    int32_t count = 0;
    // count starts at 0, so a failed call prints no items instead of using an unset number.
    items->GetCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      orv::ComPtr<orv::MediaItem> item;
      if (orv::Failed(items->GetItem(i, item.put())) || !item) continue;
      orv::Bstr source = nullptr;
      std::string path;
      // An item without a readable source is still listed, with an empty path column.
      if (orv::Succeeded(item->GetSource(&source)) && source) path = tx::Utf16ToUtf8(tx::BstrView(source));
      tx::SysFreeString(source);
      out += ItemLine(*item.get(), path);
    }
  }
  return tool::WriteOut(out);
}

// The initializer runs at program start and enters the command; nothing reads the variable
// afterwards.
const bool registered = tool::Register(
    {"query", "--values TAG [TAG=VALUE]... | [TAG=VALUE]... [--sort TAG] [--limit N] | FILE.ospl",
     "library values of a tag, or the matching items (or a smart playlist's) as path<TAB>title", &RunQuery,
     tool::kReadOnly});

}  // namespace
