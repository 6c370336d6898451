// RSS podcast feeds, OPML directories, the radio directory's lists and ASX playlists.
#include <algorithm>
#include <limits>

#include "foundation/paths.h"
#include "platform/files/files.h"
#include "platform/text/case.h"
#include "platform/text/number.h"
#include "playlist/playlist_core.h"
#include "playlist/playlist_entry.h"
#include "playlist/xml_documents.h"
#include "pluginapi/host_messages.h"

namespace orv {

namespace {

using plat::text::EqualsNoCase;
using plat::text::StartsWithNoCase;

constexpr char16_t kBranchLine[] = u"\r\nX-OPML-Branch: ";
constexpr char16_t kSearchLine[] = u"\r\nX-Orvanto-Search: ";
constexpr char16_t kMayNotPlay[] = u"(May not play)";
constexpr char16_t kPodcastDuration[] = u"http://www.itunes.com/dtds/podcast-1.0.dtd/duration";

const std::u16string* FindAttribute(const std::vector<XmlAttribute>& attributes, std::u16string_view name) {
  for (const XmlAttribute& a : attributes)
    if (EqualsNoCase(a.name, name)) return &a.value;
  return nullptr;
}

// "h:m:s", "m:s" or "s" in milliseconds, each number read in 64 bits and the result held at the
// largest length; -2 when no number leads the text.
int32_t ParseDuration(std::u16string_view text) {
  int64_t parts[3] = {};
  int count = 0;
  size_t at = 0;
  while (count < 3) {
    size_t stop = 0;
    bool overflow = false;
    const int64_t v = plat::text::WcsToI64(text.substr(at), &stop, 10, &overflow);
    if (stop == 0) break;
    parts[count++] = std::clamp<int64_t>(v, 0, int64_t{1} << 40);
    at += stop;
    if (at >= text.size() || text[at] != u':') break;
    ++at;
  }
  if (count == 0) return -2;
  int64_t h = 0, m = 0, s = 0;
  if (count == 3) h = parts[0], m = parts[1], s = parts[2];
  if (count == 2) m = parts[0], s = parts[1];
  if (count == 1) s = parts[0];
  const int64_t ms = ((h * 60 + m) * 60 + s) * 1000;
  return static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
}

std::u16string Extension(std::u16string_view url) {
  const size_t query = url.find_first_of(u"?#");
  url = url.substr(0, query);
  const size_t dot = url.rfind(u'.');
  const size_t slash = url.rfind(u'/');
  if (dot == url.npos || (slash != url.npos && dot < slash)) return {};
  return std::u16string(url.substr(dot));
}

}  // namespace

int32_t AskHostWord(uint32_t message, std::u16string_view text) {
  PlaylistCore* core = GetPlaylistCore();
  if (!core) return 0;
  std::u16string in(text);
  uint32_t answer = 0;
  // The handlers' results say nothing of the answer: the out word, left 0 when unserved, does.
  core->SendHostMessage(message, in.data(), static_cast<uint32_t>((in.size() + 1) * sizeof(char16_t)), &answer,
                        sizeof answer);
  return static_cast<int32_t>(answer);
}

// --- RSS -------------------------------------------------------------------------------------------

void RssDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  const int32_t depth = depth_++;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"rss")) {
    state_ = 1;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"channel")) {
    state_ = 2;
  } else if (depth == 2 && state_ == 2 && XmlNameIs(name, u"title")) {
    BeginText(101);
  } else if (depth == 2 && state_ == 2 && XmlNameIs(name, u"item")) {
    state_ = 3;
    items_.emplace_back();
    linkText_.clear();
    enclosure_.clear();
    notPlayable_ = hadTitle_ = false;
  } else if (depth == 3 && state_ == 3) {
    if (XmlNameIs(name, u"title"))
      BeginText(102);
    else if (XmlNameIs(name, u"guid"))
      BeginText(104);
    else if (XmlNameIs(name, u"link"))
      BeginText(105);
    else if (XmlNameIs(name, u"description"))
      BeginText(106);
    else if (XmlNameIs(name, kPodcastDuration))
      BeginText(103);
    else if (XmlNameIs(name, u"enclosure")) {
      if (const std::u16string* url = FindAttribute(attributes, u"url"); url && !HasLineBreak(*url)) {
        items_.back().url = *url;
        items_.back().flag = 0;
        enclosure_ = *url;
      }
      if (const std::u16string* type = FindAttribute(attributes, u"type"))
        if (AskHostWord(HOSTMSG_IS_MIME_SUPPORTED, *type) == 0) notPlayable_ = true;
    }
  }
}

void RssDocument::OnEndElement(std::u16string_view) {
  const int32_t depth = --depth_;
  XmlDocumentItem* item = LastItem();
  if (state_ > 100) {
    const std::u16string text = TrimmedText();
    switch (state_) {
      case 101:
        title_ = text;
        state_ = 2;
        return;
      case 102:
        item->title = text;
        hadTitle_ = true;
        break;
      case 104: item->extra = text; break;
      case 105:
        if (linkText_.empty() && !HasLineBreak(text)) linkText_ = text;
        break;
      case 103:
        if (const int32_t ms = ParseDuration(text); ms != -2) item->lengthMs = ms;
        break;
      case 106:
        if (item->url.empty()) {
          HtmlLinkDocument html;
          html.ParseHtml(text, name_);
          for (int32_t i = 0; i < html.GetItemCount(); ++i) {
            const XmlDocumentItem* link = html.GetItem(i);
            const std::u16string ext = Extension(link->url);
            if (ext.empty() || EqualsNoCase(ext, u".html") || HasLineBreak(link->url)) continue;
            if (AskHostWord(HOSTMSG_HAS_DECODER_FOR_EXT, ext) == 0) continue;
            item->url = link->url;
            if (!hadTitle_) item->title = link->title;
            break;
          }
        }
        break;
    }
    state_ = 3;
    return;
  }
  if (depth == 0 && state_ == 1) {
    state_ = 0;
  } else if (depth == 1 && state_ == 2) {
    state_ = 1;
  } else if (depth == 2 && state_ == 3) {
    state_ = 2;
    // A <guid> is optional in RSS 2.0: without one the enclosure names the episode.
    if (item->extra.empty()) item->extra = enclosure_;
    if (notPlayable_) {
      item->title = std::u16string(kMayNotPlay) + u" " + item->title;
    } else if (item->url.empty() && !linkText_.empty()) {
      item->url = linkText_;
      item->lengthMs = -1;
      item->flag = 1;
    }
  }
}

// --- OPML ------------------------------------------------------------------------------------------

void OpmlDocument::OnBegin() {
  const size_t marker = name_.find(kBranchLine);
  if (marker == name_.npos) return;
  const size_t from = marker + std::char_traits<char16_t>::length(kBranchLine);
  const size_t end = name_.find(u"\r\n", from);
  branch_ = name_.substr(from, end == name_.npos ? name_.npos : end - from);
  name_.resize(marker);
  if (!branch_.empty()) {
    const size_t slash = branch_.rfind(u'\\');
    title_ = slash == branch_.npos ? branch_ : branch_.substr(slash + 1);
  }
}

bool OpmlDocument::BranchStartsWith(std::u16string_view text) const {
  const std::u16string_view branch(branch_);
  if (!StartsWithNoCase(branch, path_)) return false;
  std::u16string_view rest = branch.substr(path_.size());
  if (!path_.empty()) {
    if (rest.empty() || rest.front() != u'\\') return false;
    rest.remove_prefix(1);
  }
  return StartsWithNoCase(rest, text);
}

void OpmlDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  const int32_t depth = depth_++;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"opml")) {
    state_ = 1;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"head")) {
    state_ = 2;
  } else if (depth == 2 && state_ == 2 && XmlNameIs(name, u"title")) {
    BeginText(101);
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"body")) {
    state_ = 3;
  } else if (depth >= 2 && state_ == 3 && XmlNameIs(name, u"outline")) {
    std::u16string text, id, type, url, query, duration;
    for (const XmlAttribute& a : attributes) {
      if (EqualsNoCase(a.name, u"text"))
        text = a.value;
      else if (EqualsNoCase(a.name, u"id"))
        id = a.value;
      else if (EqualsNoCase(a.name, u"type"))
        type = a.value;
      else if (EqualsNoCase(a.name, u"url") || EqualsNoCase(a.name, u"xmlUrl"))
        url = a.value;
      else if (EqualsNoCase(a.name, u"query"))
        query = a.value;
      else if (EqualsNoCase(a.name, u"duration"))
        duration = a.value;
    }
    // The path is compared where it stands: a copy per outline would make deep nesting quadratic.
    const size_t parentLength = path_.size();
    if (!text.empty() || !id.empty()) {
      std::u16string component = text;
      if (!id.empty() && (text.empty() || !BranchStartsWith(text))) component = id;
      // The path travels in a request line: no separators or line breaks inside a component.
      std::erase_if(component, [](char16_t c) { return c == u'\\' || c == u'\r' || c == u'\n'; });
      if (!path_.empty()) path_ += u'\\';
      path_ += component;
    }
    // An outline whose address would carry a line break yields nothing.
    if (EqualsNoCase(std::u16string_view(path_).substr(0, parentLength), branch_) && !HasLineBreak(url) &&
        !HasLineBreak(query)) {
      XmlDocumentItem item;
      item.title = text;
      item.lengthMs = -1;
      item.flag = 1;
      if (EqualsNoCase(type, u"link") || EqualsNoCase(type, u"rss")) {
        item.url = url;
        const size_t close = url.find(u']');
        if (url.starts_with(u'[') && close != url.npos)
          item.url = url.substr(close + 1) + kBranchLine + url.substr(1, close - 1) + u"\r\n";
      } else if (EqualsNoCase(type, u"search")) {
        item.url = url + kSearchLine + query + u"\r\n";
      } else if (EqualsNoCase(type, u"file") || EqualsNoCase(type, u"audio")) {
        item.url = url;
        item.flag = 0;
        // Directory services give durations in seconds.
        size_t stop = 0;
        bool overflow = false;
        const int64_t seconds = plat::text::WcsToI64(duration, &stop, 10, &overflow);
        item.lengthMs = stop == 0 ? -2 : LengthMsFromSeconds(seconds);
      } else if (EqualsNoCase(type, u"include")) {
        item.url = url;
      } else {
        item.url = name_ + kBranchLine + path_ + u"\r\n";
      }
      items_.push_back(std::move(item));
    } else if (EqualsNoCase(path_, branch_) && !text.empty() && !branch_.empty()) {
      title_ = text;
    }
  }
}

void OpmlDocument::OnEndElement(std::u16string_view) {
  const int32_t depth = --depth_;
  if (state_ == 101) {
    if (title_.empty()) title_ = TrimmedText();
    state_ = 2;
  } else if (depth == 0 && state_ == 1) {
    state_ = 0;
  } else if (depth == 1 && (state_ == 2 || state_ == 3)) {
    state_ = 1;
  } else if (depth >= 2 && state_ == 3) {
    const bool wasBranch = EqualsNoCase(path_, branch_);
    const size_t slash = path_.rfind(u'\\');
    path_.resize(slash == path_.npos ? 0 : slash);
    if (wasBranch) state_ = 4;
  }
}

// --- Radio directory -------------------------------------------------------------------------------

void GenreListDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  const int32_t depth = depth_++;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"genrelist")) {
    state_ = 1;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"genre")) {
    for (const XmlAttribute& a : attributes) {
      if (!EqualsNoCase(a.name, u"name")) continue;
      items_.push_back({name_ + u"?genre=" + EscapeQueryValue(a.value), a.value, {}, -1, 1});
    }
  }
}

void GenreListDocument::OnEndElement(std::u16string_view) {
  if (--depth_ == 0 && state_ == 1) state_ = 0;
}

void StationListDocument::OnBegin() {
  title_ = kRadioDirectoryName;
  const size_t genre = name_.find(u"?genre=");
  if (genre != name_.npos) title_ = name_.substr(genre + 7);
}

void StationListDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  const int32_t depth = depth_++;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"stationlist")) {
    state_ = 1;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"tunein")) {
    const std::u16string* base = FindAttribute(attributes, u"base");
    if (!base || HasLineBreak(*base)) return;
    tuneInBase_ = *base;
    const size_t slash = StartsWithNoCase(name_, u"http://") ? name_.find(u'/', 7) : name_.npos;
    if (tuneInBase_.starts_with(u'/') && slash != name_.npos) name_ = name_.substr(0, slash) + tuneInBase_;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"station")) {
    XmlDocumentItem item{{}, {}, {}, -1, 0};
    std::u16string mime;
    for (const XmlAttribute& a : attributes) {
      if (EqualsNoCase(a.name, u"name"))
        item.title = a.value;
      else if (EqualsNoCase(a.name, u"id"))
        item.url = name_ + u"?id=" + EscapeQueryValue(a.value);
      else if (EqualsNoCase(a.name, u"mt"))
        mime = a.value;
    }
    if (mime.empty() || AskHostWord(HOSTMSG_IS_MIME_SUPPORTED, mime) != 0) items_.push_back(std::move(item));
  }
}

void StationListDocument::OnEndElement(std::u16string_view) {
  if (--depth_ == 0 && state_ == 1) state_ = 0;
}

// --- ASX -------------------------------------------------------------------------------------------

std::u16string ResolveUrlReference(std::u16string_view base, std::u16string_view reference) {
  const size_t scheme = base.find(u"://");
  if (scheme == base.npos) return std::u16string(reference);
  const size_t hostEnd = std::min(base.find_first_of(u"/?#", scheme + 3), base.size());
  const std::u16string_view origin = base.substr(0, hostEnd);
  std::u16string_view basePath = base.substr(hostEnd);
  basePath = basePath.substr(0, std::min(basePath.find_first_of(u"?#"), basePath.size()));
  std::u16string path;
  if (reference.starts_with(u'/')) {
    path.assign(reference);
  } else {
    const size_t slash = basePath.rfind(u'/');
    path = std::u16string(slash == basePath.npos ? u"/" : basePath.substr(0, slash + 1)) + std::u16string(reference);
  }
  // "." and ".." segments go, never above the root.
  std::vector<std::u16string> parts;
  size_t at = 1;
  while (at <= path.size()) {
    size_t next = std::min(path.find(u'/', at), path.size());
    const std::u16string part = path.substr(at, next - at);
    const bool last = next >= path.size();
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      if (last) parts.emplace_back();
    } else if (part == u".") {
      if (last) parts.emplace_back();
    } else {
      parts.push_back(part);
    }
    at = next + 1;
  }
  std::u16string out(origin);
  for (const std::u16string& part : parts) out += u"/" + part;
  if (parts.empty()) out += u"/";
  return out;
}

void AsxDocument::OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) {
  const int32_t depth = depth_++;
  if (depth == 0 && state_ == 0 && XmlNameIs(name, u"asx")) {
    state_ = 1;
  } else if (depth == 1 && state_ == 1 && XmlNameIs(name, u"entry")) {
    state_ = 2;
    items_.emplace_back();
    refs_.clear();
    author_.clear();
  } else if (depth == 2 && state_ == 2) {
    if (XmlNameIs(name, u"title"))
      BeginText(101);
    else if (XmlNameIs(name, u"author"))
      BeginText(102);
    else if (XmlNameIs(name, u"ref"))
      for (const XmlAttribute& a : attributes)
        if (EqualsNoCase(a.name, u"href") && !HasLineBreak(a.value)) refs_.push_back(a.value);
  }
}

void AsxDocument::OnEndElement(std::u16string_view) {
  const int32_t depth = --depth_;
  if (state_ == 101 || state_ == 102) {
    (state_ == 101 ? items_.back().title : author_) = TrimmedText();
    state_ = 2;
  } else if (depth == 0 && state_ == 1) {
    state_ = 0;
  } else if (depth == 1 && state_ == 2) {
    state_ = 1;
    ResolveEntry();
  }
}

void AsxDocument::ResolveEntry() {
  const size_t index = items_.size() - 1;
  if (!author_.empty())
    items_[index].title = items_[index].title.empty() ? author_ : author_ + u" - " + items_[index].title;
  const bool remote = !remoteBase_.empty();
  for (const std::u16string& ref : refs_) {
    XmlDocumentItem& item = items_[index];
    const std::u16string local = NormalizeSeparators(ref);
    if (ref.find(u"://") != ref.npos) {
      if (item.url.empty()) {
        item.url = ref;
      } else {
        XmlDocumentItem copy = item;
        copy.url = ref;
        items_.push_back(std::move(copy));
      }
    } else if (remote) {
      // A fetched document's references are on its server; it never names a file of this device.
      if (ref.starts_with(u'\\') || ref.empty()) continue;
      if (item.url.empty()) item.url = ResolveUrlReference(remoteBase_, local);
    } else if (local.starts_with(u'/')) {
      if (item.url.empty() || (!local.starts_with(u"//") && plat::files::PathExists(local))) item.url = local;
    } else {
      std::u16string folder = NormalizeSeparators(name_);
      RemoveFileSpec(folder);
      std::u16string joined;
      if (!CombinePath(joined, folder.empty() ? std::u16string_view(u"/") : std::u16string_view(folder), local))
        continue;
      if (item.url.empty() || plat::files::PathExists(local)) item.url = joined;
    }
  }
  refs_.clear();
  if (items_[index].url.empty()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace orv
