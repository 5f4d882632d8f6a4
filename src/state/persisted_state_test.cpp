#include "src/state/persisted_state.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <fstream>

#include "src/state/game_folder_key.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

LauncherConfig three_realms() {
  LauncherConfig config;
  for (const char* id : {"seasonal", "longterm", "test"}) config.realms.push_back({id, id, "https://s.test/", "", {}});
  return config;
}


// What start-up writes back after reading `stored` (nullopt: no file) for the game folder /Games/Client.
std::string start_up_rewrite(const std::optional<std::string>& stored) {
  ScratchFolder folder;
  const auto data_folder = folder.path() / "data";
  if (stored) {
    std::filesystem::create_directories(data_folder);
    std::ofstream(data_folder / "launcher-state.json", std::ios::binary) << *stored;
  }
  auto data = initial_state_data(three_realms(), load_persisted_state(data_folder), "/Games/Client");
  EXPECT_TRUE(save_persisted_state(data_folder, data).has_value());
  return read_file(data_folder / "launcher-state.json");
}

std::string document(std::string_view realm, std::string_view source, std::string_view selections) {
  return "{\n  \"selectedRealm\": \"" + std::string(realm) + "\",\n  \"downloadSource\": \"" + std::string(source) +
         "\",\n  \"modificationSelections\": " + std::string(selections) + "\n}";
}

const std::string defaults = document("seasonal", "auto", "{\n    \"/Games/Client\": {}\n  }");

TEST(PersistedState, StartUpRewritesWhatItReadInTheWrittenForm) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    std::string written;
  } cases[] = {
      {"no file", std::nullopt, defaults},
      {"empty file", "", defaults},
      {"spaces only", "   \n", defaults},
      {"lone brace", "{", defaults},
      {"truncated", R"({"selectedRealm":"longterm","downloadSou)", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"selectedRealm\":\"longterm\"}", defaults},
      {"not utf-8", "{\"selectedRealm\":\"long\xFFterm\"}", defaults},
      {"top value of another type", "\"longterm\"", defaults},
      {"repeated key", R"({"selectedRealm":"longterm","selectedRealm":"test"})", defaults},
      {"source in capitals spoils a valid realm", R"({"selectedRealm":"longterm","downloadSource":"VPS"})", defaults},
      {"wrong type", R"({"selectedRealm":"longterm","modificationSelections":{"/x":{"g":1}}})", defaults},
      {"four array elements", R"(["longterm","cdn",{},1])", defaults},
      {"trailing text", R"({"selectedRealm":"longterm"} x)", defaults},
      {"unconfigured realm", R"({"selectedRealm":"Longterm","downloadSource":"cdn"})",
       document("seasonal", "cdn", "{\n    \"/Games/Client\": {}\n  }")},
      {"null realm, source as object", R"({"selectedRealm":null,"downloadSource":{"vps":null}})",
       document("seasonal", "vps", "{\n    \"/Games/Client\": {}\n  }")},
      {"source named twice, also by the same name", R"({"selectedRealm":"longterm","downloadSource":{"vps":null,"vps":null}})",
       defaults},
      {"source named twice in the array form", R"(["longterm",{"vps":null,"vps":null}])", defaults},
      {"array of one", R"(["longterm"])", document("longterm", "auto", "{\n    \"/Games/Client\": {}\n  }")},
      {"unknown keys dropped, other folders kept",
       R"({"extra":[1,{"a":2}],"downloadSource":"yandex","modificationSelections":{"/other":{"b":"2","a":"1"}}})",
       document("seasonal", "yandex",
                "{\n    \"/Games/Client\": {},\n    \"/other\": {\n      \"a\": \"1\",\n      \"b\": \"2\"\n    }\n  }")},
      {"the folder's entry takes its place among the others",
       R"({"modificationSelections":{"/z":{},"/Games/Client":{"g":"o"},"/A":{"g":"p"}}})",
       document("seasonal", "auto",
                "{\n    \"/A\": {\n      \"g\": \"p\"\n    },\n    \"/Games/Client\": {\n      \"g\": \"o\"\n    },\n"
                "    \"/z\": {}\n  }")},
      // Earlier versions folded the key: the choice is still the folder's, and the folded
      // entry, which may be another folder's, stays as it was.
      {"a choice stored under the folded key",
       R"({"modificationSelections":{"/games/client":{"fx":"low"}}})",
       document("seasonal", "auto",
                "{\n    \"/Games/Client\": {\n      \"fx\": \"low\"\n    },\n    \"/games/client\": {\n      "
                "\"fx\": \"low\"\n    }\n  }")},
      {"the folder's own entry before the folded one",
       R"({"modificationSelections":{"/games/client":{"fx":"low"},"/Games/Client":{}}})",
       document("seasonal", "auto",
                "{\n    \"/Games/Client\": {},\n    \"/games/client\": {\n      \"fx\": \"low\"\n    }\n  }")},
      {"the folder's entry becomes its selection; a repeated group keeps its last value",
       R"({"selectedRealm":"test","modificationSelections":{"/Games/Client":{"fx":"low","fx":"high"}}})",
       document("test", "auto", "{\n    \"/Games/Client\": {\n      \"fx\": \"high\"\n    }\n  }")},
  };
  for (const auto& c : cases) EXPECT_EQ(start_up_rewrite(c.stored), c.written) << c.name;
}

TEST(PersistedState, AGameFolderIsKeyedByItsPathAsItIs) {
  using namespace std::string_literals;
  EXPECT_EQ(game_folder_key("/Games/CLIENT"), "/Games/CLIENT");
  EXPECT_EQ(game_folder_key("/Spiele/\xC3\x9C" "ber"), "/Spiele/\xC3\x9C" "ber");
  // Every byte that is not UTF-8 text stands on its own: a stray byte, a sequence cut short
  // before another character, and one cut short by the end of the path.
  EXPECT_EQ(game_folder_key("/x/A\xFF"), "/x/A\0ff"s);
  EXPECT_EQ(game_folder_key("/x/\xE2\x82/y"), "/x/\0e2\0" "82/y"s);
  EXPECT_EQ(game_folder_key("/x/\xC3"), "/x/\0c3"s);
  EXPECT_NE(game_folder_key("/x/A\xFF"), game_folder_key("/x/A\xFE"));
  EXPECT_NE(game_folder_key("/x/A\xFF"), game_folder_key("/x/A\xEF\xBF\xBD"));
  // The key of earlier versions folds only A-Z.
  EXPECT_EQ(folded_game_folder_key("/Spiele/\xC3\x9C" "ber/X\xFF"), "/spiele/\xC3\x9C" "ber/x\xEF\xBF\xBD");  // Ü stays
}

// A choice under the folded key may have been stored for any folder whose path folds to it: it
// becomes this folder's only where no other folder stands under the lower-cased path.
TEST(PersistedState, TakesTheChoiceUnderTheFoldedKeyOnlyWhereItCanBeTheFoldersOwn) {
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> others;
    bool taken;
  };
  const Case cases[] = {
      {"no folder under the lower-cased path", "Game", {}, true},
      {"another folder under the lower-cased path", "Game", {"game"}, false},
      {"a link to this folder under the lower-cased path", "Game", {"game -> Game"}, true},
      {"a path that is lower case already", "game", {}, true},
      {"a path that is not UTF-8 text", "Game\xFF", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder root;
    const auto folder = root.path() / c.folder;
    std::filesystem::create_directory(folder);
    for (const std::string& other : c.others) {
      if (const auto arrow = other.find(" -> "); arrow != std::string::npos)
        std::filesystem::create_directory_symlink(other.substr(arrow + 4), root.path() / other.substr(0, arrow));
      else
        std::filesystem::create_directory(root.path() / other);
    }
    PersistedState stored;
    stored.modification_selections[folded_game_folder_key(folder)] = {{"interface", "modern"}};
    const auto data = initial_state_data(three_realms(), stored, folder);
    EXPECT_EQ(data.modifications.empty(), !c.taken);
  }
}

TEST(PersistedState, SaveWritesEscapedTextAndLeavesNoTemporaryFile) {
  ScratchFolder folder;
  LauncherStateData data;
  data.install_dir = "/C:\\Games";
  data.modifications = {{"patch\"1", "on"}};
  ASSERT_TRUE(save_persisted_state(folder.path(), data).has_value());
  EXPECT_EQ(read_file(folder.path() / "launcher-state.json"),
            document("seasonal", "auto", "{\n    \"/C:\\\\Games\": {\n      \"patch\\\"1\": \"on\"\n    }\n  }"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PersistedState, WithoutAGameFolderOnlyTheStoredFoldersAreWritten) {
  LauncherStateData data;
  EXPECT_EQ(persisted_state_text(data), document("seasonal", "auto", "{}"));
  data.modification_selections = {{"/x", {}}};
  EXPECT_EQ(persisted_state_text(data), document("seasonal", "auto", "{\n    \"/x\": {}\n  }"));
}

// A file the program never writes so large is damaged, whatever it holds: reading it whole
// could keep the window from opening for minutes.
TEST(PersistedState, AFileLargerThan16MiBIsReadAsDamaged) {
  ScratchFolder folder;
  const std::string stored = R"({"selectedRealm":"longterm"})";
  for (const std::size_t size : {persisted_state_size_limit, persisted_state_size_limit + 1}) {
    std::string text = stored;
    text.resize(size, ' ');  // blanks after the value are allowed
    write_file(folder.path() / "launcher-state.json", text);
    const auto expected = size <= persisted_state_size_limit ? std::optional<std::string>("longterm") : std::nullopt;
    EXPECT_EQ(load_persisted_state(folder.path()).selected_realm, expected) << size;
  }
}

// Every game folder the launcher has served keeps its entry, so the file grows with them; each
// save must stay linear in it (a quadratic writer took minutes for this many). Ten times the
// folders may cost about ten times as long, not a hundred. The runs are measured in the thread's
// own processor time, which other programs on a busy machine do not stretch, and compared with
// each other, not with a fixed limit.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(PersistedState, ManyStoredFoldersAreWrittenAndReadBackInLinearTime) {
  const auto save_and_load = [](int folders) {
    ScratchFolder folder;
    LauncherStateData data;
    data.install_dir = "/Games/Client";
    data.modifications = {{"interface", "modern"}};
    for (int i = 0; i < folders; ++i) data.modification_selections["/games/" + std::to_string(i)] = {{"g", "o"}};
    const double started = thread_seconds();
    EXPECT_TRUE(save_persisted_state(folder.path(), data).has_value());
    const PersistedState stored = load_persisted_state(folder.path());
    const double took = thread_seconds() - started;
    EXPECT_EQ(stored.modification_selections.size(), static_cast<std::size_t>(folders) + 1);
    EXPECT_EQ(stored.modification_selections.at("/Games/Client"), data.modifications);
    EXPECT_EQ(stored.modification_selections.at("/games/" + std::to_string(folders - 1)),
              (ModificationSelection{{"g", "o"}}));
    return took;
  };
  double small = 0;
  for (int run = 0; run < 3; ++run) small = std::max(small, save_and_load(30'000));
  const double large = save_and_load(300'000);
  EXPECT_LT(large, 40 * small);
}

TEST(PersistedState, SaveReportsTheFailedStep) {
  ScratchFolder folder;
  std::ofstream(folder.path() / "file") << "x";
  auto result = save_persisted_state(folder.path() / "file" / "data", LauncherStateData{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace gravenholt
