// Single typed values of one media row, the blob store behind blob values, and blob values as
// streams. Every statement binds its values; no outside text reaches the SQL.
#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/base/crc32.h"
#include "library/database_media_item.h"
#include "library/library_database.h"
#include "library/library_sql.h"
#include "metadata/blob_store.h"
#include "platform/text/bstr.h"

namespace orv {
namespace {

// Indexes into statements_, the prepared statements kept between calls. A direct write has a
// staging twin where the kind can be staged (int 3 and 13, real 4 and 14). Blob tags have no twin,
// so they go straight to their table during a batch too.
constexpr int kSlotWriteInt = 3, kSlotWriteReal = 4, kSlotWriteDate = 5, kSlotWriteGuid = 6, kSlotWriteStrTag = 7,
              kSlotWriteBlobTag = 8, kSlotStrData = 11, kSlotBlobData = 12, kSlotStageInt = 13, kSlotStageReal = 14,
              kSlotStageDate = 15, kSlotStageGuid = 16, kSlotStageStr = 17, kSlotReadInt = 21, kSlotReadReal = 22,
              kSlotReadDate = 23, kSlotReadGuid = 24, kSlotReadStr = 25, kSlotReadBlob = 26, kSlotFindStr = 28,
              kSlotFindBlob = 30, kSlotBlobValue = 31, kSlotCount = 32, kSlotZeroBlob = 33;

constexpr HRESULT kStreamNotImplemented = static_cast<HRESULT>(0x80004001);

// Keeps the bits of a tag while making it fit a signed 32-bit column: 0x80027FFD is bound as
// -2147319811. Writes, lookups and deletes must use the same cast, or a tag with its top bit set
// would not be found again.
int32_t Bound(TagId tag) { return static_cast<int32_t>(tag); }

// The text completed to "YYYY-MM-DD hh:mm:ss" so the engine's date functions work on it; a text that
// does not reach that form is kept as it is.
std::u16string CompleteDateText(const std::u16string& text) {
  // "1999" grows step by step: 7 characters as "1999-01", 10 as "1999-01-01", then 13, 16 and 19
  // as "1999-01-01 00:00:00". Each test relies on the one before it, so the order matters. "87" is
  // first padded to "0087".
  std::u16string t = text;
  if (t.size() < 4) t.insert(0, 4 - t.size(), u'0');
  if (t.size() == 4) t += u"-01";
  if (t.size() == 7) t += u"-01";
  if (t.size() == 10) t += u" 00";
  if (t.size() == 13) t += u":00";
  if (t.size() == 16) t += u":00";
  // A length between the steps, such as the 6 characters of "1999-5", passes no test, so the text
  // comes back unchanged. Only the length is checked, not the digits.
  return t.size() == 19 ? t : text;
}

// A value's own columns from `column` on, as the tag tables hold them: a string by its strid, a real as
// the float it is, a date as its completed text and as given.
void BindValueColumns(SqliteStatement& s, int column, const TagValue& value, int64_t strid,
                      const std::u16string& date) {
  // Parameters are bound from `column` on, so a caller can fill one row of a multi-row insert. A
  // date takes two parameters where the other kinds take one. Kind 5 has no case here, because
  // blob tags are linked by their blob id. The cast to float matches the one made on reading, so
  // 0.1 comes back as the same float that was stored.
  switch (TagKindOf(value.tag)) {
    case 1: s.BindInt64(column, strid); break;
    case 2: s.BindInt(column, value.intValue); break;
    case 3: s.BindDouble(column, static_cast<double>(static_cast<float>(value.realValue))); break;
    case 4:
      s.BindText(column, CompleteDateText(date));
      s.BindText(column + 1, date);
      break;
    case 6: s.BindBlob(column, &value.guid, sizeof(Guid)); break;
    default: break;
  }
}

// These three GUID tags are also held as an index in a column of the media row. nullptr means the
// tag has no such column. The names are literals from this switch, so they can be joined into SQL
// text.
const char16_t* MediaColumnForTag(TagId tag) {
  switch (tag) {
    case TAG_COLLECTION: return u"collection";
    case TAG_MEDIATYPE: return u"mediatype";
    case TAG_MEDIASUBTYPE: return u"mediasubtype";
    default: return nullptr;
  }
}

}  // namespace

// --- Tag values ---

// A row of (tag, instance, value[, bsize]) as a value of `tag`; false when it does not convert.
bool LibraryDatabase::MakeStoredValue(const SqliteRowReader& row, TagId tag, TagValue* out) {
  // Success is read from the tag that ends up in `out`, so the caller must pass a fresh value: one
  // that already carried `tag` would look converted even when the row was refused.
  switch (TagKindOf(tag)) {
    case 1:
    case 4: out->FromText(row.GetText(2, u""), tag); break;
    case 2: out->FromInt(row.GetInt(2, 0), tag); break;
    case 3: out->FromReal(static_cast<float>(row.GetDouble(2, 0)), tag); break;
    case 5: {
      // No bytes are read here. The value gets a handle to the entry of its blob id, plus the size
      // from column 3, and the store delivers the bytes on demand. A size of zero, or one above
      // the signed 32-bit range, leaves the value unset.
      const int64_t size = row.GetInt64(3, 0);
      if (size > 0 && size <= 0x7FFFFFFF)
        out->FromStoredBlob(tag, GetBlobEntry(row.GetInt(2, 0)), static_cast<uint32_t>(size), blobStore_.get());
      break;
    }
    case 6: {
      int bytes = 0;
      const void* data = row.GetBlob(2, &bytes);
      // A GUID column of any other length is refused. The bytes are copied out because the pointer
      // belongs to the engine and holds only as long as the row does.
      if (data && bytes == static_cast<int>(sizeof(Guid))) {
        Guid guid;
        std::memcpy(&guid, data, sizeof guid);
        out->FromGuid(&guid, tag);
      }
      break;
    }
    default: break;
  }
  return out->tag == tag;
}

// `out` is cleared first and filled only on success. An unknown kind, a closed database, a missing
// row and a value that does not convert therefore all leave an empty value, and callers tell by
// comparing its tag, as StoreItem does.
void LibraryDatabase::ReadTagValue(TagValue* out, int32_t mid, TagId tag, int32_t instance) {
  if (!out) return;
  *out = TagValue();
  const uint32_t kind = TagKindOf(tag);
  if (kind < 1 || kind > 6) return;
  // Indexed by kind, 1 to 6, with a filler at 0. The slots are not in kind order: blobs are kind 5
  // but slot 26, GUIDs kind 6 but slot 24.
  static constexpr int kReadSlot[] = {
      0, kSlotReadStr, kSlotReadInt, kSlotReadReal, kSlotReadDate, kSlotReadBlob, kSlotReadGuid};
  Lock();
  TagValue made;
  // The row reader lives inside this block, so it is gone before the lock is released and the
  // shared statement can serve another thread.
  if (Database()) {
    SqliteStatement& statement = statements_[static_cast<size_t>(kReadSlot[kind])];
    statement.BindInt(1, mid);
    statement.BindInt(2, Bound(tag));
    statement.BindInt(3, instance);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) MakeStoredValue(row, tag, &made);
  }
  Unlock();
  if (made.tag == tag) {
    made.instance = instance;
    *out = std::move(made);
  }
}

// Writes one value, either to its tag table or, in a batch that allows it, to a staging table.
// Returns S_FALSE when there is nothing to store (an empty date, a missing blob, an unknown kind)
// and E_FAIL when the database is closed or the write did not take. Other open items are
// invalidated after a successful write; the change event also needs `notify`.
HRESULT LibraryDatabase::WriteTagValue(int32_t mid, const TagValue& value, bool notify, MediaItem* writer,
                                       bool mayStage) {
  const TagId tag = value.tag;
  const int32_t instance = value.instance;
  Lock();
  if (!Database()) {
    Unlock();
    return E_FAIL;
  }
  const bool batch = (state_.load() & LIBSTATE_BATCH_WRITE) != 0;
  // Both conditions count: WriteNewRowValues passes mayStage as false, so a new row's blobs reach
  // their table at once even while a batch is running.
  const bool staged = batch && mayStage;
  // Picks the direct or the staging statement and binds the three parameters they share; the value
  // starts at parameter 4. The statement is a shared one, so it has to be executed before the same
  // slot is asked for again.
  auto slot = [&](int direct, int stagedSlot) -> SqliteStatement& {
    SqliteStatement& s = statements_[static_cast<size_t>(staged ? stagedSlot : direct)];
    s.BindInt(1, mid);
    s.BindInt(2, Bound(tag));
    s.BindInt(3, instance);
    return s;
  };
  bool written = false, nothingToWrite = false;
  // A string or blob row refers to shared data; the value it replaced may leave that data orphaned.
  auto link = [&](int slotIndex, int64_t dataId, std::atomic<int32_t>& orphans) {
    // Passing the same index twice makes the staged flag irrelevant: a link always goes to the
    // real table.
    SqliteStatement& s = slot(slotIndex, slotIndex);
    s.BindInt64(4, dataId);
    written = s.Execute() > 0;
    if (written) {
      orphans.fetch_add(1);
      // The maintenance thread waits out a batch; the batch's end wakes it.
      if (!batch) WakeMaintenance();
    }
  };
  switch (TagKindOf(tag)) {
    case 1: {
      const int32_t length = static_cast<int32_t>(value.text.size());
      if (staged) {
        // A staged string carries its text and length instead of a strid, so StoreString is not
        // called for it here. The 0 is never used as a slot, since this branch runs only when
        // staged is true.
        SqliteStatement& s = slot(0, kSlotStageStr);
        s.BindText(4, value.text);
        s.BindInt(5, length);
        written = s.Execute() >= 0;
        break;
      }
      // A result of 0 means the text could not be stored. Nothing is linked then, `written` stays
      // false and the caller gets E_FAIL.
      const int64_t strid = StoreString(value.text, length);
      if (strid) link(kSlotWriteStrTag, strid, stringOrphans_);
      break;
    }
    case 2: {
      SqliteStatement& s = slot(kSlotWriteInt, kSlotStageInt);
      BindValueColumns(s, 4, value, 0, {});
      written = s.Execute() > 0;
      break;
    }
    case 3: {
      SqliteStatement& s = slot(kSlotWriteReal, kSlotStageReal);
      BindValueColumns(s, 4, value, 0, {});
      written = s.Execute() > 0;
      break;
    }
    case 4: {
      std::u16string text;
      value.ToText(&text);
      // A date without text is not an error. It ends as S_FALSE, with no row written and no event
      // raised.
      if (text.empty()) {
        nothingToWrite = true;
        break;
      }
      SqliteStatement& s = slot(kSlotWriteDate, kSlotStageDate);
      BindValueColumns(s, 4, value, 0, text);
      written = s.Execute() > 0;
      break;
    }
    case 5: {
      if (!value.blob || value.blob->Entry() == kNoBlobEntry) {
        nothingToWrite = true;
        break;
      }
      // A record of another store (a value built in memory) is stored here by its bytes.
      int32_t blobId = 0;
      // A record of this library's own store already has an entry, so its id is enough.
      // ResolveBlobId stores the bytes again if the row was deleted in the meantime.
      if (value.blob->Store() == blobStore_.get()) {
        blobId = ResolveBlobId(value.blob->Entry());
      } else {
        std::vector<uint8_t> bytes(value.blob->Size());
        if (value.blob->Read(bytes.data(), value.blob->Size()))
          blobId = FindOrStoreBlob(bytes.data(), value.blob->Size(), BlobCrc(bytes.data(), value.blob->Size()));
      }
      if (blobId) link(kSlotWriteBlobTag, blobId, blobOrphans_);
      break;
    }
    case 6: {
      SqliteStatement& s = slot(kSlotWriteGuid, kSlotStageGuid);
      BindValueColumns(s, 4, value, 0, {});
      written = s.Execute() > 0;
      const char16_t* column = MediaColumnForTag(tag);
      // Keeps the media row's index column in step with the GUID tag. With `notify` false the
      // column is left alone; StoreItem fills these columns itself when it inserts the row.
      if (written && notify && column) {
        SqliteStatement update =
            database_->Prepare(std::u16string(u"update media set ") + column + u" = ? where mid = ? ");
        update.BindInt(1, static_cast<int32_t>(GuidToMediaIndex(tag, value.guid)));
        update.BindInt(2, mid);
        written = update.Execute() >= 0;
      }
      break;
    }
    default: nothingToWrite = true; break;
  }
  // A batch writes its rows in mid order: the hint makes the insert constant time.
  if (staged && written) batchMids_.emplace_hint(batchMids_.end(), mid);
  // This call's level of the lock is given up before items are invalidated and subscribers called,
  // and both happen only once the write is known to have worked.
  Unlock();
  if (nothingToWrite) return S_FALSE;
  if (!written) return E_FAIL;
  InvalidateOtherItems(mid, writer);
  if (notify) RaiseItemChanged(0, tag, instance, mid, writer);
  return S_OK;
}

// Each run of a statement costs about as much as a few of the rows it inserts: a stored item's rows of one
// table go in statements of up to this many rows.
constexpr int kRowsPerStatement = 16;

// Prepares an insert for this kind and row count once and reuses it from then on. The key cannot
// collide, because a count stays at or below 16, far under 256: 16 date rows give 4 * 256 + 16 =
// 1040.
SqliteStatement& LibraryDatabase::RowsStatement(uint32_t kind, int rows) {
  const int key = static_cast<int>(kind) * 256 + rows;
  auto found = rowsStatements_.find(key);
  if (found != rowsStatements_.end()) return found->second;
  std::u16string table, row;
  switch (kind) {
    // The NULL fills the table's own first column and takes no parameter. A string row thus binds
    // four parameters like an int row, which the caller's position arithmetic depends on.
    case 1: table = u"str_tags", row = u"(NULL, ?, ?, ?, ?)"; break;
    case 2: table = u"int_tags", row = u"(?, ?, ?, ?)"; break;
    case 3: table = u"real_tags", row = u"(?, ?, ?, ?)"; break;
    case 4: table = u"date_tags", row = u"(?, ?, ?, ?, ?)"; break;
    default: table = u"guid_tags", row = u"(?, ?, ?, ?)"; break;
  }
  std::u16string sql = u"insert or replace into " + table + u" values " + row;
  for (int i = 1; i < rows; ++i) sql += u", " + row;
  return rowsStatements_.emplace(key, database_->Prepare(sql + u";")).first->second;
}

// Works in two passes. The first turns strings into strids, dates into text, and sorts the values
// by kind; the second inserts each kind in groups, so 35 ints go as 16, 16 and 3 rows. There is no
// result and no change event: StoreItem runs this inside its transaction and checks
// LIBSTATE_FAILED afterwards. The rows point at the caller's values, which must stay alive until
// the return.
void LibraryDatabase::WriteNewRowValues(int32_t mid, const std::vector<const TagValue*>& values) {
  struct Row {
    const TagValue* value;
    int64_t strid;
    std::u16string date;
  };
  // Kinds 1 (string), 2 (int), 3 (real), 4 (date), 6 (GUID); blobs go one by one.
  std::array<std::vector<Row>, 7> rows;
  Lock();
  if (!Database()) {
    Unlock();
    return;
  }
  for (const TagValue* value : values) {
    if (state_.load() & LIBSTATE_FAILED) break;
    const uint32_t kind = TagKindOf(value->tag);
    switch (kind) {
      case 1: {
        // Done in the first pass because a tag row needs its strid. A string that could not be
        // stored is dropped from the list.
        const int64_t strid = StoreString(value->text, static_cast<int32_t>(value->text.size()));
        if (strid) rows[1].push_back({value, strid, {}});
        break;
      }
      case 2:
      case 3:
      case 6: rows[kind].push_back({value, 0, {}}); break;
      case 4: {
        std::u16string text;
        value->ToText(&text);
        if (!text.empty()) rows[4].push_back({value, 0, std::move(text)});
        break;
      }
      // Blobs take the single-value path, without event or staging. A tag of an unknown kind lands
      // here too and is skipped with S_FALSE, so it never indexes `rows`.
      default: WriteTagValue(mid, *value, false, nullptr, false); break;
    }
  }
  bool stringsWritten = false;
  for (uint32_t kind : {1u, 2u, 3u, 4u, 6u}) {
    const std::vector<Row>& list = rows[kind];
    for (size_t first = 0; first < list.size(); first += kRowsPerStatement) {
      // A failed library stops further inserts; the caller sees the flag and rolls back.
      if (state_.load() & LIBSTATE_FAILED) break;
      const int count = static_cast<int>(std::min<size_t>(kRowsPerStatement, list.size() - first));
      SqliteStatement& insert = RowsStatement(kind, count);
      // Must equal the number of question marks per row in RowsStatement. For the third date row,
      // i is 2 and `at` is 10: mid, tag and instance go to 11 to 13, the two date texts to 14 and
      // 15.
      const int columns = kind == 4 ? 5 : 4;
      for (int i = 0; i < count; ++i) {
        const Row& row = list[first + static_cast<size_t>(i)];
        const int at = i * columns;
        insert.BindInt(at + 1, mid);
        insert.BindInt(at + 2, Bound(row.value->tag));
        insert.BindInt(at + 3, row.value->instance);
        BindValueColumns(insert, at + 4, *row.value, row.strid, row.date);
      }
      if (insert.Execute() > 0 && kind == 1) stringsWritten = true;
    }
  }
  if (stringsWritten) {
    stringOrphans_.fetch_add(1);
    // The maintenance thread waits out a batch; the batch's end wakes it.
    if (!(state_.load() & LIBSTATE_BATCH_WRITE)) WakeMaintenance();
  }
  Unlock();
  InvalidateOtherItems(mid, nullptr);
}

// Returns the strid of an equal stored text, or of a new row, or 0 on failure. It takes no lock
// and does not check the database, so the caller must have done both.
int64_t LibraryDatabase::StoreString(std::u16string_view text, int32_t length) {
  const int32_t hash = StringDataHash(text);
  {
    SqliteStatement& find = statements_[kSlotFindStr];
    // The hash alone does not identify a text, so the length and the text itself are bound as
    // well. Note that the insert below takes the same three values in another order: length, text,
    // hash.
    find.BindInt(1, hash);
    find.BindInt(2, length);
    find.BindText(3, text);
    SqliteRowReader row = find.Step();
    if (!row.AtEnd()) return row.GetInt64(0, 0);
  }
  SqliteStatement& insert = statements_[kSlotStrData];
  insert.BindInt(1, length);
  insert.BindText(2, text);
  insert.BindInt(3, hash);
  return insert.Execute() > 0 ? database_->LastInsertRowId() : 0;
}

// `change` is 0 for a written value and 1 for a deleted one. The record is built only if someone
// subscribed to this tag.
void LibraryDatabase::RaiseItemChanged(uint32_t change, TagId tag, int32_t instance, int32_t mid, MediaItem* writer) {
  if (!HasSubscribers(EVT_LIBRARY_ITEM_CHANGED, tag)) return;
  ItemChangeRecord record;
  record.change = change;
  record.tag = tag;
  record.instance = static_cast<uint32_t>(instance);
  Bstr source = nullptr;
  // An item that knows its own source saves a query by mid. The string it hands out belongs to
  // this call and is freed after the notification.
  if (writer && Succeeded(writer->GetSource(&source))) {
    Notify(EVT_LIBRARY_ITEM_CHANGED, source ? source : u"", &record);
    plat::text::SysFreeString(source);
  } else {
    NotifyByMid(EVT_LIBRARY_ITEM_CHANGED, mid, &record);
  }
}

// An extended tag loses just the given instance; for other tags the instance is not part of the
// condition, so every row of the tag goes. Deleting a value that does not exist changes no row but
// still returns S_OK and raises the event.
HRESULT LibraryDatabase::DeleteTagValue(int32_t mid, TagId tag, int32_t instance, MediaItem* writer) {
  const std::u16string_view table = LibraryTableForTag(tag);
  if (table.empty()) return E_FAIL;
  Lock();
  if (!Database()) {
    Unlock();
    return E_FAIL;
  }
  const bool extended = IsExtendedTag(tag);
  SqliteStatement statement = database_->Prepare(u"delete from " + std::u16string(table) + u" where mid=? and tag=? " +
                                                 (extended ? u" and instance=? " : u"") + u";");
  statement.BindInt(1, mid);
  statement.BindInt(2, Bound(tag));
  if (extended) statement.BindInt(3, instance);
  const int changed = statement.Execute();
  // Only strings and blobs refer to shared data, so only their removal can leave a data row
  // without users.
  if (changed > 0 && (TagKindOf(tag) == 1 || TagKindOf(tag) == 5)) {
    (TagKindOf(tag) == 1 ? stringOrphans_ : blobOrphans_).fetch_add(1);
    WakeMaintenance();
  }
  Unlock();
  if (changed < 0) return E_FAIL;
  InvalidateOtherItems(mid, writer);
  RaiseItemChanged(1, tag, instance, mid, writer);
  return S_OK;
}

// Empties the six tag tables for this mid in one transaction and leaves the media row in place.
// Either all the deletes are committed or none is.
HRESULT LibraryDatabase::DeleteAllTagValues(int32_t mid, MediaItem* writer) {
  Lock();
  if (!Database()) {
    Unlock();
    return E_FAIL;
  }
  bool ok = true;
  database_->BeginTransaction();
  for (const char16_t* sql : {u"delete from int_tags where mid=?;", u"delete from real_tags where mid=?;",
                              u"delete from date_tags where mid=?;", u"delete from guid_tags where mid=?;",
                              u"delete from str_tags where mid=?;", u"delete from blob_tags where mid=?;"}) {
    SqliteStatement statement = database_->Prepare(sql);
    statement.BindInt(1, mid);
    // After the first failure the remaining deletes are no longer executed, since `ok` is tested
    // first.
    ok = ok && statement.Execute() >= 0;
  }
  if (ok)
    ok = database_->CommitTransaction() > 0;
  else
    database_->RollbackTransaction();
  if (ok) {
    stringOrphans_.fetch_add(1);
    blobOrphans_.fetch_add(1);
    WakeMaintenance();
  }
  Unlock();
  if (!ok) return E_FAIL;
  InvalidateOtherItems(mid, writer);
  // A null detail instead of a record: the event concerns the item as a whole, not one tag.
  if (HasSubscribers(EVT_LIBRARY_ITEM_CHANGED, 0)) {
    const std::u16string source = GetSourceOfMid(mid);
    Notify(EVT_LIBRARY_ITEM_CHANGED, source.c_str(), nullptr);
  }
  return S_OK;
}

// `out` is written only on success, so it keeps its old content when the call fails.
HRESULT LibraryDatabase::CountTagValues(int32_t mid, int32_t* out) {
  if (!out) return E_POINTER;
  if (mid == 0) return E_FAIL;
  Lock();
  HRESULT result = E_FAIL;
  if (Database()) {
    SqliteStatement& statement = statements_[kSlotCount];
    for (int i = 1; i <= 6; ++i) statement.BindInt(i, mid);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) {
      *out = row.GetInt(0, 0);
      result = S_OK;
    }
  }
  Unlock();
  return result;
}

// Ends the running batch only if it holds staged rows of this mid; a batch for other rows goes on.
// The flag is cleared after this call's lock level has been released.
void LibraryDatabase::EndBatchForMid(int32_t mid) {
  Lock();
  const bool staged = (state_.load() & LIBSTATE_BATCH_WRITE) && batchMids_.count(mid) != 0;
  Unlock();
  if (staged) SetFlags(0, LIBSTATE_BATCH_WRITE);
}

// An unknown mid and a closed database both give an empty string.
std::u16string LibraryDatabase::GetSourceOfMid(int32_t mid) {
  std::u16string source;
  Lock();
  if (Database()) {
    SqliteStatement statement = database_->Prepare(u"select source from media where mid=?;");
    statement.BindInt(1, mid);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) source = row.GetText(0, u"");
  }
  Unlock();
  return source;
}

// Subscribers are checked first, so that without them the source is not queried at all.
void LibraryDatabase::NotifyByMid(int32_t event, int32_t mid, const void* detail) {
  if (!HasSubscribers(event, 0)) return;
  const std::u16string source = GetSourceOfMid(mid);
  Notify(event, source.c_str(), detail);
}

// --- The blob store ---

// What blob records of this library's values report to.
class LibraryDatabase::BlobStoreAdapter final : public BlobStore {
 public:
  // Holds the library without a reference. The library owns this adapter, so a counted reference
  // would keep both alive forever; AdjustBlobEntry holds the library for entries in use instead.
  explicit BlobStoreAdapter(LibraryDatabase* library) : library_(library) {}
  BlobEntryHandle GetBlobEntryFor(const void* bytes, uint32_t size, uint32_t crc) override {
    return library_->GetBlobEntryFor(bytes, size, crc);
  }
  int AdjustBlobEntry(BlobEntryHandle entry, int delta) override { return library_->AdjustBlobEntry(entry, delta); }
  bool ReadBlobBytes(BlobEntryHandle entry, void* buffer, uint32_t size) override {
    return library_->ReadBlobBytes(entry, buffer, size) == S_OK;
  }
  int CompareBlobEntries(BlobEntryHandle a, BlobEntryHandle b) override { return library_->CompareBlobEntries(a, b); }

 private:
  LibraryDatabase* library_;
};

// Values compare their store pointer with this object to tell the library's own records from
// foreign ones, so it has to exist before blob values are read.
void LibraryDatabase::MakeBlobStore() { blobStore_ = std::make_unique<BlobStoreAdapter>(this); }

int32_t LibraryDatabase::InsertBlobRow(const void* bytes, uint32_t size, uint32_t crc) {
  SqliteStatement& insert = statements_[kSlotBlobData];
  insert.BindBlob(1, bytes, static_cast<int>(size));
  insert.BindInt64(2, size);
  // The CRC is kept as a signed number: 0xFFFFFFFF becomes -1. The lookups by (size, CRC) cast it
  // the same way and would miss the row otherwise.
  insert.BindInt64(3, static_cast<int32_t>(crc));
  return insert.Execute() > 0 ? static_cast<int32_t>(database_->LastInsertRowId()) : 0;
}

// A blob is identified by its size and CRC. A failed library still finds stored blobs but adds
// none. The result is 0 for empty or oversized input and when nothing could be stored.
int32_t LibraryDatabase::FindOrStoreBlob(const void* bytes, uint32_t size, uint32_t crc) {
  if (!bytes || size == 0 || size > 0x7FFFFFFF) return 0;
  Lock();
  int32_t blobId = 0;
  if (Database()) {
    SqliteStatement& find = statements_[kSlotFindBlob];
    find.BindInt64(1, size);
    find.BindInt64(2, static_cast<int32_t>(crc));
    {
      SqliteRowReader row = find.Step();
      if (!row.AtEnd()) blobId = row.GetInt(0, 0);
    }
    if (!blobId && !(state_.load() & LIBSTATE_FAILED)) blobId = InsertBlobRow(bytes, size, crc);
  }
  Unlock();
  return blobId;
}

BlobEntryHandle LibraryDatabase::GetBlobEntryFor(const void* bytes, uint32_t size, uint32_t crc) {
  const int32_t blobId = FindOrStoreBlob(bytes, size, crc);
  return blobId > 0 ? GetBlobEntry(blobId) : kNoBlobEntry;
}

// The handle is the blob id itself, and there is one entry per id. A new entry starts without
// references; records claim it through AdjustBlobEntry.
BlobEntryHandle LibraryDatabase::GetBlobEntry(int32_t blobId) {
  if (blobId <= 0) return kNoBlobEntry;
  plat::sync::CriticalSectionLock guard(stateLock_);
  std::unique_ptr<BlobStoreEntry>& entry = blobEntries_[blobId];
  if (!entry) {
    entry = std::make_unique<BlobStoreEntry>();
    entry->blobId = blobId;
  }
  return static_cast<BlobEntryHandle>(blobId);
}

// An entry with references keeps the library alive: records may outlive every item that read them.
int LibraryDatabase::AdjustBlobEntry(BlobEntryHandle entry, int delta) {
  if (entry == 0 || entry == kNoBlobEntry || delta == 0) return 0;
  // The library's own count is changed only after the guard below is gone: a last Release under
  // stateLock_ would destroy the lock while it is held.
  int libraryRefs = 0;
  {
    plat::sync::CriticalSectionLock guard(stateLock_);
    auto it = blobEntries_.find(static_cast<int32_t>(entry));
    if (it == blobEntries_.end()) return 0;
    BlobStoreEntry& e = *it->second;
    if (delta > 0) {
      // The library is held once per entry, not once per record: going 0, 1, 2 and back to 0 makes
      // one AddRef and one Release.
      if (e.refCount == 0) libraryRefs = 1;
      e.refCount += static_cast<uint32_t>(delta);
    } else {
      // Stops at zero instead of wrapping: a delta of -3 on a count of 2 gives 0. The entry is
      // then erased and its handle finds nothing.
      for (int i = 0; i < -delta && e.refCount > 0; ++i) --e.refCount;
      if (e.refCount == 0) {
        blobEntries_.erase(it);
        libraryRefs = -1;
      }
    }
  }
  if (libraryRefs > 0) AddRef();
  if (libraryRefs < 0) Release();  // may be the last reference: nothing of this object is used after it
  return 0;
}

// An entry's blobId has three states: positive while the row exists, negative when the row was
// removed and its bytes are kept in `copy`, and 0 when they were lost. The second state is stored
// again here. An entry kept as -12 may come back as row 40; its handle stays 12.
int32_t LibraryDatabase::ResolveBlobId(BlobEntryHandle entry) {
  if (entry == 0 || entry == kNoBlobEntry) return 0;
  std::vector<uint8_t> copy;
  uint32_t crc = 0;
  {
    plat::sync::CriticalSectionLock guard(stateLock_);
    auto it = blobEntries_.find(static_cast<int32_t>(entry));
    if (it == blobEntries_.end()) return 0;
    const BlobStoreEntry& e = *it->second;
    if (e.blobId > 0) return e.blobId;
    if (!e.copy || e.size == 0) return 0;
    // The bytes are copied so that stateLock_ can be released before FindOrStoreBlob takes the
    // library lock. Other paths take the library lock first and stateLock_ second; holding them
    // the other way round could deadlock.
    copy.assign(e.copy.get(), e.copy.get() + e.size);
    crc = e.crc;
  }
  const int32_t blobId = FindOrStoreBlob(copy.data(), static_cast<uint32_t>(copy.size()), crc);
  if (blobId > 0) {
    plat::sync::CriticalSectionLock guard(stateLock_);
    // Looked up again, because the entry may have been erased while stateLock_ was not held.
    auto it = blobEntries_.find(static_cast<int32_t>(entry));
    if (it != blobEntries_.end()) {
      it->second->blobId = blobId;
      it->second->copy.reset();
      it->second->size = 0;
    }
  }
  return blobId;
}

HRESULT LibraryDatabase::ReadBlobBytes(BlobEntryHandle entry, void* buffer, uint32_t size) {
  if (!buffer || entry == 0 || entry == kNoBlobEntry) return E_FAIL;
  {
    // A kept copy is served without touching the database. This guard ends before Lock() below,
    // for the same lock order as in ResolveBlobId.
    plat::sync::CriticalSectionLock guard(stateLock_);
    auto it = blobEntries_.find(static_cast<int32_t>(entry));
    if (it != blobEntries_.end() && it->second->copy) {
      std::memcpy(buffer, it->second->copy.get(), std::min(size, it->second->size));
      return S_OK;
    }
  }
  Lock();
  HRESULT result = E_FAIL;
  const int32_t blobId = Database() ? ResolveBlobId(entry) : 0;
  if (blobId > 0 && Database()) {
    SqliteStatement& statement = statements_[kSlotBlobValue];
    statement.BindInt(1, blobId);
    SqliteRowReader row = statement.Step();
    // A stored blob larger than the buffer is refused, not cut short, so S_OK from here means the
    // whole blob was copied.
    if (!row.AtEnd() && row.GetInt64(1, 0) <= static_cast<int64_t>(size)) {
      int bytes = 0;
      const void* data = row.GetBlob(0, &bytes);
      if (data || bytes == 0) {
        std::memcpy(buffer, data, std::min<size_t>(size, static_cast<size_t>(std::max(bytes, 0))));
        result = S_OK;
      }
    }
  }
  Unlock();
  return result;
}

int LibraryDatabase::CompareBlobEntries(BlobEntryHandle a, BlobEntryHandle b) {
  if (a == b) return 0;
  const bool hasA = a != 0 && a != kNoBlobEntry, hasB = b != 0 && b != kNoBlobEntry;
  // A missing blob sorts before an existing one, and two missing ones are equal.
  if (!hasA || !hasB) return hasA == hasB ? 0 : (hasA ? 1 : -1);
  plat::sync::CriticalSectionLock guard(stateLock_);
  auto ia = blobEntries_.find(static_cast<int32_t>(a)), ib = blobEntries_.find(static_cast<int32_t>(b));
  const BlobStoreEntry none;
  const BlobStoreEntry& ea = ia != blobEntries_.end() ? *ia->second : none;
  const BlobStoreEntry& eb = ib != blobEntries_.end() ? *ib->second : none;
  auto sign = [](int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); };
  // Two blobs that both have rows are ordered by row id, without reading any bytes.
  if (ea.blobId > 0 && eb.blobId > 0) return sign(static_cast<int64_t>(ea.blobId) - eb.blobId);
  if (ea.blobId != 0 && eb.blobId != 0) return sign(static_cast<int64_t>(ea.crc) - eb.crc);
  return sign(static_cast<int64_t>(ea.blobId) - eb.blobId);
}

// Runs while the engine is deleting a blob row, which is the last chance to save bytes that a
// record may still need. Without an entry no value refers to the blob, and nothing is copied.
void LibraryDatabase::PreserveRemovedBlob(int32_t blobId, const void* bytes, uint32_t size, uint32_t crc) {
  plat::sync::CriticalSectionLock guard(stateLock_);
  auto it = blobEntries_.find(blobId);
  if (it == blobEntries_.end()) return;
  BlobStoreEntry& e = *it->second;
  if (e.blobId != blobId) return;
  // Allocation must not throw, as the call comes through the engine's C code. When it fails, the
  // entry is marked lost with blobId 0.
  std::unique_ptr<uint8_t[]> copy(size ? new (std::nothrow) uint8_t[size] : nullptr);
  if (!copy || !bytes) {
    e.blobId = 0;
    return;
  }
  std::memcpy(copy.get(), bytes, size);
  e.copy = std::move(copy);
  e.size = size;
  e.crc = crc;
  // The negated id marks the row as gone with its bytes kept: 12 becomes -12.
  e.blobId = -blobId;
}

void LibraryDatabase::OnBlobRemoved(void* self, int64_t blobId, const void* bytes, int size, int64_t, int64_t crc) {
  // The id is checked before it is narrowed to 32 bits, so a large row id cannot be mistaken for
  // another entry.
  if (blobId <= 0 || blobId > 0x7FFFFFFF || size < 0) return;
  static_cast<LibraryDatabase*>(self)->PreserveRemovedBlob(static_cast<int32_t>(blobId), bytes,
                                                           static_cast<uint32_t>(size), static_cast<uint32_t>(crc));
}

size_t LibraryDatabase::BlobEntryCount() {
  plat::sync::CriticalSectionLock guard(stateLock_);
  return blobEntries_.size();
}

// --- Blob streams ---

namespace {

// A blob of the library as a stream of fixed size. From opening to the last Release it holds one
// level of the library lock and an open transaction, so other threads wait for the library
// meanwhile. It should be short-lived and be released on the thread that opened it, since the
// levels of a re-entrant lock belong to a thread.
class LibraryBlobStream final : public Stream {
 public:
  LibraryBlobStream(LibraryDatabase* library, std::unique_ptr<SqliteBlobHandle> handle, bool writable, int32_t mid,
                    TagId tag, int32_t instance)
      : library_(library),
        handle_(std::move(handle)),
        writable_(writable),
        mid_(mid),
        tag_(tag),
        instance_(instance),
        size_(static_cast<uint32_t>(handle_->GetSize())) {
    library_->AddRef();
  }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kIID_IUnknown && iid != kIID_Stream) return E_NOINTERFACE;
    *out = static_cast<Stream*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.Add(); }
  uint32_t Release() override {
    const uint32_t left = refs_.Drop();
    if (left == 0) {
      // Kept in a local because the member is gone after `delete this`. The order is fixed: close
      // the blob, delete the stream, and only then drop the reference that may be the library's
      // last.
      LibraryDatabase* library = library_;
      library->CloseBlobStream(std::move(handle_), writable_, mid_, tag_, instance_, crc_);
      delete this;
      library->Release();
    }
    return left;
  }

  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    // Cut to what is left: at position 8 of 10, a request for 5 reads 2. Since the comparison
    // below uses the cut count, reading at the end returns S_OK with 0 bytes, and callers must
    // look at `read` to detect it.
    count = std::min(count, size_ - position_);
    const int got =
        count ? library_->ReadBlobAt(*handle_, buffer, static_cast<int>(count), static_cast<int>(position_)) : 0;
    if (read) *read = static_cast<uint32_t>(got);
    position_ += static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got) < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* data, uint32_t count, uint32_t* written) override {
    // The engine would answer a read-only handle with an error that fails the whole library.
    count = writable_ ? std::min(count, size_ - position_) : 0;
    // The CRC runs over the data in the order it is written, and CloseBlobStream stores it with
    // the blob.
    if (count) Crc32Update(crc_, data, count);
    const int put =
        count ? library_->WriteBlobAt(*handle_, data, static_cast<int>(count), static_cast<int>(position_)) : 0;
    if (written) *written = static_cast<uint32_t>(put);
    position_ += static_cast<uint32_t>(put);
    if (!writable_) return S_FALSE;
    return static_cast<uint32_t>(put) < count ? S_FALSE : S_OK;
  }
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    int64_t base;
    switch (origin) {
      case kSeekSet: base = 0; break;
      case kSeekCur: base = position_; break;
      case kSeekEnd: base = size_; break;
      default: return E_INVALIDARG;
    }
    int64_t target = base + move;
    if (target < 0) target = 0;
    // A target before the start becomes 0, but one past the end is ignored: from position 4 of 10,
    // moving 20 on stays at 4. The result is S_OK in both cases, so only newPosition tells.
    if (target <= static_cast<int64_t>(size_)) position_ = static_cast<uint32_t>(target);
    if (newPosition) *newPosition = position_;
    return S_OK;
  }
  // The engine's blob handles cannot change the size of a blob, so the size has to be right when
  // the stream is opened.
  HRESULT SetSize(uint64_t) override { return kStreamNotImplemented; }
  HRESULT CopyTo(Stream*, uint64_t, uint64_t*, uint64_t*) override { return kStreamNotImplemented; }
  HRESULT Commit(uint32_t) override { return kStreamNotImplemented; }
  HRESULT Revert() override { return kStreamNotImplemented; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return kStreamNotImplemented; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return kStreamNotImplemented; }
  HRESULT Stat(StreamStat* out, uint32_t flags) override {
    if (!out) return E_POINTER;
    if (flags) return E_INVALIDARG;
    *out = StreamStat();
    out->size = size_;
    return S_OK;
  }
  HRESULT Clone(Stream** out) override {
    if (out) *out = nullptr;
    return kStreamNotImplemented;
  }

 private:
  ~LibraryBlobStream() = default;

  RefCount refs_;
  LibraryDatabase* library_;
  std::unique_ptr<SqliteBlobHandle> handle_;
  bool writable_;
  int32_t mid_;
  TagId tag_;
  int32_t instance_;
  uint32_t crc_ = 0;
  // Never exceeds size_, which keeps the unsigned subtraction in Read and Write from wrapping.
  uint32_t position_ = 0;
  // Declared after handle_ on purpose: its initialiser reads the size through that member, which
  // must have taken over the handle by then.
  uint32_t size_;
};

}  // namespace

// With blobId 0 it creates a blob row of `size` bytes and opens it for writing; with an existing
// id it opens that row read-only and ignores `size`. Returns the blob id, or 0 with no stream.
int32_t LibraryDatabase::OpenBlobHandleStream(int32_t blobId, Stream** out, uint32_t size, int32_t mid, TagId tag,
                                              int32_t instance) {
  if (!out) return 0;
  *out = nullptr;
  if ((blobId == 0 && size == 0) || size > 0x7FFFFFFF) return 0;
  Lock();
  const bool isNew = blobId == 0;
  if (isNew && Database() && !(state_.load() & LIBSTATE_FAILED)) {
    // The row gets its full length in advance, filled with zeros, because writing through a handle
    // can only overwrite bytes that exist.
    SqliteStatement& insert = statements_[kSlotZeroBlob];
    insert.BindInt64(1, size);
    if (insert.Execute() > 0) blobId = static_cast<int32_t>(database_->LastInsertRowId());
  }
  std::unique_ptr<SqliteBlobHandle> handle;
  if (blobId > 0 && Database()) handle = database_->OpenBlob(isNew, "blob_data", "value", blobId);
  if (!handle) {
    Unlock();
    return 0;
  }
  // This second level belongs to the stream. The Unlock below returns the function's own level,
  // and CloseBlobStream returns this one and commits the transaction begun here.
  Lock();
  database_->BeginTransaction();
  *out = new LibraryBlobStream(this, std::move(handle), isNew, mid, tag, instance);
  Unlock();
  return blobId;
}

// The checks both stream openers begin with; on success the lock is held.
HRESULT LibraryDatabase::LockForBlobStream(TagId tag, Stream** out) {
  if (TagKindOf(tag) != 5) return E_INVALIDARG;
  if (!out) return E_FAIL;
  *out = nullptr;
  Lock();
  if (Database()) return S_OK;
  Unlock();
  return E_FAIL;
}

HRESULT LibraryDatabase::OpenBlobReadStream(int32_t mid, TagId tag, int32_t instance, Stream** out) {
  if (const HRESULT refused = LockForBlobStream(tag, out); Failed(refused)) return refused;
  int32_t blobId = 0;
  {
    SqliteStatement& statement = statements_[kSlotReadBlob];
    statement.BindInt(1, mid);
    statement.BindInt(2, Bound(tag));
    statement.BindInt(3, instance);
    SqliteRowReader row = statement.Step();
    if (!row.AtEnd()) blobId = row.GetInt(2, 0);
  }
  // On success the lock stays held after the Unlock below, by the level that now belongs to the
  // stream.
  if (blobId > 0) OpenBlobHandleStream(blobId, out, 0, mid, tag, instance);
  Unlock();
  return *out ? S_OK : E_FAIL;
}

// Creates the blob at its final size, then points the tag at it; the caller fills in the bytes
// afterwards through the stream.
HRESULT LibraryDatabase::OpenBlobWriteStream(int32_t mid, TagId tag, int32_t instance, Stream** out, uint32_t size,
                                             MediaItem* writer) {
  if (const HRESULT refused = LockForBlobStream(tag, out); Failed(refused)) return refused;
  const int32_t blobId = OpenBlobHandleStream(0, out, size, mid, tag, instance);
  bool ok = false;
  if (blobId) {
    SqliteStatement& link = statements_[kSlotWriteBlobTag];
    link.BindInt(1, mid);
    link.BindInt(2, Bound(tag));
    link.BindInt(3, instance);
    link.BindInt(4, blobId);
    ok = link.Execute() > 0;
    // Counted whether or not the link worked: a link may orphan the blob it replaced, and a failed
    // one leaves the new blob without a user.
    blobOrphans_.fetch_add(1);
    WakeMaintenance();
  }
  Unlock();
  if (!ok) {
    // Dropping the only reference closes the handle, ends the transaction and returns the stream's
    // lock level.
    if (*out) (*out)->Release();
    *out = nullptr;
    return E_FAIL;
  }
  InvalidateOtherItems(mid, writer);
  // Raised before any byte is written. Subscribers get a second event, with the blob's size, when
  // the stream is closed.
  RaiseItemChanged(0, tag, instance, mid, writer);
  return S_OK;
}

int LibraryDatabase::ReadBlobAt(SqliteBlobHandle& handle, void* buffer, int count, int offset) {
  Lock();
  const int got = handle.Read(buffer, count, offset);
  Unlock();
  return got;
}

int LibraryDatabase::WriteBlobAt(SqliteBlobHandle& handle, const void* data, int count, int offset) {
  Lock();
  const int put = handle.Write(data, count, offset);
  Unlock();
  return put;
}

// A written blob whose (size, CRC) another row already holds is the same blob: the value is moved to
// that row and the new one deleted, where the table's UNIQUE(bsize, bcrc) would refuse the update.
void LibraryDatabase::CloseBlobStream(std::unique_ptr<SqliteBlobHandle> handle, bool writable, int32_t mid, TagId tag,
                                      int32_t instance, uint32_t crc) {
  Lock();
  // Row id and size are read while the handle is open; it is then closed before its row is updated
  // or deleted and before the commit.
  const int64_t rowId = handle->GetRowId();
  const int size = handle->GetSize();
  handle->Close();
  if (writable && Database()) {
    int64_t existing = 0;
    {
      SqliteStatement& find = statements_[kSlotFindBlob];
      find.BindInt64(1, size);
      find.BindInt64(2, static_cast<int32_t>(crc));
      SqliteRowReader row = find.Step();
      if (!row.AtEnd()) existing = row.GetInt64(0, 0);
    }
    if (existing && existing != rowId) {
      // If new row 40 matches stored row 12, the tags move from 40 to 12 first and row 40 is
      // deleted after that, so no tag is left pointing at a deleted row.
      SqliteStatement move = database_->Prepare(u"update blob_tags set blobid = ? where blobid=?;");
      move.BindInt64(1, existing);
      move.BindInt64(2, rowId);
      move.Execute();
      SqliteStatement drop = database_->Prepare(u"delete from blob_data where blobid=?;");
      drop.BindInt64(1, rowId);
      drop.Execute();
    } else {
      // The CRC can be stored only now, after the writing is over.
      SqliteStatement update = database_->Prepare(u"update blob_data set bsize = ?, bcrc = ? where blobid=?;");
      update.BindInt64(1, size);
      update.BindInt64(2, static_cast<int32_t>(crc));
      update.BindInt64(3, rowId);
      update.Execute();
    }
  }
  // Ends the transaction that OpenBlobHandleStream began, for read-only streams as well.
  if (Database()) database_->CommitTransaction();
  Unlock();  // the stream's own level
  Unlock();
  // A read-only stream changed nothing, so no item is invalidated and no event raised.
  if (!writable) return;
  InvalidateOtherItems(mid, nullptr);
  if (HasSubscribers(EVT_LIBRARY_ITEM_CHANGED, tag)) {
    ItemChangeRecord record;
    record.tag = tag;
    record.instance = static_cast<uint32_t>(instance);
    record.blobSize = static_cast<uint32_t>(size);
    NotifyByMid(EVT_LIBRARY_ITEM_CHANGED, mid, &record);
  }
}

}  // namespace orv
