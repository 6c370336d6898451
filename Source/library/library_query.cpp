// View queries: the distinct values of a tag among the items that pass a query, and those items. Both
// run one pipeline over the connection's temporary mid tables: candidates from the media table, the
// candidate filters, the match funnel, the result filters, then the listing.
#include <algorithm>
#include <optional>

#include "library/database_media_item.h"
#include "library/library_database.h"
#include "library/library_query.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"
#include "platform/text/format.h"

namespace orv {
namespace {

using Text = std::u16string;

// Answers view queries against the media library. ReadRequest turns the query item into plain
// values before the lock is taken, LockForQuery picks the lowest accepted media.valid and takes
// the lock, and QueryPipeline::Run leaves the matching media ids where Results() says. QueryValues
// then lists tag values over those ids, and QueryItems builds items from them. One atomic cancel
// word links the parts: the watchdog thread and the filter callbacks set it, and the loops, the
// funnel and SQLite's progress handler read it. The temporary tables belong to the connection, so
// a query clears them at both ends while holding the lock.
constexpr uint32_t kWatchdogPollMs = 250;
// SQLite calls the progress handler about once per this many virtual machine steps, so a smaller
// number notices a cancel sooner but costs more calls.
constexpr int kProgressSteps = 1000;
// Stands for no count. QueryItems writes a LIMIT clause only for a count below it.
constexpr int32_t kNoCountLimit = 0x7FFFFFFF;

int32_t Bound(TagId tag) { return static_cast<int32_t>(tag); }

// A parameter is an entry of TAG_QUERY_PARAMS whose instance is the parameter's number. Absent and
// zero stay apart because ReadRequest refuses a limit of 0 but takes a missing one as no limit.
std::optional<int32_t> Param(const QueryEntries& query, int32_t instance) {
  const TagValue* entry = FindQueryEntry(query, TAG_QUERY_PARAMS, instance);
  if (!entry) return std::nullopt;
  return entry->intValue;
}

int32_t IntEntry(const QueryEntries& query, TagId tag, int32_t instance, int32_t absent) {
  const TagValue* entry = FindQueryEntry(query, tag, instance);
  return entry ? entry->intValue : absent;
}

// The callbacks of one list (instances 0, 1, ... up to the first missing one); false when one names
// a handle this process never registered as a filter.
bool ReadFilters(const QueryEntries& query, TagId list, TagId contexts,
                 std::vector<std::pair<QueryFilterProc, int32_t>>* out) {
  for (int32_t i = 0;; ++i) {
    const TagValue* entry = FindQueryEntry(query, list, i);
    if (!entry) return true;
    // A zero handle leaves its place unused without ending the list: handles 5, 0, 7 give the
    // filters of instances 0 and 2.
    if (entry->intValue == 0) continue;
    const QueryFilterProc filter = FindQueryFilter(entry->intValue);
    if (!filter) return false;
    // The context is looked up under the filter's own instance, not its position in the output, so
    // skipped places do not shift the pairing.
    out->emplace_back(filter, IntEntry(query, contexts, i, 0));
  }
}

// What a query item asks for, read before anything is locked.
struct QueryRequest {
  QueryEntries entries;
  uint32_t flags = 0;
  // LockForQuery has no case for 2, so the default leaves the floor at 1.
  int32_t validity = 2;
  std::optional<int32_t> count, duration, size;
  TagId a = 0, b = 0;
  std::vector<std::pair<QueryFilterProc, int32_t>> prefilters, postfilters;
  QueryCancelProc cancel = nullptr;
  int32_t cancelContext = 0;
};

// A refusal comes back before the lock or a temporary table is touched, so the callers have
// nothing to undo. The values query must name the tag to list; the items query may carry length
// and size limits.
HRESULT ReadRequest(MediaItem* query, bool values, QueryRequest* request) {
  // The copy brings the entries into the in-memory item's order, which the binary search of
  // FindQueryEntry depends on.
  ComPtr<MemoryMediaItem> copy(CreateMemoryMediaItem());
  if (!copy || Failed(copy->CopyFrom(query))) return E_FAIL;
  request->entries = copy->Entries();
  const QueryEntries& q = request->entries;
  if (values) {
    const std::optional<int32_t> a = Param(q, kQueryParamTag);
    if (!a) return E_FAIL;
    request->a = static_cast<TagId>(*a);
    request->b = static_cast<TagId>(Param(q, kQueryParamSecondTag).value_or(0));
  }
  request->count = Param(q, kQueryParamCount);
  if (!values) {
    request->duration = Param(q, kQueryParamDuration);
    request->size = Param(q, kQueryParamSize);
  }
  for (const std::optional<int32_t>& limit : {request->count, request->duration, request->size})
    if (limit && *limit == 0) return E_FAIL;
  if (!ReadFilters(q, TAG_QUERY_PREFILTER, TAG_QUERY_PREFILTER_CONTEXT, &request->prefilters) ||
      !ReadFilters(q, TAG_QUERY_POSTFILTER, TAG_QUERY_POSTFILTER_CONTEXT, &request->postfilters))
    return E_FAIL;
  // The cancel handle and its context sit at instance 1, not 0. A missing entry or a zero handle
  // means a query without a cancel callback.
  if (const int32_t handle = IntEntry(q, TAG_QUERY_CANCEL, 1, 0)) {
    request->cancel = FindQueryCancel(handle);
    if (!request->cancel) return E_FAIL;
    request->cancelContext = IntEntry(q, TAG_QUERY_CANCEL_CONTEXT, 1, 0);
  }
  request->validity = Param(q, kQueryParamValidity).value_or(2);
  request->flags = static_cast<uint32_t>(Param(q, kQueryParamFlags).value_or(0));
  return S_OK;
}

// Asks the cancel callback every poll period until it says stop or the query ends; the running
// statement notices the word through the engine's progress handler.
class QueryWatchdog {
 public:
  // Without a cancel callback neither handler nor thread is set up, and started_ stays false so
  // that the destructor leaves both alone. The thread refers to the cancel word, which must
  // outlive this object; the callback and its context are copied.
  QueryWatchdog(SqliteDatabase& db, const QueryRequest& request, std::atomic<int32_t>& cancel) : db_(db) {
    if (!request.cancel) return;
    sqlite3_progress_handler(db_.Handle(), kProgressSteps, &QueryWatchdog::Progress, &cancel);
    thread_.Start([&cancel, proc = request.cancel, context = request.cancelContext](plat::sync::StopToken stop) {
      // The wait doubles as the poll timer: a timeout means ask again, the stop event ends the
      // thread at once. The first question comes after one full period. The callback runs on this
      // thread, not on the one running the query.
      while (plat::sync::WaitForSingleObject(stop.StopEvent(), kWatchdogPollMs) == plat::sync::WAIT_TIMEOUT) {
        uint32_t out = 0, size = 4;
        if (proc(1, context, nullptr, 0, &out, &size) == 0 && out != 0) {
          cancel.store(1);
          break;
        }
      }
      return 0u;
    });
    started_ = true;
  }
  ~QueryWatchdog() {
    // The callers let the watchdog go out of scope before they empty the temporary tables. With
    // the cancel word set, a handler still in place could interrupt those statements too.
    if (!started_) return;
    thread_.RequestStop();
    thread_.Join();
    sqlite3_progress_handler(db_.Handle(), 0, nullptr, nullptr);
  }
  QueryWatchdog(const QueryWatchdog&) = delete;
  QueryWatchdog& operator=(const QueryWatchdog&) = delete;

 private:
  // A non-zero answer makes SQLite abandon the running statement.
  static int Progress(void* word) { return static_cast<std::atomic<int32_t>*>(word)->load() != 0 ? 1 : 0; }

  SqliteDatabase& db_;
  plat::sync::Thread thread_;
  bool started_ = false;
};

struct Row {
  int32_t mid;
  Text source;
};

// Reads the whole result into memory, so that no select is open on the tables while Filter's
// callbacks run and its statements change them.
std::vector<Row> ReadRows(SqliteDatabase& db, const Text& sql) {
  std::vector<Row> rows;
  SqliteRowReader reader = db.Query(sql);
  for (bool more = !reader.AtEnd(); more; more = reader.Next())
    rows.push_back({reader.GetInt(0, 0), reader.GetText(1, u"")});
  return rows;
}

// The steps both view queries share, from the candidates to the result filters. The caller holds the
// lock and the database is open.
class QueryPipeline {
 public:
  QueryPipeline(LibraryDatabase& library, SqliteDatabase& db, QueryRequest& request, const char16_t* candidates)
      : library_(library),
        db_(db),
        request_(request),
        candidates_(candidates) {}

  // Set to 1 by the watchdog thread or by a filter that answers below 0, and not reset within a
  // query.
  std::atomic<int32_t> cancel{0};

  bool Cancelled() const { return cancel.load() != 0; }

  // What the listing reads the results from, named "results".
  const Text& Results() const { return results_; }

  void Run(int32_t floor) {
    // The inserts add to what is there, so rows left by an earlier query would join this one's.
    db_.Run(u"delete from " + candidates_ + u";");
    db_.Run(u"delete from results;");
    // A copy, because entries answered by media columns are erased from it, while request_.entries
    // must stay whole for the listing and the seeding.
    QueryEntries funnel = request_.entries;
    // The candidates' condition holds only numbers of our own (the floor and the media column
    // indexes), so it is written into the text.
    Text candidates = plat::text::Format(u"select mid from media WHERE valid >= %d and filesize > 0 ", floor);
    static constexpr struct {
      TagId tag;
      const char16_t* column;
    } kColumns[] = {
        {TAG_COLLECTION, u"collection"}, {TAG_MEDIATYPE, u"mediatype"}, {TAG_MEDIASUBTYPE, u"mediasubtype"}};
    // These three tags are columns of the media table, so their matches become conditions on the
    // candidates. Only the entry at instance 0 is taken.
    for (const auto& column : kColumns) {
      const TagValue* entry = FindQueryEntry(funnel, column.tag, 0);
      if (!entry) continue;
      // A tag's operator is stored with the tag's id as its instance. 61 is guid equality and the
      // default; another code gives !=.
      const int32_t code = IntEntry(funnel, TAG_QUERY_OPERATOR, Bound(column.tag), 61);
      candidates += Text(u" AND ") + column.column + (code == 61 ? u" = " : u" != ") +
                    plat::text::Format(u"%u ", GuidToMediaIndex(column.tag, entry->guid));
      // The offset is worked out from the pointer, which erase then makes invalid. Left in, the
      // entry would be matched a second time by the funnel.
      funnel.erase(funnel.begin() + (entry - funnel.data()));
    }
    // The funnel reads the media rows themselves unless something must change the candidate set
    // in place (the candidate filters, the derived-value exclusion): copying a whole library into
    // a table first costs more than the rest of most queries. A query that asks nothing more of the
    // candidates than the funnel would pass lists them where they are.
    const bool inPlace = request_.prefilters.empty() && !(request_.flags & kQueryExcludeDerived);
    // The negate and mark flags rule this shortcut out because the funnel carries them out: it
    // subtracts from the source, and it writes the marker id 0 into the results table, which
    // QueryValues reads by name.
    if (inPlace && request_.postfilters.empty() && !(request_.flags & (kQueryNegate | kQueryMarkDerived)) &&
        std::none_of(funnel.begin(), funnel.end(), IsFunnelEntry)) {
      // The select takes the alias results, so the listings can write results.mid for both forms.
      // The table itself stays empty on this path.
      results_ = u"(" + candidates + u") results";
      return;
    }
    if (inPlace) {
      BuildFunnelSql(library_, u"(" + candidates + u")", u"results", 0, funnel, request_.flags, &cancel);
    } else {
      // Both cases that come here delete rows from the candidates, which a parenthesised select
      // does not allow.
      db_.Run(u"insert into " + candidates_ + u" " + candidates + u";");
      if (!request_.prefilters.empty()) Filter(candidates_, request_.prefilters, true);
      BuildFunnelSql(library_, candidates_, u"results", 0, funnel, request_.flags, &cancel);
    }
    if (!request_.postfilters.empty()) Filter(u"results", request_.postfilters, false);
  }

 private:
  // Candidate filters decide every row they visit (accepted rows bypass the matches); result
  // filters drop the rows a callback turns down.
  void Filter(const Text& table, const std::vector<std::pair<QueryFilterProc, int32_t>>& filters, bool candidates) {
    db_.Run(u"create temporary table if not exists dropresults (mid INTEGER PRIMARY KEY);");
    db_.Run(u"delete from dropresults;");
    const std::vector<Row> rows = ReadRows(
        db_, u"select media.mid, media.source from " + table + u" inner join media on " + table + u".mid=media.mid;");
    SqliteStatement accept = db_.Prepare(u"insert into results values (?)");
    SqliteStatement drop = db_.Prepare(u"insert into dropresults values (?)");
    for (const Row& row : rows) {
      // A cancel leaves the remaining rows undecided; the decisions made so far are still applied
      // below.
      if (Cancelled()) break;
      bool accepted = false, dropped = false;
      for (const auto& [filter, context] : filters) {
        if (Cancelled()) break;
        MediaItem* item = library_.CreateDatabaseItem(row.mid, row.source, true);
        // Without an item this filter has no say: a candidate stays unaccepted unless another
        // filter takes it, and a result stays in.
        if (!item) continue;
        // The starting word is the answer of a callback that writes nothing: 0 leaves a candidate
        // unaccepted, 1 keeps a result.
        uint32_t out = candidates ? 0 : 1;
        const int32_t result = filter(item, context, &out);
        item->Release();
        // One filter is enough to accept a candidate or to drop a result, and the rest are still
        // called. A candidate answer of exactly 1 is no acceptance, whatever the word holds.
        if (candidates && result != 1 && out != 0) accepted = true;
        if (!candidates && result == 0 && out == 0) dropped = true;
        // The decision on the current row is still written below; the loops stop at their next
        // test.
        if (result < 0) cancel.store(1);
      }
      if (candidates) {
        SqliteStatement& into = accepted ? accept : drop;
        into.BindInt(1, row.mid);
        into.Execute();
      } else if (dropped) {
        drop.BindInt(1, row.mid);
        drop.Execute();
      }
    }
    // Accepted ids are already in results. With the dropped ids gone too, a full pass leaves the
    // candidates empty.
    if (candidates) db_.Run(u"delete from " + table + u" where mid in (select mid from results);");
    db_.Run(u"delete from " + table + u" where mid in (select mid from dropresults);");
    db_.Run(u"drop table dropresults;");
  }

  LibraryDatabase& library_;
  SqliteDatabase& db_;
  QueryRequest& request_;
  Text candidates_;
  // Run may replace this with a select under the same alias, so it is to be read after Run.
  Text results_ = u"results";
};

// The statement listing the values of one tag among `results`, joined to the tag table by `join`;
// empty for a kind without a table.
Text OneTagListing(TagId a, uint32_t flags, const Text& results, const Text& join) {
  // Opens a parenthesis that the cases using it close with ") as match". Each statement built here
  // has one parameter, the tag.
  const Text match = u" from (select * from " + results + join;
  switch (TagKindOf(a)) {
    case kKindString:
      // Grouping by strid gives one row for each stored text without comparing the texts.
      return u"select value from " + results + join +
             u"str_tags on str_tags.mid=results.mid inner join str_data on "
             u"str_tags.strid=str_data.strid where str_tags.tag=? group by str_tags.strid;";
    case kKindInt:
      return u"select match.value" + match +
             u"int_tags on results.mid=int_tags.mid where int_tags.tag=?) as match "
             u"group by match.value;";
    case kKindReal:
      return u"select match.value" + match +
             u"real_tags on results.mid=real_tags.mid where real_tags.tag=?) as match "
             u"group by match.value;";
    case kKindBlob:
      return u"select match.value" + match +
             u"blob_tags on results.mid=blob_tags.mid inner join blob_data on blob_tags.blobid=blob_data.blobid where "
             u"blob_tags.tag=?) as match group by match.value;";
    case kKindGuid:
      return u"select match.value" + match +
             u"guid_tags on results.mid=guid_tags.mid where guid_tags.tag=?) as match "
             u"group by match.value;";
    case kKindDate: {
      const Text dates = match + u"date_tags on results.mid=date_tags.mid where date_tags.tag=?) as match ";
      const uint32_t bits = flags & kQueryDateBits;
      if (bits == 0) return u"select match.svalue" + dates + u"group by match.svalue;";
      // The year alone is the first four characters of the stored text, so no date needs
      // converting.
      if (bits == 0x40) return u"select substr(match.svalue, 1, 4) as field" + dates + u"group by field;";
      Text format;
      static constexpr const char16_t* kParts[] = {u"%Y", u"-%m", u"-%d", u" %H", u":%M", u":%S"};
      // Bit i, counted from 0x40 upwards, adds part i: 0xC0 takes parts 0 and 1 and gives %Y-%m.
      for (int i = 0; i < 6; ++i)
        if (bits & (0x40u << i)) format += kParts[i];
      return u"select strftime(\"" + format + u"\", match.dvalue) as field" + dates + u"group by field;";
    }
    default: return {};
  }
}

// A' || ... || 'B' pieces of the two-tag listing; absent and empty pieces are left out.
Text TwoTagListing(const QueryEntries& query, uint32_t flags, const Text& results, const Text& join) {
  // The pieces become part of the statement text instead of being bound, so each goes through
  // SqlLiteralText first.
  Text p[6];
  for (int i = 0; i < 6; ++i)
    if (const TagValue* entry = FindQueryEntry(query, TAG_QUERY_TEXT, i)) p[i] = SqlLiteralText(entry->text);
  auto quoted = [](const Text& piece) { return u"'" + piece + u"'"; };
  // x is the expression for an item that has the second tag, y for one without it. With piece 1 as
  // " - " and the others empty, the values Foo and Bar give "Foo - Bar" through x, and Foo alone
  // gives "Foo" through y.
  Text x, y;
  if (!p[0].empty()) x += quoted(p[0]) + u" || ";
  x += u" match.value ";
  if (!p[1].empty()) x += u" || " + quoted(p[1]);
  x += u" || str_data.value ";
  if (!p[2].empty()) x += u" || " + quoted(p[2]);
  // Piece 5 is followed by the second text's slen; y puts the digit 0 in that place.
  if (!p[5].empty()) x += u" || " + quoted(p[5]) + u" || str_data.slen ";
  if (!p[3].empty()) y += quoted(p[3]) + u" || ";
  y += u" match.value ";
  if (!p[4].empty()) y += u" || " + quoted(p[4]);
  if (!p[5].empty()) y += u" || " + quoted(p[5]) + u" || '0' ";
  Text sql = u"select  case when str_data.value IS NULL ";
  if (flags & kQueryEmptyAsAbsent) sql += u" OR str_data.slen = 0 ";
  sql += u" then " + y + u" else " + x + u" end ";
  // The second tag is tested in the left join's ON clause. In a WHERE clause the test would drop
  // the items without that tag, and the y form would have no rows. Parameter 1 is the first tag,
  // parameter 2 the second.
  sql += u" from (select * from " + results + join +
         u"str_tags on results.mid=str_tags.mid inner join str_data on "
         u"str_tags.strid=str_data.strid where str_tags.tag=?) as match left join str_tags on "
         u"match.mid=str_tags.mid and str_tags.tag=? left join str_data on str_tags.strid=str_data.strid;";
  return sql;
}

// Covers the kinds that Seedable accepts.
void SeedValue(DatabaseMediaItem& item, const TagValue& value) {
  switch (TagKindOf(value.tag)) {
    case kKindString: item.SetStringTag(value.tag, value.text.c_str()); break;
    case kKindInt: item.SetIntTag(value.tag, value.intValue); break;
    case kKindDate: item.SetDateTag(value.tag, &value.date); break;
    case kKindGuid: item.SetGuidTag(value.tag, &value.guid); break;
    default: break;
  }
}

// Whether a result item may carry the match's value in its cache: equality matches on plain tags.
bool Seedable(const TagValue& entry, const QueryEntries& query, TagId keyTag) {
  const TagId t = entry.tag;
  // The key tag is left out because CreateResultItem already received its text from the listing.
  if (t == 0 || t == keyTag || TagNumber(t) >= 30000 || IsExtendedTag(t)) return false;
  // Code 0 stands for the kind's equality, and 1, 21, 41 and 61 are the defaults BuildMatchSql
  // uses for these kinds. Ranges and inequalities do not tell the item's own value.
  const int32_t code = IntEntry(query, TAG_QUERY_OPERATOR, Bound(t), 0);
  switch (TagKindOf(t)) {
    case kKindString: return code == 0 || code == 1;
    case kKindInt: return code == 0 || code == 21;
    case kKindDate: return code == 0 || code == 41;
    case kKindGuid: return code == 0 || code == 61;
    default: return false;
  }
}

}  // namespace

// The lowest media.valid a candidate may have, or E_PENDING when the validity mode refuses now; then
// the lock, or E_FAIL (unlocked) without an open database.
HRESULT LibraryDatabase::LockForQuery(int32_t mode, int32_t* floor) {
  // The mode is judged before the lock is taken, so E_PENDING returns with nothing to release.
  // Without an owner the generation is 0 and mode 3 is refused.
  const uint32_t generation = owner_ ? owner_->GetScanGeneration() : 0;
  *floor = 1;
  switch (mode) {
    case 1: *floor = 0; break;
    case 3:
      if (generation == 0 || (owner_ && owner_->GetCoreBacklog() != 0)) return E_PENDING;
      break;
    case 4:
      // Refuses while the scan generation is ahead of the counted calls: generation 3 with 2 calls
      // is pending, with 3 calls the query goes on.
      if (generation > invalidateCalls_.load()) return E_PENDING;
      break;
    case 5: *floor = static_cast<int32_t>(owner_ ? owner_->GetMode() : 1); break;
    case 6: *floor = -100000; break;
    default: break;
  }
  Lock();
  if (state_.load() & LIBSTATE_FAILED) ReserveSpace();
  // S_OK is the one result that leaves the library locked, and the caller must then unlock on each
  // way out.
  if (Database()) return S_OK;
  Unlock();
  return E_FAIL;
}

// A cancelled query still answers S_OK, with the values gathered up to then. The caller owns the
// returned list.
HRESULT LibraryDatabase::QueryValues(MediaItem* query, ValueList** out) {
  if (out) *out = nullptr;
  QueryRequest request;
  if (!query || !out || (state_.load() & LIBSTATE_CLOSED) || Failed(ReadRequest(query, true, &request))) return E_FAIL;
  int32_t floor = 1;
  if (const HRESULT refused = LockForQuery(request.validity, &floor); Failed(refused)) return refused;
  SqliteDatabase& db = *database_;
  ComPtr<MemoryValueList> list(CreateValueList());
  if (!list) {
    Unlock();
    return E_FAIL;
  }
  // No return stands between here and the commit. One added there would leave both the transaction
  // and the lock open.
  db.BeginTransaction();
  // Declared outside the block below so that the cancel word outlives the watchdog thread.
  QueryPipeline pipeline(*this, db, request, u"GVSC");
  {
    QueryWatchdog watchdog(db, request, pipeline.cancel);
    pipeline.Run(floor);
    const TagId a = request.a, b = request.b;
    // A second tag counts only when both are string tags; otherwise the first is listed alone.
    const bool twoTags = b != 0 && TagKindOf(a) == kKindString && TagKindOf(b) == kKindString;
    const Text& listed = pipeline.Results();
    // For 10 results in a library of 1000 items, 160 is below 1000, so LeadWith returns a limited
    // select that still needs the alias. Otherwise it hands the text back unchanged, any alias
    // included.
    const MidSource lead = LeadWith(db, listed);
    const Text results = lead.from == listed ? listed : lead.from + u" results";
    const Text sql = twoTags ? TwoTagListing(request.entries, request.flags, results, lead.join)
                             : OneTagListing(a, request.flags, results, lead.join);
    if (!pipeline.Cancelled() && !sql.empty()) {
      SqliteStatement listing = db.Prepare(sql);
      listing.BindInt(1, Bound(a));
      if (twoTags) listing.BindInt(2, Bound(b));
      SqliteRowReader rows = listing.Step();
      for (bool more = !rows.AtEnd(); more && !pipeline.Cancelled(); more = rows.Next())
        list->Add(rows.GetText(0, u""));
    }
    const Text table(LibraryTableForTag(a));
    if (!pipeline.Cancelled() && (request.flags & kQueryMarkDerived) && !table.empty()) {
      // One empty value is added when some result has none of its own. The marker id 0 says the
      // funnel removed items with a derived value; failing that, results without a row for the tag
      // are counted.
      bool empty = db.QueryInt(u"select count(*) from results where mid=0;") > 0;
      if (!empty) {
        // The tag is tested in the join condition, so a result without it comes out with NULL
        // columns and is counted.
        SqliteStatement lacking =
            db.Prepare(u"select count(*) from (select * from results left join " + table + u" on results.mid=" + table +
                       u".mid and " + table + u".tag=? where " + table + u".tag IS NULL);");
        lacking.BindInt(1, Bound(a));
        SqliteRowReader row = lacking.Step();
        empty = !row.AtEnd() && row.GetInt(0, 0) > 0;
      }
      if (empty) list->Add(u"");
    }
  }
  db.Run(u"delete from GVSC;");
  db.Run(u"delete from results;");
  db.CommitTransaction();
  *out = list.detach();
  Unlock();
  return S_OK;
}

// Items are gathered in a local vector and reach the collection after the temporary tables are
// cleared. A cancelled query answers S_OK with the items built so far.
HRESULT LibraryDatabase::QueryItems(MediaItem* query, MediaCollection** out) {
  if (out) *out = nullptr;
  QueryRequest request;
  if (!query || !out || (state_.load() & LIBSTATE_CLOSED) || Failed(ReadRequest(query, false, &request))) return E_FAIL;
  int32_t floor = 1;
  if (const HRESULT refused = LockForQuery(request.validity, &floor); Failed(refused)) return refused;
  SqliteDatabase& db = *database_;
  ComPtr<MemoryMediaCollection> collection(CreateMediaCollection());
  if (!collection) {
    Unlock();
    return E_FAIL;
  }
  std::vector<ComPtr<DatabaseMediaItem>> items;
  QueryPipeline pipeline(*this, db, request, u"GVMM");
  TagId key = 0;
  {
    QueryWatchdog watchdog(db, request, pipeline.cancel);
    pipeline.Run(floor);
    if (request.flags & kQueryLoadKeyTag) {
      key = static_cast<TagId>(IntEntry(request.entries, TAG_QUERY_KEY_TAG, 0, 0));
      // The key text comes from str_data, so a tag of another kind is ignored instead of failing
      // the query.
      if (TagKindExt(key) != kKindString) key = 0;
    }
    const int32_t count = request.count.value_or(kNoCountLimit);
    if (!pipeline.Cancelled()) {
      // The loop below reads by position: 0 is the id, 1 to 3 are the index columns in kColumnTags
      // order, 4 is the source and 5 the key text.
      Text sql = u"select media.mid, media.collection, media.mediatype, media.mediasubtype, media.source";
      if (key) sql += u", str_data.value";
      // The results lead: a few results are not worth a walk over every media row. Both orders give
      // the rows by media id.
      sql += u" from " + pipeline.Results() + u" cross join media on results.mid=media.mid ";
      // The left join keeps items without the key tag, whose text then reads as empty.
      if (key)
        sql +=
            u" left join str_tags on results.mid=str_tags.mid and str_tags.tag=? left join str_data on "
            u"str_tags.strid=str_data.strid ";
      if (request.flags & kQueryRandomOrder) sql += u" ORDER BY RANDOM() ";
      if (count < kNoCountLimit) sql += u" LIMIT ?";
      sql += u";";
      SqliteStatement listing = db.Prepare(sql);
      // The count is parameter 2 when there is a key tag and parameter 1 when there is none.
      int index = 1;
      if (key) listing.BindInt(index++, Bound(key));
      if (count < kNoCountLimit) listing.BindInt(index, count);
      // Sums of a whole library's lengths and sizes pass 32 bits.
      int64_t length = 0, bytes = 0;
      // Adds the item's value only if the sum stays within the limit: with a limit of 600 and a
      // sum of 500, a value of 100 fits and 101 does not. An unreadable value counts as 0, and
      // without a limit the tag is not read.
      auto within = [](const std::optional<int32_t>& limit, MediaItem& item, TagId tag, int64_t& sum) {
        if (!limit) return true;
        int32_t value = 0;
        if (Failed(item.GetInt(tag, &value))) value = 0;
        if (sum + value > *limit) return false;
        sum += value;
        return true;
      };
      SqliteRowReader rows = listing.Step();
      int32_t lastIndex[3] = {-1, -1, -1};
      Guid guids[3] = {};
      static constexpr TagId kColumnTags[3] = {TAG_COLLECTION, TAG_MEDIATYPE, TAG_MEDIASUBTYPE};
      for (bool more = !rows.AtEnd(); more && !pipeline.Cancelled(); more = rows.Next()) {
        const char16_t* keyText = key ? rows.GetText(5, u"") : nullptr;
        ComPtr<DatabaseMediaItem> item(CreateResultItem(rows.GetInt(0, 0), rows.GetText(4, u""), key, keyText));
        if (!item) continue;
        // The first item that does not fit ends the listing; smaller ones after it are not tried.
        if (!within(request.duration, *item.get(), TAG_LENGTH, length) ||
            !within(request.size, *item.get(), TAG_SIZE, bytes))
          break;
        for (int c = 0; c < 3; ++c) {
          const int32_t columnIndex = rows.GetInt(c + 1, 0);
          // The guid is looked up only when the index differs from the row before.
          if (columnIndex != lastIndex[c]) {
            MediaIndexToGuid(kColumnTags[c], static_cast<uint32_t>(columnIndex), &guids[c]);
            lastIndex[c] = columnIndex;
          }
          item->SetGuidTag(kColumnTags[c], &guids[c]);
        }
        items.push_back(std::move(item));
      }
    }
  }
  db.Run(u"delete from GVMM;");
  db.Run(u"delete from results;");
  // In a grouped query an item may have passed through another of the grouped tags, so an entry's
  // value need not be the item's own, and nothing is seeded.
  const bool grouped = std::any_of(request.entries.begin(), request.entries.end(), IsGroupEntry);
  for (ComPtr<DatabaseMediaItem>& item : items) {
    if (!grouped)
      for (const TagValue& entry : request.entries)
        if (Seedable(entry, request.entries, key)) SeedValue(*item.get(), entry);
    collection->AppendItem(item.get());
  }
  *out = collection.detach();
  Unlock();
  return S_OK;
}

}  // namespace orv
