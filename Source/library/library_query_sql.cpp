// The match funnel of library queries: one statement per match, each copying the media ids that pass
// from one temporary mid table into another. Values are always bound; statement text is built only
// from our own table names, the tag tables of kinds 1-6 and the conditions of known operators.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "library/library_database.h"
#include "library/library_query.h"
#include "metadata/blob_store.h"
#include "platform/text/format.h"

namespace orv {
namespace {

using Text = std::u16string;

// Turns a query's entries into SQL that narrows a set of media ids. BuildFunnelSql walks the
// entries and has BuildMatchSql copy the passing ids from one temporary table to the next,
// swapping two tables as it goes. A query with groups goes through GroupFunnel first, which unites
// the grouped matches and calls BuildFunnelSql again one depth further down. Each depth has its
// own tables, which must be empty on entry and are cleared at the end. Lookups by tag and instance
// need the entries sorted by EntryLess. The callback registry stands apart, under its own mutex.
int32_t Bound(TagId tag) { return static_cast<int32_t>(tag); }

// BuildMatchSql tests this before it uses a kind as an index into the two code tables below.
bool IsTableKind(uint32_t kind) { return kind >= kKindString && kind <= kKindGuid; }

// Rows changed; a statement that fails counts as one that changed none.
int RunCounted(SqliteDatabase& db, const Text& sql, std::initializer_list<int32_t> values = {}) {
  SqliteStatement statement = db.Prepare(sql);
  int index = 1;
  for (int32_t value : values) statement.BindInt(index++, value);
  const int changed = statement.Execute();
  // A negative count becomes 0, so that MatchMissing can add up several statements without a
  // failed one lowering the sum.
  return changed > 0 ? changed : 0;
}

// The condition each operator appends after " where tags.tag=? AND ".
const char16_t* ConditionOf(uint32_t code) {
  // The aliases data and tags must be defined by the statement around the condition: str_data, and
  // the table of the tag's kind. Each condition has one placeholder, for the operand.
  switch (code) {
    case 1: return u"WLIKE(data.value, ?)";
    case 2: return u"WLIKE(data.value, ?) = 0";
    case 3: return u"WCONTAINS(data.value, ?)";
    case 4: return u"WCONTAINS(data.value, ?) = 0";
    case 5: return u"data.value = ?";
    case 6: return u"data.value != ?";
    case 7: return u"WCONTAINSCASE(data.value, ?)";
    case 8: return u"WCONTAINSCASE(data.value, ?) = 0";
    case 9: return u"WPHRASEQUERY(data.value, ?)";
    case 21: return u"tags.value = ?";
    case 22: return u"tags.value >= ?";
    case 23: return u"tags.value <= ?";
    case 24: return u"tags.value != ?";
    case 41: return u"tags.svalue = ?";
    case 42: return u"tags.svalue != ?";
    case 43: return u"tags.svalue >= ?";
    case 44: return u"tags.svalue <= ?";
    case 45: return u"WSTARTSWITH(tags.svalue, ?)";
    case 46: return u"WSTARTSWITH(tags.svalue, ?) = 0";
    // 47 and 48 read like 43 and 44 but get another operand: DateOperand cuts a midnight time for
    // them and extends 48 to the end of the day.
    case 47: return u"tags.svalue >= ?";
    case 48: return u"tags.svalue <= ?";
    case 51: return u"tags.blobid = ?";
    case 52: return u"tags.blobid != ?";
    case 61: return u"tags.value = ?";
    case 62: return u"tags.value != ?";
    default: return nullptr;
  }
}

// Indexed by kind, with a filler at 0: string 1, int and real 21, date 41, blob 51, guid 61.
constexpr uint32_t kEqualityCode[] = {0, 1, 21, 21, 41, 51, 61};
constexpr uint32_t kInequalityCode[] = {0, 2, 24, 24, 42, 52, 62};

// The code picks the column to compare and the kind decides what BindOperand binds, so the two
// must agree. Code 21 on a string tag, for example, is refused.
bool CodeFitsKind(uint32_t code, uint32_t kind) {
  switch (kind) {
    case kKindString: return code >= 1 && code <= 9;
    case kKindInt:
    case kKindReal: return code >= 21 && code <= 24;
    case kKindDate: return code >= 41 && code <= 48;
    case kKindBlob: return code >= 51 && code <= 52;
    case kKindGuid: return code >= 61 && code <= 62;
    default: return true;
  }
}

// The date's text as the date table's svalue holds it; the day forms cut their midnight time.
Text DateOperand(const TagValue& value, uint32_t code) {
  Text text;
  // A date that cannot be written as text is compared as an empty string.
  if (Failed(value.ToText(&text))) text.clear();
  // With code 48 the text "2004-05-06 00:00:00" becomes "2004-05-06" and then "2004-05-06~", and a
  // stored "2004-05-06 18:30:00" sorts below that. Code 44 keeps the midnight time, so the same
  // row would not pass it. A date with another time of day is neither cut nor extended.
  if (code >= 45 && code <= 48) {
    const size_t midnight = text.find(u" 00:00:00");
    if (midnight != Text::npos) text.resize(midnight);
  }
  // "On or before the day" takes the whole day: every stored text of that day sorts below the day
  // followed by '~', which is above every character of a date's text.
  if (code == 48 && text.find(u' ') == Text::npos) text += u'~';
  return text;
}

HRESULT MatchMissing(SqliteDatabase& db, const Text& src, const Text& dst, const TagValue& match,
                     const QueryEntries& query, uint32_t flags) {
  const TagValue* entry = FindQueryEntry(query, TAG_QUERY_MISSING, match.instance);
  if (!entry || TagKindOf(entry->tag) != kKindInt) return E_FAIL;
  // The entry's value is the id of the tag that must be missing.
  const TagId missing = static_cast<TagId>(entry->intValue);
  const Text table(LibraryTableForTag(missing));
  // A tag of no stored kind: there is no table to ask.
  if (table.empty()) return E_ABORT;
  int changed = RunCounted(db,
                           u"insert or replace into " + dst + u" select mid from " + src + u" except select mid from " +
                               table + u" tags where tags.tag=? group by mid;",
                           {Bound(missing)});
  // A string tag also counts as missing when its stored text is empty.
  if (TagKindOf(missing) == kKindString) {
    changed += RunCounted(db,
                          u"insert or replace into " + dst + u" select src.mid from " + src +
                              u" src inner join str_tags on src.mid=str_tags.mid inner join str_data on "
                              u"str_tags.strid=str_data.strid where str_tags.tag=? AND str_data.slen=0;",
                          {Bound(missing)});
    // With both flags a derived text counts as missing as well. An int_tags row of
    // TAG_DERIVED_TAGS holds the id of a tag whose value on that item is derived.
    if ((flags & (kQueryExcludeDerived | kQueryMarkDerived)) == (kQueryExcludeDerived | kQueryMarkDerived)) {
      changed += RunCounted(db,
                            u"insert or replace into " + dst + u" select src.mid from " + src +
                                u" src inner join str_tags on src.mid=str_tags.mid inner join int_tags on "
                                u"str_tags.tag=int_tags.value and src.mid=int_tags.mid where str_tags.tag=? and "
                                u"int_tags.tag=?;",
                            {Bound(missing), Bound(TAG_DERIVED_TAGS)});
    }
  }
  return changed > 0 ? S_OK : E_ABORT;
}

// Binds the match's value as the operand of a condition of `kind`.
void BindOperand(LibraryDatabase& library, SqliteStatement& statement, int index, const TagValue& value, uint32_t kind,
                 uint32_t code) {
  switch (kind) {
    case kKindString: statement.BindText(index, Text(value.text)); break;
    case kKindInt: statement.BindInt(index, value.intValue); break;
    // The value passes through float, so the operand has float precision: 0.1 is bound as about
    // 0.1000000015.
    case kKindReal: statement.BindDouble(index, static_cast<double>(static_cast<float>(value.realValue))); break;
    case kKindDate: statement.BindText(index, DateOperand(value, code)); break;
    case kKindBlob: {
      // Blobs are compared by id. An empty, unreadable or unstored blob keeps -1, which equals no
      // id that is accepted here.
      int32_t blobId = -1;
      if (value.blob && value.blob->Size() > 0) {
        std::vector<uint8_t> bytes(value.blob->Size());
        if (value.blob->Read(bytes.data(), value.blob->Size())) {
          const int32_t found =
              library.FindOrStoreBlob(bytes.data(), value.blob->Size(), BlobCrc(bytes.data(), value.blob->Size()));
          if (found > 0) blobId = found;
        }
      }
      statement.BindInt(index, blobId);
      break;
    }
    case kKindGuid: statement.BindBlob(index, &value.guid, sizeof(Guid)); break;
    default: break;
  }
}

// Orders entries as an in-memory item keeps them.
bool EntryLess(const TagValue& a, const TagValue& b) {
  // Instance comes first, as a signed number. Operators carry a tag id as their instance, so an id
  // with its top bit set turns negative and sorts ahead of instance 0.
  if (a.instance != b.instance) return a.instance < b.instance;
  return a.tag < b.tag;
}

// Replaces the entry with the same tag and instance or inserts in order, so the vector can still
// be searched by bisection.
void PutEntry(QueryEntries& entries, const TagValue& value) {
  auto at = std::lower_bound(entries.begin(), entries.end(), value, EntryLess);
  if (at != entries.end() && at->tag == value.tag && at->instance == value.instance)
    *at = value;
  else
    entries.insert(at, value);
}

// Appends one digit, as in funnela0, so it holds for depths 0 to 9; BuildFunnelSql lets 0 to 3
// through.
Text Numbered(const char16_t* name, int32_t depth) { return name + Text(1, static_cast<char16_t>(u'0' + depth)); }

// With title and artist in a group and genre outside it, the ids matching title or artist are
// united first and then narrowed by genre. All groups write into one table, so several groups are
// united with each other too.
HRESULT GroupFunnel(LibraryDatabase& library, SqliteDatabase& db, const Text& src, const Text& dst, int32_t depth,
                    const QueryEntries& query, uint32_t flags, const std::atomic<int32_t>* cancel) {
  auto cancelled = [&] { return cancel && cancel->load() != 0; };
  // Entries numbered 30000 and up, apart from the groups themselves, go along with each grouped
  // match.
  QueryEntries base;
  for (const TagValue& entry : query)
    if (TagNumber(entry.tag) >= 30000 && !IsGroupEntry(entry)) base.push_back(entry);
  // Loses each grouped match once it has run; what remains narrows the united ids.
  QueryEntries work = query;
  const Text group = Numbered(u"groupdst", depth);
  HRESULT result = S_OK;
  for (int32_t g = 0; !cancelled() && result >= 0; ++g) {
    const TagValue* entry = FindQueryEntry(work, TAG_QUERY_GROUP, g);
    if (!entry) break;
    std::vector<TagId> tags;
    // The blob is a packed list of 4-byte tag ids. Spare bytes at the end are ignored, so 10 bytes
    // give 2 tags, and a missing or shorter blob gives an empty list.
    if (entry->blob && entry->blob->Size() >= 4) {
      std::vector<uint8_t> bytes(entry->blob->Size());
      if (!entry->blob->Read(bytes.data(), entry->blob->Size())) {
        result = E_FAIL;
        break;
      }
      tags.resize(bytes.size() / 4);
      std::memcpy(tags.data(), bytes.data(), tags.size() * 4);
    }
    for (TagId t : tags) {
      if (cancelled()) break;
      // Only the tag number is compared, so the list may name a tag under another kind. A tag
      // without a match in the query, or one already used, is skipped.
      auto found =
          std::find_if(work.begin(), work.end(), [&](const TagValue& v) { return TagNumber(v.tag) == TagNumber(t); });
      if (found == work.end()) continue;
      QueryEntries sub = base;
      PutEntry(sub, *found);
      if (const TagValue* op = FindQueryEntry(work, TAG_QUERY_OPERATOR, Bound(t))) PutEntry(sub, *op);
      // Each call reads the same source and adds to the same table, which makes the union. The
      // partial query holds no group, so the call does not come back here.
      if (BuildFunnelSql(library, src, group, depth + 1, sub, flags, cancel) < 0) {
        result = E_FAIL;
        break;
      }
      // Left in, the match would be asked again below and would narrow the union it belongs to.
      work.erase(found);
    }
  }
  if (result >= 0) {
    // With a group entry still present, the call below would enter GroupFunnel again.
    std::erase_if(work, IsGroupEntry);
    result = cancelled() ? S_OK : BuildFunnelSql(library, group, dst, depth + 1, work, flags, cancel);
  }
  // Cleared after a failure or cancel as well, because the next use adds rows without clearing
  // first.
  RunCounted(db, u"delete from " + group + u";");
  return result;
}

// Registration sets one of the two. The other stays null, which is how a handle of the wrong kind
// is turned away.
struct CallbackEntry {
  QueryFilterProc filter = nullptr;
  QueryCancelProc cancel = nullptr;
};

// A static inside a function is built on first use, so callbacks can be registered while other
// globals are still being set up.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::map<int32_t, CallbackEntry>& Registry() {
  static std::map<int32_t, CallbackEntry> entries;
  return entries;
}
// Starts at 1 because 0 means no callback. Read and changed under RegistryLock.
int32_t nextHandle = 1;

int32_t Register(const CallbackEntry& entry) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  if (nextHandle <= 0) return 0;
  const int32_t handle = nextHandle++;
  Registry()[handle] = entry;
  return handle;
}

// Returns a copy, so the lock is not held while a callback runs.
CallbackEntry Lookup(int32_t handle) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto it = Registry().find(handle);
  return it == Registry().end() ? CallbackEntry{} : it->second;
}

}  // namespace

int32_t RegisterQueryFilter(QueryFilterProc filter) { return filter ? Register({filter, nullptr}) : 0; }
int32_t RegisterQueryCancel(QueryCancelProc cancel) { return cancel ? Register({nullptr, cancel}) : 0; }
void UnregisterQueryCallback(int32_t handle) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  // Affects later lookups only. A query past ReadRequest holds its own function pointer, so the
  // function must stay callable until that query ends.
  Registry().erase(handle);
}
QueryFilterProc FindQueryFilter(int32_t handle) { return Lookup(handle).filter; }
QueryCancelProc FindQueryCancel(int32_t handle) { return Lookup(handle).cancel; }

MidSource LeadWith(SqliteDatabase& db, std::u16string_view table) {
  const Text name(table);
  // A select is the candidates: most of the library.
  if (name.empty() || name.front() == u'(') return {name, u" inner join "};
  const int32_t rows = db.QueryInt(u"select count(*) from " + name + u";");
  const int32_t library = db.QueryInt(u"select count(*) from media;");
  // The line is drawn at one sixteenth: in a library of 1600, 99 rows give 1584 and lead, while
  // 100 rows give 1600 and do not. The product is taken in 64 bits so that it cannot overflow.
  // SQLite keeps the left side of a cross join as the outer loop, which fixes the order.
  if (rows < 0 || int64_t{rows} * 16 >= library) return {name, u" inner join "};
  // Given a work table, whose size it cannot know, the engine would first sift the whole tag table
  // through a filter; the limit (the table's own row count) tells it how few rows there are.
  return {u"(select mid from " + name + u" limit " + plat::text::Format(u"%d", rows) + u")", u" cross join "};
}

bool IsGroupEntry(const TagValue& entry) { return TagNumber(entry.tag) == TagNumber(TAG_QUERY_GROUP); }

bool IsFunnelEntry(const TagValue& entry) {
  const TagId tag = entry.tag;
  if (tag == 0) return false;
  // QueryPipeline::Run may skip the funnel when this is false for each entry, so a new kind of
  // match must be added here, or a query holding nothing else would pass its whole source.
  return TagNumber(tag) < 30000 || IsGroupEntry(entry) || tag == TAG_QUERY_MISSING || tag == TAG_DATE_ADDED ||
         tag == TAG_DATE_STORED;
}

// The search relies on the EntryLess order. The pointer leads into the vector and is good until
// the next insert or erase.
const TagValue* FindQueryEntry(const QueryEntries& query, TagId tag, int32_t instance) {
  TagValue key;
  key.tag = tag;
  key.instance = instance;
  auto at = std::lower_bound(query.begin(), query.end(), key, EntryLess);
  return at != query.end() && at->tag == tag && at->instance == instance ? &*at : nullptr;
}

std::u16string SqlLiteralText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == 0) continue;
    // A proper pair is copied whole and the index moves past its second half; a half on its own
    // falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += c;
      out += text[++i];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += u'\uFFFD';
    } else {
      out += c;
      // O'Brien becomes O''Brien, which the engine reads back as one quote.
      if (c == u'\'') out += u'\'';
    }
  }
  return out;
}

// Adds ids to the destination without clearing it; that is left to the caller.
HRESULT BuildMatchSql(LibraryDatabase& library, std::u16string_view source, std::u16string_view destination, int32_t,
                      const TagValue& match, const QueryEntries& query, uint32_t flags) {
  SqliteDatabase* db = library.Database();
  if (!db) return E_FAIL;
  const Text src(source), dst(destination);
  const TagId tag = match.tag;
  if (!IsFunnelEntry(match) || IsGroupEntry(match)) return S_FALSE;
  if (tag == TAG_QUERY_MISSING) return MatchMissing(*db, src, dst, match, query, flags);

  uint32_t code = 0;
  if (const TagValue* op = FindQueryEntry(query, TAG_QUERY_OPERATOR, Bound(tag)))
    code = static_cast<uint32_t>(op->intValue);
  // Negation subtracts the passing ids from the source, so items without the tag pass too. An
  // inequality code needs a row with another value: an item without the tag fails code 24 but
  // passes a negated 21.
  const bool negate = (code & kQueryNegated) != 0;
  code &= ~kQueryNegated;
  const uint32_t kind = TagKindOf(tag);
  const bool extended = IsExtendedTag(tag);
  // No tag table holds values of other kinds: such a match passes nothing and builds no statement.
  if (!IsTableKind(kind)) return E_ABORT;
  if (code == 0) code = extended ? 91 : kEqualityCode[kind];
  // Codes 91 to 95 belong to extended tags: 91 asks for equality at the match's instance, 92 for
  // presence there and 94 for absence there, while 93 and 95 ask for equality and inequality
  // whatever the instance.
  const bool instanceOperator = extended && code >= 91 && code <= 95;
  if (code != kQueryOperatorHas && !instanceOperator && !CodeFitsKind(code, kind)) return E_FAIL;

  const Text table(LibraryTableForTag(tag));
  // Asks for a row of the tag, whatever its value. An empty outcome is still S_OK, so the funnel
  // goes on with an empty set.
  if (code == kQueryOperatorHas) {
    Text sql = u"insert or replace into " + dst;
    if (negate) sql += u" select mid from " + src + u" except ";
    sql +=
        u" select tags.mid from " + table + u" tags inner join " + src + u" src on tags.mid=src.mid where tags.tag=?;";
    RunCounted(*db, sql, {Bound(tag)});
    return S_OK;
  }
  if (code == 92 || code == 94) {
    const Text having = u" select tags.mid from " + table + u" tags inner join " + src +
                        u" src on tags.mid=src.mid where tags.tag=? and tags.instance=?;";
    const Text sql = code == 92
                         ? u"insert or replace into " + dst + having
                         : u"insert or replace into " + dst + u" select mid from " + src + u" src except" + having;
    RunCounted(*db, sql, {Bound(tag), match.instance});
    return S_OK;
  }
  // Settled before the code is rewritten, because afterwards 91 and 93 look alike. Ordinary
  // operators on an extended tag are tied to the instance too.
  const bool instanceTest = extended && (code == 91 || !instanceOperator);
  if (code == 91 || code == 93) code = kEqualityCode[kind];
  if (code == 95) code = kInequalityCode[kind];
  const char16_t* condition = ConditionOf(code);
  if (!condition) return E_FAIL;

  Text sql = u"insert or replace into " + dst;
  // Except needs the same number of columns on both sides, so a mid table must have a single
  // column.
  if (negate) sql += u" select * from " + src + u" except ";
  const MidSource lead = LeadWith(*db, src);
  sql += u" select tags.mid from " + lead.from + u" src" + lead.join + table + u" tags on tags.mid=src.mid ";
  if (kind == kKindString) {
    // The condition is asked once for each text the tag uses, not once for each item: a genre is
    // one text shared by thousands. The operand is still parameter 2, the instance 3.
    sql +=
        u" where tags.tag=?1 AND tags.strid in (select data.strid from (select distinct strid from str_tags where "
        u"tag=?1) used inner join str_data data on data.strid=used.strid where ";
    // In SQLite a bare ? takes the number after the highest used so far. ?1 stands twice above, so
    // the condition's is 2 and the instance's is 3.
    sql += condition;
    sql += u")";
  } else {
    sql += u" where tags.tag=? AND ";
    sql += condition;
  }
  if (instanceTest) sql += u" AND tags.instance = ?";
  sql += u";";
  SqliteStatement statement = db->Prepare(sql);
  statement.BindInt(1, Bound(tag));
  BindOperand(library, statement, 2, match, kind, code);
  if (instanceTest) statement.BindInt(3, match.instance);
  return statement.Execute() > 0 ? S_OK : E_ABORT;
}

HRESULT BuildFunnelSql(LibraryDatabase& library, std::u16string_view source, std::u16string_view destination,
                       int32_t depth, const QueryEntries& query, uint32_t flags, const std::atomic<int32_t>* cancel) {
  SqliteDatabase* db = library.Database();
  if (!db || depth < 0 || depth > 3) return E_FAIL;
  const Text src(source), dst(destination);
  if (std::any_of(query.begin(), query.end(), IsGroupEntry))
    return GroupFunnel(library, *db, src, dst, depth, query, flags, cancel);

  auto cancelled = [&] { return cancel && cancel->load() != 0; };
  const Text a = Numbered(u"funnela", depth), b = Numbered(u"funnelb", depth), c = Numbered(u"funnelc", depth);
  Text s = src, d = a;
  // While fresh is true, d holds no match's outcome and the current set is in s; otherwise it is
  // in d.
  bool fresh = true, mark = false;
  int passed = 0;
  HRESULT result = S_OK;
  for (const TagValue& entry : query) {
    if (cancelled() || result < 0) break;
    // With three matches the first reads the source and writes a, the second reads a and writes b,
    // the third reads b and writes a. The table about to be written is cleared first.
    if (!fresh) {
      // The last output becomes the next source.
      if (s == a) {
        d = a;
        s = b;
      } else {
        d = b;
        s = a;
      }
      RunCounted(*db, u"delete from " + d + u";");
    }
    result = BuildMatchSql(library, s, d, depth + 1, entry, query, flags);
    if (result == S_OK) {
      ++passed;
      fresh = false;
    } else if (result == S_FALSE) {
      // The entry was no match, so d is still empty and the next entry can write it without a
      // swap.
      fresh = true;
    } else if (result == E_ABORT) {
      // Nothing passed, so the empty d is the true outcome. E_ABORT is below 0 and ends the loop
      // at its next test.
      fresh = false;
    }
    // The tag a values query lists is treated like a matched one: items whose value for it is
    // derived are taken out.
    const bool namesTag = entry.tag == TAG_QUERY_PARAMS && entry.instance == kQueryParamTag;
    if (!cancelled() && (flags & kQueryExcludeDerived) && (result == S_OK || namesTag)) {
      const TagId t = namesTag ? static_cast<TagId>(entry.intValue) : entry.tag;
      if (t != 0 && TagNumber(t) < 30000) {
        // s may still be the original source, so under this flag the source must be a real table
        // that rows can be deleted from. That is why QueryPipeline::Run copies the candidates
        // first.
        const Text& r = fresh ? s : d;
        RunCounted(*db, u"delete from " + c + u";");
        const int derived = RunCounted(*db,
                                       u"insert or ignore into " + c + u" select tags.mid from " + r +
                                           u" dst inner join int_tags tags on dst.mid=tags.mid where tags.tag=? and "
                                           u"tags.value=?;",
                                       {Bound(TAG_DERIVED_TAGS), Bound(t)});
        if (derived > 0) {
          RunCounted(*db, u"delete from " + r + u" where mid in (select mid from " + c + u");");
          if (flags & kQueryMarkDerived) mark = true;
        }
      }
    }
  }
  // An empty outcome is no failure. Changed here, it passes the next test, so a negated query
  // still copies its ids, in this case the whole source.
  if (result == E_ABORT) result = S_FALSE;
  if (!cancelled() && result >= 0) {
    // When no entry was a match this is the source itself, so such a query passes everything.
    const Text& f = fresh ? s : d;
    if (flags & kQueryNegate)
      RunCounted(*db,
                 u"insert or replace into " + dst + u" select * from " + src + u" except select * from " + f + u";");
    else
      RunCounted(*db, u"insert or replace into " + dst + u" select * from " + f + u";");
    // The row with id 0 tells QueryValues that items with a derived value were removed.
    if (mark) RunCounted(*db, u"insert or replace into " + dst + u" values (0);");
  }
  // Cleared after a failure or cancel too, because the first match of the next funnel at this
  // depth writes without clearing.
  RunCounted(*db, u"delete from " + a + u";");
  RunCounted(*db, u"delete from " + b + u";");
  if (result < 0) return result;
  return passed > 0 ? S_OK : S_FALSE;
}

}  // namespace orv
