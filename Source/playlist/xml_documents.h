#pragma once
// The document readers: RSS podcast feeds, OPML directories, the radio directory's genre and station
// lists, ASX playlists, and the link list of an HTML page.
#include <cstdint>
#include <string>
#include <vector>

#include "playlist/xml_document.h"

namespace orv {

// The radio directory's own name, the title of its genre and station lists.
inline constexpr char16_t kRadioDirectoryName[] = u"radio.orvanto";
// The host's answer (a word) to a text-carrying question; 0 without a core.
int32_t AskHostWord(uint32_t message, std::u16string_view text);

class FeedDocument : public XmlDocument {
 public:
  bool WantsText() override { return state_ > 100; }

 protected:
  void BeginText(int32_t state) {
    state_ = state;
    text_.clear();
  }
  int32_t depth_ = 0;
  int32_t state_ = 0;
};

class RssDocument : public FeedDocument {
 public:
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;

 private:
  std::u16string linkText_;
  std::u16string enclosure_;  // the item's enclosure URL: its GUID when the feed gives none
  bool notPlayable_ = false;
  bool hadTitle_ = false;
};

class OpmlDocument : public FeedDocument {
 public:
  void OnBegin() override;
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;

 private:
  // Whether the requested branch begins with the current path followed by the component text.
  bool BranchStartsWith(std::u16string_view text) const;
  std::u16string branch_;
  std::u16string path_;
};

class GenreListDocument : public FeedDocument {
 public:
  void OnBegin() override { title_ = kRadioDirectoryName; }
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;
  bool WantsText() override { return false; }
};

class StationListDocument : public FeedDocument {
 public:
  void OnBegin() override;
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;
  bool WantsText() override { return false; }

 private:
  std::u16string tuneInBase_;
};

class AsxDocument : public FeedDocument {
 public:
  // The URL a remote document was fetched from: relative references resolve against it, and local
  // paths it names are not opened (the user did not choose them).
  void SetRemoteBase(std::u16string_view url) { remoteBase_.assign(url); }
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;
  int32_t OnEnd(int32_t ok) override { return ok && !items_.empty() ? 1 : 0; }

 private:
  void ResolveEntry();
  std::vector<std::u16string> refs_;
  std::u16string author_;
  std::u16string remoteBase_;
};

// A URL joined with a reference relative to it ("a.mp3", "/x/a.mp3", "../a.mp3").
std::u16string ResolveUrlReference(std::u16string_view base, std::u16string_view reference);

class HtmlLinkDocument : public XmlDocument {
 public:
  void OnStartElement(std::u16string_view, const std::vector<XmlAttribute>&) override {}
  void OnEndElement(std::u16string_view) override {}
  bool WantsText() override { return false; }
  // Lists every "http://" link of the page with its link text.
  virtual void ParseHtml(std::u16string_view text, std::u16string_view name);
};

}  // namespace orv

#include "metadata/media_collection.h"
#include "metadata/media_item.h"

namespace orv {

// A smart playlist (".ospl"): library queries whose merged results, shuffled, limited and sorted as
// its pragmas say, become the items. The library is reached through the host messages.
class SmartPlaylistDocument : public XmlDocument {
 public:
  void OnBegin() override;
  int32_t OnEnd(int32_t ok) override;
  void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) override;
  void OnEndElement(std::u16string_view name) override;
  bool WantsText() override { return state_ > 100; }

 private:
  void ReadPragma(const std::vector<XmlAttribute>& attributes);
  void StoreMatch();
  TagId SortKeyFromText(std::u16string_view value);

  std::u16string matchValue_;
  TagId matchTag_ = 0;
  int32_t matchInstance_ = 0;
  int32_t matchOperator_ = 0;
  int32_t matchEncoding_ = 0;
  bool matchRefused_ = false;
  bool randomize_ = false;
  int32_t countLimit_ = 0;
  int32_t durationLimit_ = 0;
  ComPtr<MediaItem> query_;
  int32_t duplicates_ = 0;
  ComPtr<MediaCollection> collection_;
  std::vector<TagId> sortKeys_;
  std::vector<int32_t> sortDirections_;
  int32_t depth_ = 0;
  int32_t state_ = 0;
};

// Bytes of a hexadecimal text whose blanks and '-' are ignored; false for an odd count of digits or
// a character that is not a digit.
bool ParseHexBytes(std::u16string_view text, std::vector<uint8_t>* out);
// Whether a smart playlist may put this condition on a library query.
bool IsAllowedMatch(TagId tag, int32_t instance, int32_t op);

}  // namespace orv
