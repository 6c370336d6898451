// The library's SQL scripts, compiled into the program as "TEXT" resources 107, 108, 109 and 184.
#include <cstdint>
#include <span>

#include "library/library_sql.h"
#include "platform/resources/resources.h"

namespace orv {
namespace {

// The script opens and commits its own transaction, so it can't run inside another one: SQLite
// refuses a nested begin. The WNOCASE collation has to be registered on the connection first,
// because building media_source_idx compares sources with it; two sources that differ only in case
// then collide as duplicates. Deleting a media row clears its rows in the tag tables through
// media_removed, but leaves str_data and blob_data alone, since tag rows refer to those values by
// id. Deleting from blob_data calls blobremoved before the row goes, while its value can still be
// read, so that function must be registered too.
constexpr char kCreateSchema[] = R"SQL(begin transaction;
create table config (name VARCHAR, value INTEGER, UNIQUE(name));
create table media (mid INTEGER PRIMARY KEY AUTOINCREMENT, source VARCHAR COLLATE WNOCASE, valid INTEGER, filesize INTEGER, filedatelow INTEGER, filedatehigh INTEGER, lastdate DATE, configuration NOT NULL DEFAULT 0, collection NOT NULL DEFAULT 0, mediatype NOT NULL DEFAULT 0, mediasubtype NOT NULL DEFAULT 0);
create table int_tags (mid INTEGER, tag INTEGER, instance INTEGER, value INTEGER, UNIQUE(mid, tag, instance));
create table real_tags (mid INTEGER, tag INTEGER, instance INTEGER, value REAL, UNIQUE(mid, tag, instance));
create table guid_tags (mid INTEGER, tag INTEGER, instance INTEGER, value BLOB, UNIQUE(mid, tag, instance));
create table date_tags (mid INTEGER, tag INTEGER, instance INTEGER, dvalue DATE, svalue VARCHAR, UNIQUE(mid, tag, instance));
create table str_tags (strtagid INTEGER PRIMARY KEY AUTOINCREMENT, mid INTEGER, tag INTEGER, instance INTEGER, strid INTEGER, UNIQUE(mid, tag, instance));
create table blob_tags (blobtagid INTEGER PRIMARY KEY AUTOINCREMENT, mid INTEGER, tag INTEGER, instance INTEGER, blobid INTEGER, UNIQUE(mid, tag, instance));
create table str_data (strid INTEGER PRIMARY KEY AUTOINCREMENT, slen INTEGER, value VARCHAR, shash INTEGER);
create table blob_data (blobid INTEGER PRIMARY KEY AUTOINCREMENT, value BLOB, bsize INTEGER, bcrc INTEGER, UNIQUE(bsize, bcrc));
create trigger media_removed after delete on media begin
  delete from int_tags where mid=old.mid;
  delete from real_tags where mid=old.mid;
  delete from guid_tags where mid=old.mid;
  delete from date_tags where mid=old.mid;
  delete from str_tags where mid=old.mid;
  delete from blob_tags where mid=old.mid;
end;
create trigger blob_data_removed before delete on blob_data begin
  select blobremoved(old.blobid, old.value, old.bsize, old.bcrc);
end;
create unique index media_source_idx on media(source);
create index media_coll_idx on media(collection);
create index media_type_idx on media(mediatype);
create index media_subt_idx on media(mediasubtype);
create index int_mid_idx on int_tags(mid);
create index real_mid_idx on real_tags(mid);
create index guid_mid_idx on guid_tags(mid);
create index date_mid_idx on date_tags(mid);
create index str_mid_idx on str_tags(mid);
create index blob_mid_idx on blob_tags(mid);
create index int_tag_idx on int_tags(tag, value, mid);
create index real_tag_idx on real_tags(tag);
create index guid_tag_idx on guid_tags(tag);
create index date_tag_idx on date_tags(tag, svalue, mid);
create index str_tag_idx on str_tags(tag, strid, mid);
create index blob_tag_idx on blob_tags(tag);
create index str_len_idx on str_data(slen);
create index str_hash_idx on str_data(shash);
create index blob_size_idx on blob_data(bsize);
commit transaction;
)SQL";

// Each statement says "if exists", so the script also works on a partly built database, and it
// names triggers and indexes that kCreateSchema doesn't make. It has no transaction of its own:
// unless the caller opens one, a failure midway leaves the earlier drops in place. Dropping a
// table fires no delete triggers, so blobremoved isn't called for the blobs that blob_data held.
// SQLite also forgets the AUTOINCREMENT counters with their tables, so after a rebuild mid starts
// from 1 again and an id remembered from before may name another row.
constexpr char kDropSchema[] = R"SQL(drop table if exists config;
drop trigger if exists media_removed;
drop trigger if exists blob_tag_removed;
drop trigger if exists blob_data_removed;
drop trigger if exists str_tag_removed;
drop trigger if exists str_data_removed;
drop trigger if exists str_tag_added;
drop trigger if exists blob_tag_added;
drop index if exists media_source_idx;
drop index if exists media_coll_idx;
drop index if exists media_type_idx;
drop index if exists media_subt_idx;
drop index if exists int_mid_idx;
drop index if exists real_mid_idx;
drop index if exists guid_mid_idx;
drop index if exists date_mid_idx;
drop index if exists str_mid_idx;
drop index if exists blob_mid_idx;
drop index if exists int_tag_idx;
drop index if exists real_tag_idx;
drop index if exists guid_tag_idx;
drop index if exists date_tag_idx;
drop index if exists str_tag_idx;
drop index if exists blob_tag_idx;
drop index if exists str_len_idx;
drop index if exists str_hash_idx;
drop index if exists blob_size_idx;
drop index if exists str_ref_idx;
drop index if exists str_strid_idx;
drop index if exists blob_ref_idx;
drop index if exists blob_blobid_idx;
drop table if exists media;
drop table if exists int_tags;
drop table if exists real_tags;
drop table if exists guid_tags;
drop table if exists date_tags;
drop table if exists str_tags;
drop table if exists blob_tags;
drop table if exists str_data;
drop table if exists blob_data;
)SQL";

// No unique keys: staged rows are moved in staging order, so a later value of one (mid, tag, instance)
// replaces an earlier one in the real table, and each staged write costs one insert.
constexpr char kStagingTables[] = R"SQL(drop table if exists temp_int_tags;
drop table if exists temp_real_tags;
drop table if exists temp_guid_tags;
drop table if exists temp_date_tags;
drop table if exists temp_str_tags;
drop table if exists temp_str_tag_data;
drop table if exists temp_blob_tags;
create temp table temp_int_tags (mid INTEGER, tag INTEGER, instance INTEGER, value INTEGER);
create temp table temp_real_tags (mid INTEGER, tag INTEGER, instance INTEGER, value REAL);
create temp table temp_guid_tags (mid INTEGER, tag INTEGER, instance INTEGER, value BLOB);
create temp table temp_date_tags (mid INTEGER, tag INTEGER, instance INTEGER, dvalue DATE, svalue VARCHAR);
create temp table temp_str_tags (tstid INTEGER PRIMARY KEY AUTOINCREMENT, mid INTEGER, tag INTEGER, instance INTEGER, value VARCHAR, slen INTEGER);
create temp table temp_str_tag_data (tstid INTEGER, strid INTEGER);
create temp table temp_blob_tags (mid INTEGER, tag INTEGER, instance INTEGER, blobid INTEGER);
)SQL";

// The three GUID columns from the rows' guid_tags values (collection 1-3, media type 1-4, subtype 1-8).
constexpr char kUpgrade27[] = R"SQL(alter table media add column collection NOT NULL DEFAULT 0;
alter table media add column mediatype NOT NULL DEFAULT 0;
alter table media add column mediasubtype NOT NULL DEFAULT 0;
update media set collection = (select case value
    when X'BB8751BEEE353A49925AED78F24CC36F' then 1
    when X'B67AA03D3A74DD4F83C85C6660D93AAE' then 2
    when X'881E83B9076DA847A18CC9AB2ACF40A9' then 3
    else 0 end from guid_tags where guid_tags.mid=media.mid and guid_tags.tag=413116 order by instance limit 1)
  where mid in (select mid from guid_tags where tag=413116);
update media set mediatype = (select case value
    when X'78F81ED2BC87774292EA585E16C7AFD9' then 1
    when X'E505B435B66D7E45B79FBB24EEC5C9F4' then 2
    when X'3608B25B29DC9143B036417F56D7F3C7' then 3
    when X'88F8BCF1D3074D40BCDE4F9FAD68424C' then 4
    else 0 end from guid_tags where guid_tags.mid=media.mid and guid_tags.tag=413117 order by instance limit 1)
  where mid in (select mid from guid_tags where tag=413117);
update media set mediasubtype = (select case value
    when X'3A5E2C6B99141C429E36C91157B387E1' then 1
    when X'D072009037924040A500DE5FABC5F0AC' then 2
    when X'B1347ED260287940A9BFA1B6F58386B7' then 3
    when X'F6E36F01460E9441A367126D265E1655' then 4
    when X'00D2C2DF149B7249AB5FEC4E43B466DA' then 5
    when X'83A477D18F527E40A6ACBA9E6FB59360' then 6
    when X'A0941224D8C8614090C3768950613F21' then 7
    when X'022E4DE965D17B409B1001AFF2EA34D9' then 8
    else 0 end from guid_tags where guid_tags.mid=media.mid and guid_tags.tag=413118 order by instance limit 1)
  where mid in (select mid from guid_tags where tag=413118);
create index media_coll_idx on media(collection);
create index media_type_idx on media(mediatype);
create index media_subt_idx on media(mediasubtype);
)SQL";

// Takes the array by reference so that N is deduced from the literal; a plain pointer would not
// compile, and its length would be lost. The span doesn't own the text, so it must be given arrays
// with static storage, as the scripts here are.
template <size_t N>
std::span<const uint8_t> Bytes(const char (&text)[N]) {
  // N counts the literal's closing null, which is not part of the SQL: "abc" has N = 4 and gives 3
  // bytes.
  return {reinterpret_cast<const uint8_t*>(text), N - 1};
}

// Registration and lookup share this one name, so the two can't drift apart.
constexpr char kTextType[] = "TEXT";

// The lambda runs during static initialization, purely for its side effect; the stored value
// carries no information. The script arrays are constexpr and therefore ready before it runs. The
// order of initialization between source files is not fixed, so a static initializer elsewhere
// can't count on finding the scripts yet.
const bool g_registered = [] {
  plat::resources::RegisterResource(plat::resources::kProgram, kTextType, kScriptCreateSchema, Bytes(kCreateSchema));
  plat::resources::RegisterResource(plat::resources::kProgram, kTextType, kScriptDropSchema, Bytes(kDropSchema));
  // Temp tables belong to the connection that created them, so each connection that stages tags
  // has to run this script itself. Running it again drops the tables first and discards whatever
  // was still staged.
  plat::resources::RegisterResource(plat::resources::kProgram, kTextType, kScriptStagingTables, Bytes(kStagingTables));
  // Only for a database whose media table lacks the three columns: on one made by kCreateSchema
  // the first "alter table" fails on a duplicate column. Where a row has several values for a tag,
  // the lowest instance decides. A GUID that isn't listed gives 0, the same as a row without the
  // tag, which keeps the column default.
  plat::resources::RegisterResource(plat::resources::kProgram, kTextType, kScriptUpgrade27, Bytes(kUpgrade27));
  return true;
}();

}  // namespace

// Looks the script up by the id it was registered under. The view ends where the SQL ends and its
// length leaves out the closing null, so callers should pass its size along instead of relying on
// a terminator.
std::optional<std::string_view> LibraryScript(uint32_t id) {
  (void)g_registered;  // keeps the registrar linked with its user
  auto bytes = plat::resources::FindResource(plat::resources::kProgram, kTextType, id);
  // An unknown id gives nullopt, which stays distinct from a script that is found but empty.
  if (!bytes) return std::nullopt;
  // Only the pointer type changes here; the text isn't copied, so the view is good for as long as
  // the registered bytes are.
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace orv
