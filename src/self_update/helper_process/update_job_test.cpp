/*
 * Pins down the update job record: its exact written form, paths kept byte for byte, refusal of
 * paths that are not UTF-8, which inputs the reader accepts in object or array form, the message
 * for each refusal, and how string escapes are decoded.
 */
#include "src/self_update/helper_process/update_job.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gravenholt {
namespace {

// Mixed letter case, and the round trip keeps it: the sha256 is carried as given.
const std::string digest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

Job sample_job() {
  return Job{
      .pid = 4242,
      .target = "/games/Gravenholt/gravenholt-updater.exe",
      .staged = "/games/Gravenholt/gravenholt-updater.v0.8.0.4242.tmp",
      .backup = "/games/Gravenholt/gravenholt-updater_tmp.exe",
      .sha256 = digest,
      .app_data = "/home/player/.config/com.gravenholt.launcher",
      .target_identity = {.device = 2049, .inode = 131074},
      .restart = "/home/player/bin/gravenholt",
  };
}

// target_identity here is 2049 × 2^64 + 131074, the sample's device and inode as one number.
const std::string sample_bytes =
    R"({"pid":4242,"target":"/games/Gravenholt/gravenholt-updater.exe",)"
    R"("staged":"/games/Gravenholt/gravenholt-updater.v0.8.0.4242.tmp",)"
    R"("backup":"/games/Gravenholt/gravenholt-updater_tmp.exe",)"
    R"("sha256":"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",)"
    R"("app_data":"/home/player/.config/com.gravenholt.launcher",)"
    R"("target_identity":37797378607030871392258,"restart":"/home/player/bin/gravenholt"})";

// Matching exact bytes shows there are no blanks and that keys follow the declared order; reading
// them back must give the same job.
TEST(UpdateJob, IsWrittenCompactlyWithItsKeysInDeclaredOrder) {
  EXPECT_EQ(write_update_job(sample_job()), sample_bytes);
  EXPECT_EQ(read_update_job(sample_bytes), sample_job());
}

TEST(UpdateJob, KeepsEveryByteOfItsPathsThroughTheFile) {
  Job job = sample_job();
  job.target = "C:\\Games\\Grävenholt \"Ω\"\\updater.exe";
  job.staged = std::string("/games/tab\there/ctl\x01\x1f/del\x7f.tmp");
  const auto bytes = write_update_job(job);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // Backslashes and quotes in the path come out escaped, while ä and Ω stay raw UTF-8.
  EXPECT_NE(bytes->find(R"("target":"C:\\Games\\Grävenholt \"Ω\"\\updater.exe")"), std::string::npos) << *bytes;
  EXPECT_NE(bytes->find("\"staged\":\"/games/tab\\there/ctl\\u0001\\u001f/del\x7f.tmp\""), std::string::npos) << *bytes;
  EXPECT_EQ(read_update_job(*bytes), job);
}

TEST(UpdateJob, RefusesToWriteAPathThatIsNotText) {
  Job job = sample_job();
  // \xff can begin no UTF-8 character; the literal is split so that the 'a' after it is not read
  // as a further hex digit.
  job.app_data = std::string("/home/pl\xff" "ayer/.config");
  EXPECT_EQ(write_update_job(job), std::unexpected(std::string("path contains invalid UTF-8 characters")));
}

// Replaces the first occurrence of `from`, which must occur, or replace throws std::out_of_range.
std::string with(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(UpdateJob, IsReadFromEitherRecordFormAndRefusedOtherwise) {
  // The array form gives the eight values in the field table's order, without keys.
  const std::string array_form =
      R"([4242,"/games/Gravenholt/gravenholt-updater.exe","/games/Gravenholt/gravenholt-updater.v0.8.0.4242.tmp",)"
      R"("/games/Gravenholt/gravenholt-updater_tmp.exe","ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",)"
      R"("/home/player/.config/com.gravenholt.launcher",37797378607030871392258,"/home/player/bin/gravenholt"])";
  // An accepted record is the sample job, with the pid given here.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::uint32_t> pid;
  };
  // The keys are in reverse order; the reader matches values by key, so this still gives the
  // sample job.
  const std::string reordered = R"({"restart":"/home/player/bin/gravenholt","target_identity":37797378607030871392258,)"
                                R"("app_data":"/home/player/.config/com.gravenholt.launcher",)"
                                R"("sha256":"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",)"
                                R"("backup":"/games/Gravenholt/gravenholt-updater_tmp.exe",)"
                                R"("staged":"/games/Gravenholt/gravenholt-updater.v0.8.0.4242.tmp",)"
                                R"("target":"/games/Gravenholt/gravenholt-updater.exe","pid":4242})";
  const Case table[] = {
      {"keys in another order", reordered, 4242},
      {"unknown keys with nested values", with(sample_bytes, "{", R"({"extra":{"a":[1,{"b":null}],"c":"}"},"more":[[],-1.5e3,true],)"), 4242},
      {"the array form", array_form, 4242},
      {"blanks around and between", " \t\r\n" + with(with(sample_bytes, ":4242,", " :\n4242 , "), "{", "{ ") + "\n ", 4242},
      {"escaped characters in a key", with(sample_bytes, R"("backup")", R"("b\u0061ckup")"), 4242},
      {"a key in capitals is unknown, so pid is missing", with(sample_bytes, R"("pid")", R"("PID")"), std::nullopt},
      {"a key given twice with the same value", with(sample_bytes, "{", R"({"pid":4242,)"), std::nullopt},
      {"a missing key", with(sample_bytes, R"(,"app_data":"/home/player/.config/com.gravenholt.launcher")", ""), std::nullopt},
      {"seven values in the array form", with(array_form, R"(,"/home/player/bin/gravenholt")", ""), std::nullopt},
      {"nine values in the array form", with(array_form, "]", R"(,"x"])"), std::nullopt},
      {"a comma before the closing bracket", with(array_form, "]", ",]"), std::nullopt},
      {"a comma before the closing brace", with(sample_bytes, "\"}", "\",}"), std::nullopt},
      {"the largest pid", with(sample_bytes, "4242", "4294967295"), 4294967295},
      {"a pid beyond 32 bits", with(sample_bytes, "4242", "4294967296"), std::nullopt},
      {"a negative pid", with(sample_bytes, "4242", "-1"), std::nullopt},
      {"a pid with a fraction", with(sample_bytes, "4242", "1.0"), std::nullopt},
      {"a pid with an exponent", with(sample_bytes, "4242", "1e3"), std::nullopt},
      {"a pid with a leading zero", with(sample_bytes, "4242", "04242"), std::nullopt},
      {"a pid as a string", with(sample_bytes, "4242", "\"4242\""), std::nullopt},
      {"a path as a number", with(sample_bytes, R"("/games/Gravenholt/gravenholt-updater.exe")", "7"), std::nullopt},
      {"an identity as a string", with(sample_bytes, "37797378607030871392258", "\"37797378607030871392258\""),
       std::nullopt},
      {"an identity beyond 128 bits", with(sample_bytes, "37797378607030871392258", "340282366920938463463374607431768211456"),
       std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF" + sample_bytes, std::nullopt},
      {"content after the record", sample_bytes + " x", std::nullopt},
      {"a second record", sample_bytes + sample_bytes, std::nullopt},
      {"a value of another kind", R"("job")", std::nullopt},
      {"nothing but blanks", " \n\t ", std::nullopt},
      {"a string that is not UTF-8", with(sample_bytes, "Gravenholt/gravenholt-updater.exe", "Gr\xe4venholt.exe"), std::nullopt},
      {"an unpaired surrogate escape", with(sample_bytes, "Gravenholt/gravenholt-updater.exe", "\\ud800.exe"), std::nullopt},
      {"a raw control character in a string", with(sample_bytes, "Gravenholt/gravenholt-updater.exe", "a\nb.exe"), std::nullopt},
      {"an unterminated object", sample_bytes.substr(0, sample_bytes.size() - 1), std::nullopt},
  };
  for (const Case& c : table) {
    const auto job = read_update_job(c.bytes);
    // ASSERT ends the test at the first wrong acceptance or refusal, as a refused job has no value
    // to compare.
    ASSERT_EQ(job.has_value(), c.pid.has_value()) << c.what << ": " << c.bytes;
    if (!job) continue;
    Job expected = sample_job();
    // Only the pid differs among accepted cases, so reordered, padded, extended or array records
    // must otherwise equal the sample.
    expected.pid = *c.pid;
    EXPECT_EQ(*job, expected) << c.what;
  }
}

// The helper writes the refusal to its log: it must say what is wrong where it is wrong.
TEST(UpdateJob, NamesWhatItRefuses) {
  const std::string path = "/games/Gravenholt/gravenholt-updater.exe";
  // Each message names the first thing wrong as the reader meets it: a blank where a comma belongs
  // before "backup" gives "expected ',' or '}'", and a comma before the closing brace leaves a key
  // expected, hence "expected a string". "-1" reads as a number but fails as a pid, while
  // "4294967296" is out of range.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "expected a record object or array"},
      {R"("job")", "expected a record object or array"},
      {sample_bytes + " {}", "content after the record"},
      {with(sample_bytes, R"(,"backup")", R"( "backup")"), "expected ',' or '}' in the record"},
      {with(sample_bytes, "\"}", "\",}"), "expected a string"},
      {with(sample_bytes, R"("pid":)", R"("pid" )"), "expected ':' after a key"},
      {with(sample_bytes, "4242", "\"4242\""), "expected a number"},
      {with(sample_bytes, "4242", "-x"), "expected a number"},
      {with(sample_bytes, "4242", "1."), "expected digits after the decimal point"},
      {with(sample_bytes, "4242", "1e+"), "expected digits in the exponent"},
      {with(sample_bytes, "4242", "-1"), "pid must be an unsigned integer"},
      {with(sample_bytes, "4242", "4294967296"), "pid is out of range"},
      {with(sample_bytes, "{", R"({"pid":1,)"), "repeated key pid"},
      {with(sample_bytes, R"("pid":4242,)", ""), "missing key pid"},
      {with(sample_bytes, '"' + path + '"', "7"), "expected a string"},
      {with(sample_bytes, path, "\\u12"), "bad \\u escape"},
      {with(sample_bytes, path, "\\x"), "unknown escape"},
      {with(sample_bytes, path, "a\tb"), "control character in a string"},
      // The whole string is read before its text is judged.
      {with(sample_bytes, path, "\\udc00\\x"), "unknown escape"},
      {with(sample_bytes, path, "\\udc00"), "string is not UTF-8 text"},
      {R"({"pid":4242,"target":"open)", "unterminated string"},
      {R"({"pid":4242,"target":"\)", "unterminated escape"},
      {R"({"pid":4242,"target":"\u00)", "short \\u escape"},
      // Members it does not know are read as JSON and dropped.
      {with(sample_bytes, "{", R"({"x":[1 2],)"), "expected ',' between values"},
      {with(sample_bytes, "{", R"({"x":{"a":1,},)"), "expected a string"},
      {with(sample_bytes, "{", R"({"x":[tru],)"), "expected a number"},
      {with(sample_bytes, "{", R"({"x":[1,],)"), "expected a number"},
      {with(sample_bytes, "{", R"({"x":)" + std::string(130, '[') + std::string(130, ']') + ","),
       "too deeply nested"},
      // The array form holds the values in the fields' order.
      {"[4242]", "the record has too few values"},
      {R"([4242 "a"])", "the record has too few values"},
      {R"([4242,"a","b","c","d","e",1,"f","g"])", "the record has too many values"},
      {"[]", "expected a number"},
  };
  // The comparison is exact: the error is the reader's whole text, with no position or prefix
  // added.
  for (const auto& [bytes, error] : cases) {
    EXPECT_EQ(read_update_job(bytes), std::unexpected(std::string(error))) << bytes;
  }
  // A skipped value may stand 128 levels inside another, so 129 empty arrays are still read.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(read_update_job(with(sample_bytes, "{", R"({"x":)" + deep + ",")).has_value());
}

TEST(UpdateJob, DecodesEscapesIntoTheBytesTheyStandFor) {
  const auto job = read_update_job(with(sample_bytes, "/games/Gravenholt/gravenholt-updater.exe",
                                        R"(\/games\\\u00e4\ud83d\ude00\t\"x\".exe)"));
  ASSERT_TRUE(job.has_value()) << job.error();
  // native() is compared byte for byte, so every escape must have become exactly the bytes listed
  // here.
  EXPECT_EQ(job->target.native(), "/games\\\xC3\xA4\xF0\x9F\x98\x80\t\"x\".exe");
}

}  // namespace
}  // namespace gravenholt
