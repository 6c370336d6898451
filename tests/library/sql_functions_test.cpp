// The custom SQL functions and the WNOCASE collation on a real connection.
#include "library/library_sql.h"
#include "library_fixture.h"

namespace orv::testing::library_sql_functions_test {
namespace {

// Keeps the last error as UTF-16 whichever form reported it, so a test compares against one kind
// of text. The message is copied, as the view need not outlive the call.
class NullSink final : public LibraryErrorSink {
 public:
  void OnError(int, std::u16string_view message, const char16_t*) override { last = message; }
  void OnErrorNarrow(int, std::string_view message, const char*) override { last = plat::text::Utf8ToUtf16(message); }
  std::u16string last;
};

class SqlFunctions : public ::testing::Test {
 protected:
  // The functions belong to the connection, so they are registered after the open and before a
  // test evaluates anything.
  void SetUp() override {
    ASSERT_TRUE(db.Open(dir.u("f.db")));
    ASSERT_TRUE(RegisterLibrarySqlFunctions(db.Handle(), nullptr, nullptr));
  }
  int32_t Eval(const char16_t* expression) { return db.QueryInt(std::u16string(u"select ") + expression + u";"); }
  TestDir dir;
  NullSink sink;
  // Declared after the folder and the sink, so it is destroyed before them: the sink it points to
  // outlives it, and the file is closed before its folder object goes.
  SqliteDatabase db{&sink};
};

TEST_F(SqlFunctions, Results) {
  // wlike compares whole texts without case, and % is an ordinary character to it. An empty search
  // text is found by wcontainscase and wstartswith but not by wcontains.
  const struct {
    const char16_t* expression;
    int32_t result;
  } cases[] = {
      {u"wlike('ABC', 'abc')", 1},
      {u"wlike('abc', 'ab')", 0},
      {u"wlike('a%', 'abc')", 0},
      {u"wcontains('Abc', '')", 0},
      {u"wcontains('Abcd', 'BC')", 1},
      {u"wcontainscase('Abc', '')", 1},
      {u"wcontainscase('Abc', 'bc')", 1},
      {u"wcontainscase('Abc', 'BC')", 0},
      {u"wstartswith('Abc', '')", 1},
      {u"wstartswith('Abc', 'aB')", 1},
      {u"wstartswith('Ab', 'Abc')", 0},
      {u"wphrasequery('one two', 'two')", 1},
      {u"wphrasequery('one two', 'three')", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.result) << plat::text::Utf16ToUtf8(c.expression);
}

TEST_F(SqlFunctions, BadArgumentsGiveInvalidArgumentsAndNoRow) {
  // The calls cover NULL in either place, too few or too many arguments, and a number where text
  // is expected.
  for (const char16_t* expression :
       {u"wlike(NULL, 'a')", u"wcontains('a', NULL)", u"wstartswith('a')", u"wphrasequery(1, 'a')",
        u"wcontainscase('a', 'b', 'c')", u"blobremoved(1, 2, 3, 4)"}) {
    // Cleared each time, so the message of an earlier call cannot satisfy the check for this one.
    sink.last.clear();
    EXPECT_EQ(Eval(expression), -1) << plat::text::Utf16ToUtf8(expression);
    EXPECT_EQ(sink.last, u"invalid arguments") << plat::text::Utf16ToUtf8(expression);
  }
}

TEST_F(SqlFunctions, WnocaseOrdersCaseInsensitivelyShorterFirst) {
  db.Exec("create table s (v VARCHAR COLLATE WNOCASE); create unique index s_idx on s(v);");
  // Length decides only when one text begins the other: abc comes before ABCD, yet b comes last
  // although it is the shortest.
  db.Exec("insert into s values ('ABCD'); insert into s values ('abc'); insert into s values ('b');");
  SqliteRowReader rows = db.Query(u"select v from s order by v;");
  std::vector<std::u16string> order;
  // The reader already stands on the first row after the query, so the end is tested before the
  // first Next, which would otherwise skip that row.
  for (bool more = !rows.AtEnd(); more; more = rows.Next()) order.push_back(rows.GetText(0, u""));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"abc", u"ABCD", u"b"}));
  EXPECT_EQ(db.QueryInt(u"select count(*) from s where v = 'aBC';"), 1);
  EXPECT_LT(db.Exec("insert into s values ('AbC');"), 0);  // the unique index sees them as one
  // Odd addresses and texts longer than one 32-unit chunk compare the same.
  std::u16string a(70, u'x'), b(71, u'X');
  // The text is copied one byte into the buffer, to an address not aligned for 16-bit units.
  // Lengths are passed in bytes: 70 units are 140 bytes, or two chunks of 32 and a rest of 6. The
  // 71-unit text matches up to there and is longer, so it sorts after.
  std::vector<char> odd(2 + a.size() * 2);
  std::memcpy(odd.data() + 1, a.data(), a.size() * 2);
  EXPECT_LT(CompareWnocase(odd.data() + 1, static_cast<int>(a.size() * 2), b.data(), static_cast<int>(b.size() * 2)),
            0);
  EXPECT_EQ(CompareWnocase(odd.data() + 1, static_cast<int>(a.size() * 2), a.data(), static_cast<int>(a.size() * 2)),
            0);
}

// An index built by one form is read by the other (a UTF-16 file, another process): the two must
// never disagree on the order.
TEST(Wnocase, Utf8FormOrdersAsTheUtf16Form) {
  // Only the sign of a comparison carries meaning, so results of 5 and 1 count as the same order.
  auto sign = [](int n) { return (n > 0) - (n < 0); };
  const std::u16string longer(70, u'q');
  // The underscore and the bracket lie between Z and a in ASCII, so folding to upper or to lower
  // case would place them differently against letters. The others bring accents, Cyrillic case
  // pairs, a surrogate pair, and long texts that differ only after 70 units.
  const std::u16string texts[] = {u"",
                                  u"a",
                                  u"A",
                                  u"abc",
                                  u"ABCD",
                                  u"b",
                                  u"_",
                                  u"[x",
                                  u"Zebra",
                                  u"zebra_",
                                  u"\u00e9t\u00e9",
                                  u"\u00c9T\u00c9",
                                  u"\u00e9",
                                  u"e\u0301",
                                  u"\u0416x",
                                  u"\u0436X",
                                  u"\U0001F600",
                                  longer,
                                  longer + u"Q",
                                  longer + u"\u00e9"};
  // All 400 ordered pairs are compared, so each text also meets itself and each pair is tried both
  // ways round.
  for (const std::u16string& a : texts)
    for (const std::u16string& b : texts) {
      const int wide =
          CompareWnocase(a.data(), static_cast<int>(a.size() * 2), b.data(), static_cast<int>(b.size() * 2));
      // This does not fix which text comes first, only that both forms agree on it.
      EXPECT_EQ(sign(CompareWnocaseUtf8(plat::text::Utf16ToUtf8(a), plat::text::Utf16ToUtf8(b))), sign(wide))
          << plat::text::Utf16ToUtf8(a) << " / " << plat::text::Utf16ToUtf8(b);
    }
}

}  // namespace
}  // namespace orv::testing::library_sql_functions_test
