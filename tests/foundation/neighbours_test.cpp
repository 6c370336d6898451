// The neighbours the foundation asks for: with nothing installed the fixed tables answer; an installed
// table takes every call until it is removed again.
#include <gtest/gtest.h>

#include "foundation/neighbours/doubles/button_table_double.h"
#include "foundation/neighbours/skin_types.h"

namespace orv::foundation_neighbours_test {
namespace {

TEST(ButtonTableNeighbour, FixedTableUntilOneIsInstalled) {
  EXPECT_EQ(GetButtonCount(), 20);
  EXPECT_EQ(FindButtonByKey(0x26), 1);
  EXPECT_EQ(FindButtonByKeyValue(0x26 | 0x200000), 16);
  EXPECT_EQ(FindButtonByKeyValue(0x41), -1);
  EXPECT_EQ(GetButtonKeyValue(15), 0x0D);
  // Valid positions run from 0 to 19; 20 and -1 lie outside and give -1.
  EXPECT_EQ(GetButtonKeyValue(20), -1);
  EXPECT_EQ(GetButtonKeyValue(-1), -1);

  ButtonTableDouble table;
  // User buttons follow the 20 fixed ones, so 0x41 is at position 20 and 0x42 at 21.
  table.SetUserButtons({0x41, 0x42});
  InstallButtonTable(&table);
  EXPECT_EQ(GetButtonCount(), 22);
  EXPECT_EQ(FindButtonByKeyValue(0x42), 21);
  SetButtonAction(21, 7, nullptr, nullptr, false);
  SetButtonAction(22, 9, nullptr, nullptr, false);  // outside: ignored
  EXPECT_EQ(table.ButtonAction(21), 7);
  EXPECT_EQ(table.ButtonAction(22), 0);
  // New user entries start without actions.
  table.SetUserButtons({0x43});
  EXPECT_EQ(table.ButtonAction(20), 0);
  EXPECT_EQ(GetButtonKeyValue(20), 0x43);

  // The installed table is a local object, so it has to be removed before the test returns and the
  // pointer dangles.
  InstallButtonTable(nullptr);
  EXPECT_EQ(GetButtonCount(), 20);
}

// A table with a single row, used to show that an installed table replaces the fixed rows
// entirely: row 1 fails while it is in place.
class OneRow final : public SkinFileTypes {
 public:
  bool Extension(int row, std::u16string* extension) override {
    if (row != 0) return false;
    *extension = u".zip";
    return true;
  }
};

TEST(SkinFileTypesNeighbour, FixedRowsUntilATableIsInstalled) {
  std::u16string extension;
  const char16_t* const fixed[] = {u".osz", u".wsz", u".skn"};
  for (int row = 0; row < 3; ++row) {
    ASSERT_TRUE(GetSkinFileExtension(row, &extension));
    EXPECT_EQ(extension, fixed[row]);
  }
  // Callers can walk the rows until the first false, as rows past either end are refused.
  EXPECT_FALSE(GetSkinFileExtension(3, &extension));
  EXPECT_FALSE(GetSkinFileExtension(-1, &extension));

  OneRow table;
  InstallSkinFileTypes(&table);
  ASSERT_TRUE(GetSkinFileExtension(0, &extension));
  EXPECT_EQ(extension, u".zip");
  EXPECT_FALSE(GetSkinFileExtension(1, &extension));
  // Removes the local table; row 1 answers from the fixed rows again.
  InstallSkinFileTypes(nullptr);
  ASSERT_TRUE(GetSkinFileExtension(1, &extension));
  EXPECT_EQ(extension, u".wsz");
}

}  // namespace
}  // namespace orv::foundation_neighbours_test
