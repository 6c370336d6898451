#include "platform/gdi/text/glyph_cache.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

namespace plat::gdi::text {
namespace {

uint64_t Pack(const GlyphKey& key) {
  // 4 bits of face, 11 of em (at most 1024), 12 of rotation + 1 (at most 3600), 1 of antialiasing, 21 of
  // code point.
  return static_cast<uint64_t>(key.face) << 45 | static_cast<uint64_t>(key.em) << 34 |
         static_cast<uint64_t>(key.rotation + 1) << 22 | static_cast<uint64_t>(key.antialiased) << 21 |
         (key.codePoint & 0x1FFFFF);
}

// What an entry costs beyond its mask: the glyph record, the list node and the map node.
constexpr size_t kEntryOverhead = sizeof(Glyph) + 64;

class GlyphCache {
 public:
  struct Entry {
    uint64_t key;
    GlyphPtr glyph;
    size_t bytes;
  };

  // Fills what is cached; answers the indexes still missing.
  std::vector<size_t> Find(const std::vector<GlyphKey>& keys, std::vector<GlyphPtr>& glyphs) {
    std::vector<size_t> missing;
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < keys.size(); ++i) {
      auto it = index_.find(Pack(keys[i]));
      if (it == index_.end()) {
        missing.push_back(i);
        continue;
      }
      lru_.splice(lru_.begin(), lru_, it->second);
      glyphs[i] = it->second->glyph;
    }
    return missing;
  }

  void Add(const std::unordered_map<uint64_t, GlyphPtr>& glyphs) {
    std::lock_guard lock(lock_);
    for (const auto& [key, glyph] : glyphs) {
      if (index_.count(key) != 0) continue;  // another thread was quicker
      const size_t bytes = glyph->coverage.size() + kEntryOverhead;
      lru_.push_front({key, glyph, bytes});
      index_[key] = lru_.begin();
      bytes_ += bytes;
    }
    Trim();
  }

  void SetLimit(size_t bytes) {
    std::lock_guard lock(lock_);
    limit_ = bytes == 0 ? kDefaultGlyphCacheBytes : bytes;
    Trim();
  }

  void Clear() {
    std::lock_guard lock(lock_);
    lru_.clear();
    index_.clear();
    bytes_ = 0;
  }

  GlyphCacheStats Stats() {
    std::lock_guard lock(lock_);
    return {rasterised.load(), index_.size(), bytes_, limit_};
  }

  std::atomic<uint64_t> rasterised{0};

 private:
  void Trim() {
    while (bytes_ > limit_ && !lru_.empty()) {
      bytes_ -= lru_.back().bytes;
      index_.erase(lru_.back().key);
      lru_.pop_back();
    }
  }

  std::mutex lock_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
  size_t limit_ = kDefaultGlyphCacheBytes;
};

GlyphCache& Cache() {
  static GlyphCache cache;
  return cache;
}

}  // namespace

void LookupGlyphs(const std::vector<GlyphKey>& keys, std::vector<GlyphPtr>& glyphs) {
  GlyphCache& cache = Cache();
  glyphs.assign(keys.size(), nullptr);
  const std::vector<size_t> missing = cache.Find(keys, glyphs);
  if (missing.empty()) return;
  // Rendered outside the cache's lock, so that cached glyphs stay quick to get while FreeType works.
  std::unordered_map<uint64_t, GlyphPtr> rendered;
  for (size_t i : missing) {
    const GlyphKey& key = keys[i];
    GlyphPtr& glyph = rendered[Pack(key)];
    if (glyph == nullptr) {
      glyph = std::make_shared<const Glyph>(
          GetFace(key.face).Render({key.em, key.rotation, key.antialiased, key.codePoint}));
      ++cache.rasterised;
    }
    glyphs[i] = glyph;
  }
  cache.Add(rendered);
}

GlyphCacheStats GetGlyphCacheStats() { return Cache().Stats(); }
void SetGlyphCacheLimit(size_t bytes) { Cache().SetLimit(bytes); }
void ClearGlyphCache() { Cache().Clear(); }

}  // namespace plat::gdi::text
