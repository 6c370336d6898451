// The update inventory over the core's module lists, filled by the core's loader from a folder of test
// libraries of every kind.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>
#include <vector>

#include "app/options/update_inventory.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"
#include "platform/device/device.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "pluginapi/records.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace app_update_inventory_test {

namespace {

using plat::text::Utf16ToUtf8;

// The test build names the folder as UTF-8, while the program folder and the loader take UTF-16.
const std::u16string kFolder = plat::text::Utf8ToUtf16(ORVANTO_APP_TEST_PLUGINS);
// The shared start of the expected documents. It leaves the update element open, so each expected
// text has to close it itself.
const std::string kFrame =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><update xmlns=\"http://www.quillora.com/orvanto/update\" ver=\"1\">";

// The program folder is state outside the test object, so the fixture points it at the test
// libraries for one test and then puts the previous folder back.
class UpdateInventory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the next line replaces it; the other way round, TearDown would restore the test
    // folder.
    folder_ = plat::folders::ProgramFolder();
    plat::folders::SetProgramFolder(kFolder);
  }
  void TearDown() override { plat::folders::SetProgramFolder(folder_); }
  std::u16string folder_;
};

// The element names and texts of a document as expat reads them; empty when it is not well-formed.
struct Parsed {
  // Names in the order of their start tags. A well-formed document has at least a root element, so
  // an empty list can only mean that parsing failed.
  std::vector<std::string> elements;
  std::vector<std::string> descriptions;
  std::string text;
  bool inDesc = false;
};

// Expat calls the handlers while XML_Parse runs, and each reaches the result through the user data
// pointer. The start handler empties the text, character data is appended, and the end handler
// stores the text if the element is a desc.
Parsed Parse(const std::string& xml) {
  Parsed parsed;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &parsed);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto* p = static_cast<Parsed*>(data);
        p->elements.emplace_back(name);
        p->inDesc = std::string(name) == "desc";
        // Drops what was collected before this tag, so a description holds only its own
        // characters.
        p->text.clear();
      },
      [](void* data, const XML_Char* name) {
        auto* p = static_cast<Parsed*>(data);
        if (std::string(name) == "desc") p->descriptions.push_back(p->text);
        p->inDesc = false;
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
    // The characters are not null-terminated, hence the length. Expat may deliver one text in
    // several calls, for example around the entities of R&amp;B, so the pieces are appended.
    static_cast<Parsed*>(data)->text.append(s, static_cast<size_t>(length));
  });
  // The final 1 says that no more input follows, so a document cut off before its last closing tag
  // counts as an error.
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  // The handlers may already have stored elements before the error was met; that partial result is
  // thrown away.
  if (!ok) return {};
  return parsed;
}

TEST_F(UpdateInventory, APlayerWithoutPlugInsWritesTheWholeFrame) {
  plat::device::Profile device;
  device.platform = plat::device::Platform::Smartphone;
  device.osMajor = 5;
  device.osMinor = 2;
  device.oem = "Acme & Sons <HTC>";
  plat::device::ScopedProfile profile(device);
  // A built-in decoder has the program as its library: never listed.
  static orv::DecModule builtIn = {.description = u"Built-in"};
  orv::ModuleRegistries().RegisterDecoderModule(&builtIn, nullptr, nullptr);
  const std::string inventory = Utf16ToUtf8(orv::BuildUpdateInventory());
  // The plugins element is written even with nothing in it, and the maker's name goes through the
  // same escaping as the descriptions.
  EXPECT_EQ(inventory, kFrame +
                           "<platform>SmartPhone</platform><os>5.2.0</os><oem>Acme &amp; Sons &lt;HTC&gt;</oem>"
                           "<products><product><name>Orvanto</name><version>4.1</version><plugins></plugins>"
                           "</product></products></update>");
  EXPECT_FALSE(Parse(inventory).elements.empty());
}

TEST_F(UpdateInventory, EveryLoadedModuleIsListedInTheTablesOrder) {
  plat::device::Profile device;
  device.oem = "Linux";
  plat::device::ScopedProfile profile(device);
  const std::vector<orv::LoadedPlugin> loaded =
      orv::DiscoverPlugins(orv::ModuleRegistries(), kFolder, nullptr, nullptr);
  ASSERT_EQ(loaded.size(), 4u);  // the visualization library of an unknown header version is let go
  const std::string inventory = Utf16ToUtf8(orv::BuildUpdateInventory());
  // Four libraries give six entries, because gen_inventory.so and vis_inventory.so hold two
  // modules each and both entries repeat the file and version. The kinds come in the order
  // general, decoder, dsp, visualization.
  EXPECT_EQ(inventory,
            kFrame +
                "<platform>PocketPC</platform><os>5.2.0</os><oem>Linux</oem>"
                "<products><product><name>Orvanto</name><version>4.1</version><plugins>"
                "<plugin type=\"general\"><desc>Inventory Tools</desc><file>gen_inventory.so</file>"
                "<ver>1.2.3.4</ver></plugin>"
                "<plugin type=\"general\"><desc>R&amp;B &lt;live&gt;</desc><file>gen_inventory.so</file>"
                "<ver>1.2.3.4</ver></plugin>"
                "<plugin type=\"decoder\"><desc>Test Decoder</desc><file>dec_inventory.so</file><ver>0</ver></plugin>"
                "<plugin type=\"dsp\"><desc>Gain \"x2\"</desc><file>dsp_inventory.so</file><ver>0</ver></plugin>"
                "<plugin type=\"visualization\"><desc>Test Vis - Bars</desc><file>vis_inventory.so</file>"
                "<ver>2.0.0.7</ver></plugin>"
                "<plugin type=\"visualization\"><desc>Test Vis - Dots &amp; Lines</desc>"
                "<file>vis_inventory.so</file><ver>2.0.0.7</ver></plugin>"
                "</plugins></product></products></update>");
  const Parsed parsed = Parse(inventory);
  ASSERT_FALSE(parsed.elements.empty()) << "not well-formed";
  // Reading the document back must undo the escaping: R&amp;B &lt;live&gt; becomes R&B <live>
  // again.
  EXPECT_EQ(parsed.descriptions, (std::vector<std::string>{"Inventory Tools", "R&B <live>", "Test Decoder",
                                                           "Gain \"x2\"", "Test Vis - Bars",
                                                           "Test Vis - Dots & Lines"}));
}

// The harness prints the inventory of what lies beside it: one well-formed line.
TEST(UpdateInventoryTool, PrintsTheInventoryOfThePlugInsBesideIt) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "update-inventory", "null", "ORVANTO_DISPLAY=none ORVANTO_DEVICE=smartphone:176x220 ");
  ASSERT_EQ(run.status, 0) << run.err;
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // and leaves the rest of the output open.
  EXPECT_EQ(run.out.rfind(kFrame + "<platform>SmartPhone</platform><os>5.2.0</os>", 0), 0u) << run.out;
  // back() and size() - 1 below need at least one character.
  ASSERT_GE(run.out.size(), 1u);
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_FALSE(Parse(run.out.substr(0, run.out.size() - 1)).elements.empty()) << run.out;
  // A surplus argument must make the tool fail.
  EXPECT_NE(RunTool(dir, "update-inventory extra").status, 0);
}

TEST(UpdateInventoryText, EntitiesInOrderAndNoCharacterXmlForbids) {
  // The ampersand has to be handled first or in a single pass: replacing < before & would turn <
  // into &amp;lt;. Quotes stay, as they need no escaping in element text. Tab, line feed and
  // return are the control characters below a space that XML 1.0 allows. A surrogate is kept only
  // as half of a pair. The control character literal is split before the b, which would otherwise
  // be read as another hex digit.
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"R&B <live>", u"R&amp;B &lt;live&gt;"},
      {u"&lt;", u"&amp;lt;"},
      {u"'quoted' \"text\"", u"'quoted' \"text\""},
      {u"tab\tline\nreturn\r", u"tab\tline\nreturn\r"},
      {std::u16string(u"a\x01\x1F" u"b\uFFFE\uFFFF"), u"ab"},
      {std::u16string(u"lone ") + char16_t(0xD800) + u"x" + char16_t(0xDC00), u"lone x"},
      {u"pair \U0001F3B5", u"pair \U0001F3B5"},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::EscapeInventoryText(c.in), c.out) << Utf16ToUtf8(c.out);
}

}  // namespace

}  // namespace app_update_inventory_test
