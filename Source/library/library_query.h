#pragma once
// Library queries: a query item's match entries turned into statements over the tag tables and run
// as a funnel of temporary mid tables, and the callbacks a query may name. Callbacks are registered in
// this process and named in a query by handle, so that no stored or downloaded query can make the
// library call an address.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/media_item.h"
#include "metadata/tag_value.h"
#include "pluginapi/tag_ids.h"

namespace orv {

class LibraryDatabase;
class SqliteDatabase;

// result = filter(candidate item, context word, out word). A result below 0 cancels the query.
using QueryFilterProc = int32_t (*)(MediaItem* item, int32_t context, uint32_t* out);
// The shape of a host message function, called with code 1: the query stops when it answers 0 with
// a non-zero out word.
using QueryCancelProc = int32_t (*)(int32_t code, int32_t context, void* in, uint32_t inSize, uint32_t* out,
                                    uint32_t* outSize);

// A handle (never 0) to store as the value of TAG_QUERY_PREFILTER / _POSTFILTER or TAG_QUERY_CANCEL.
// Handles are not reused; a query naming a handle that is unknown, or of the other kind, is refused.
int32_t RegisterQueryFilter(QueryFilterProc filter);
int32_t RegisterQueryCancel(QueryCancelProc cancel);
void UnregisterQueryCallback(int32_t handle);
// Null for an unknown handle or one of the other kind.
QueryFilterProc FindQueryFilter(int32_t handle);
QueryCancelProc FindQueryCancel(int32_t handle);

// A query's entries in an in-memory item's order (instance as a signed number, then TagId).
using QueryEntries = std::vector<TagValue>;

// The entry (tag, instance), or null.
const TagValue* FindQueryEntry(const QueryEntries& query, TagId tag, int32_t instance);

// Whether an entry is one of the query's groups (TAG_QUERY_GROUP, any instance).
bool IsGroupEntry(const TagValue& entry);
// Whether the funnel asks anything of an entry: a group, or a match (an ordinary tag, a missing tag, or
// one of the library's date tags). A query without such entries passes its whole source.
bool IsFunnelEntry(const TagValue& entry);

// A set of media ids as a statement meets a tag table with it: `from` + " alias" + `join` + the table.
struct MidSource {
  std::u16string from, join;
};

// `table` (a mid table or a parenthesised select) as a statement should take it. When it holds a small
// part of the library the statement walks it and looks each id up in the tag table; else the engine
// may walk the tag's index instead.
MidSource LeadWith(SqliteDatabase& db, std::u16string_view table);

// Copies the media ids of `source` that pass one match into `destination`: S_OK when it copied any
// (the has/lacks forms always answer S_OK), S_FALSE when the entry is not a match, E_ABORT when it
// copied none, E_FAIL without a database, for an operator that does not fit the tag's kind, or a
// missing-tag match without its tag. The caller holds the library lock; table names are our own.
HRESULT BuildMatchSql(LibraryDatabase& library, std::u16string_view source, std::u16string_view destination,
                      int32_t depth, const TagValue& match, const QueryEntries& query, uint32_t flags);

// Narrows `source` by every match of the query (grouped matches united first) into `destination`:
// S_OK when some match copied ids, S_FALSE when none did or there was none, a failure otherwise. A
// non-zero cancel word stops it between statements. Depths 0-3 have tables.
HRESULT BuildFunnelSql(LibraryDatabase& library, std::u16string_view source, std::u16string_view destination,
                       int32_t depth, const QueryEntries& query, uint32_t flags, const std::atomic<int32_t>* cancel);

// Text made safe to stand between single quotes in a statement: quotes doubled, NULs dropped (the
// engine would end the statement there) and unpaired surrogates replaced (the engine's conversion would
// take the next unit with them, a closing quote included).
std::u16string SqlLiteralText(std::u16string_view text);

}  // namespace orv
