/*
 * Tests serve_asset end to end against a table built in the test. FixtureTable Brotli-compresses
 * each file, sorts the files by path as AssetTable's lookup requires, and hands out AssetTable
 * views of its own buffers. The cases cover how request paths resolve and fall back to the
 * launcher page, content types found by sniffing or by extension, and the policy with its script
 * hashes and nonces. They also cover damaged streams and when a nonce is drawn. Nonce sources are
 * injected (counting down, fixed at 7, or empty), so expected bodies and policies can be written
 * out exactly.
 */
#include "src/shell/asset_request.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gravenholt::shell {
namespace {

// A small page folder, compressed the way the build does it.
class FixtureTable {
 public:
  // Sorting the pairs orders them by path first, which the table's lower_bound lookup depends on.
  explicit FixtureTable(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [path, bytes] : files) {
      // The output buffer is the encoder's worst-case bound plus some slack; `size` goes in as
      // that capacity and comes back as the stream's real length, which the resize below trims to.
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
      std::size_t size = out.size();
      BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            &size, reinterpret_cast<std::uint8_t*>(out.data()));
      out.resize(size);
      paths_.push_back(path);
      streams_.push_back(std::move(out));
    }
    // The spans are taken only after every stream is stored, so no later push into streams_ can
    // move the bytes they point at.
    for (std::size_t i = 0; i < paths_.size(); ++i)
      entries_.push_back({paths_[i], {reinterpret_cast<const unsigned char*>(streams_[i].data()), streams_[i].size()}});
  }
  // Each call gives a fresh view over the current entries, so a table taken after damage() sees
  // the shortened stream. Both pages list no hashes of their own, so page_hashes yields just
  // 'sha256-A' 'sha256-B' for them.
  AssetTable table() const { return AssetTable(entries_, hashes_, pages_); }
  // Cuts a file's stream to its first half, so the decoder runs out of input before the end and
  // get() reports the file as missing.
  void damage(std::string_view path) {
    for (std::size_t i = 0; i < paths_.size(); ++i)
      if (paths_[i] == path) entries_[i].compressed = entries_[i].compressed.first(entries_[i].compressed.size() / 2);
  }

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> streams_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hashes_{"'sha256-A'", "'sha256-B'"};
  // Only these two paths have hash entries; serve_asset treats any key ending in .html as a page
  // and uses an empty list when page_hashes gives nothing.
  std::vector<PageScriptHashes> pages_{{"/index.html", {}}, {"/runtime-smoke.html", {}}};
};

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string jpeg = "\xff\xd8\xff\xe0 jpeg";
// The length is given because the bytes begin with a zero, which would end a plain C string at
// once and leave it empty.
const std::string ttf = std::string("\x00\x01\x00\x00\x00\x0f", 6);

// Used by most tests: both pages, the other file types, a README whose extension is not in the
// type table, and an .svg file whose bytes are the PNG's, to show the extension overriding
// sniffing.
FixtureTable page_folder() {
  return FixtureTable({
      {"/index.html", "<p>launcher</p>"},
      {"/runtime-smoke.html", "<p>smoke</p>"},
      {"/renderer.js", "render();"},
      {"/styles.css", "p{}"},
      {"/assets/logo.png", png},
      {"/assets/quenwood_bg_down.jpg", jpeg},
      {"/fonts/PurplePurse-Regular.ttf", ttf},
      {"/fonts/OFL.txt", "licence"},
      {"/fonts/README.md", "note"},
      {"/assets/drawing.svg", png},
  });
}

// This policy has script-src but no style-src; the pages in page_folder carry no placeholders, so
// only the hashes are added to it.
constexpr std::string_view policy = "default-src 'self'; script-src 'self'; frame-src https://h";

TEST(ServeAsset, ResolvesRequestsToFilesWithTheirTypes) {
  struct Case {
    std::string_view request, key, type;
  };
  // For "/runtime-smoke" the candidates are "/runtime-smoke" and then "/runtime-smoke.html", which
  // exists. For "/assets", none of "/assets", "/assets.html" or "/assets/index.html" exists, so
  // the last candidate, "/index.html", answers.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html?x=1#top", "/index.html", "text/html"},
      {"/runtime-smoke", "/runtime-smoke.html", "text/html"},
      {"/assets", "/index.html", "text/html"},              // no such file: the launcher page
      {"/assets/logo.png/", "/assets/logo.png", "image/png"},  // one trailing "/" dropped
      {"/assets/quenwood%5Fbg%5Fdown.jpg", "/assets/quenwood_bg_down.jpg", "image/jpeg"},
      {"/fonts/PurplePurse-Regular.ttf", "/fonts/PurplePurse-Regular.ttf", "application/font-sfnt"},
      {"/renderer.js", "/renderer.js", "text/javascript"},
      {"/styles.css", "/styles.css", "text/css"},
      {"/fonts/OFL.txt", "/fonts/OFL.txt", "text/plain"},
      {"/fonts/README.md", "/fonts/README.md", "text/html"},
      {"/assets/drawing.svg", "/assets/drawing.svg", "image/svg+xml"},  // the extension wins over the bytes
      {"/%zz", "/index.html", "text/html"},                            // a broken escape names no file
  };
  const auto folder = page_folder();
  for (const auto& c : cases) {
    auto served = serve_asset(folder.table(), policy, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    // A policy must appear exactly when the served key ends in .html, including the fallback
    // answers.
    EXPECT_EQ(served->security_policy.has_value(), c.key.ends_with(".html")) << c.request;
  }
}

TEST(ServeAsset, HtmlCarriesThePolicyWithTheScriptHashes) {
  auto served = serve_asset(page_folder().table(), policy, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "<p>launcher</p>");
  // The hashes go after the existing 'self' in script-src, while default-src and frame-src pass
  // through unchanged and in their original order.
  EXPECT_EQ(served->security_policy, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; frame-src https://h");
}

// The damaged page fails to decompress, so serve_asset tries the later candidates and lands on the
// launcher page. Once that page is damaged too, no candidate is left and the result is empty.
TEST(ServeAsset, ADamagedStreamCountsAsMissing) {
  auto folder = page_folder();
  folder.damage("/runtime-smoke.html");
  auto served = serve_asset(folder.table(), policy, "/runtime-smoke.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  folder.damage("/index.html");
  EXPECT_FALSE(serve_asset(folder.table(), policy, "/nothing"));
}

// get() decompresses on every call, so each request must yield the full original bytes again.
TEST(ServeAsset, ServesTheSameBytesEveryTime) {
  const auto folder = page_folder();
  EXPECT_EQ(serve_asset(folder.table(), policy, "/assets/logo.png")->body, png);
  EXPECT_EQ(serve_asset(folder.table(), policy, "/assets/logo.png")->body, png);
}

// A folder holding only the launcher page, so every request path resolves to it.
FixtureTable launcher_page(std::string html) {
  return FixtureTable(std::vector<std::pair<std::string, std::string>>{{"/index.html", std::move(html)}});
}

// Numbers counted down from the largest 64-bit value, so each is fresh and all twenty digits show.
class CountingNonces {
 public:
  // The lambda captures this, so the CountingNonces must outlive every call of the source. Each
  // call returns the current value and then lowers it by one.
  NonceSource source() {
    return [this]() -> std::optional<std::uint64_t> { return next_--; };
  }

 private:
  std::uint64_t next_ = 18446744073709551615u;
};

TEST(ServeAsset, APageWithNoncePlaceholdersCarriesFreshNumbersThatItsPolicyAllows) {
  const FixtureTable folder = launcher_page(R"(<script nonce="__GRAVENHOLT_SCRIPT_NONCE__">a()</script>)"
                                            R"(<style nonce="__GRAVENHOLT_STYLE_NONCE__">p{}</style>)"
                                            R"(<script nonce="__GRAVENHOLT_SCRIPT_NONCE__">b()</script>)");
  CountingNonces nonces;
  auto first = serve_asset(folder.table(), "default-src 'self'; script-src 'self'; style-src 'self'", "/", nonces.source());
  ASSERT_TRUE(first);
  // One number is drawn per kind, not per occurrence: both script placeholders get ...615 and the
  // single style placeholder gets ...614.
  EXPECT_EQ(first->body, R"(<script nonce="18446744073709551615">a()</script>)"
                         R"(<style nonce="18446744073709551614">p{}</style>)"
                         R"(<script nonce="18446744073709551615">b()</script>)");
  EXPECT_EQ(first->security_policy,
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'nonce-18446744073709551615'; "
            "style-src 'self' 'nonce-18446744073709551614'");
  // The second page draws ...613 and ...612. This policy has no style-src, so one is appended
  // after script-src with 'self' and the style nonce.
  auto second = serve_asset(folder.table(), "script-src 'self'", "/", nonces.source());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->security_policy, "script-src 'self' 'sha256-A' 'sha256-B' 'nonce-18446744073709551613'; "
                                     "style-src 'self' 'nonce-18446744073709551612'");
}

TEST(ServeAsset, ANonceAddsSelfWhereTheDirectiveLacksIt) {
  const FixtureTable folder = launcher_page(R"(<script nonce="__GRAVENHOLT_SCRIPT_NONCE__"></script>)");
  // In the first case, 'self' is added after the hashes because the directive lacks it. In the
  // second, there is no script-src at all, so one is appended with only 'self' and the nonce and
  // no hashes. In the third, 'selfish' is not an exact match, so 'self' is still added.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"script-src https://cdn.example", "script-src https://cdn.example 'sha256-A' 'sha256-B' 'self' 'nonce-7'"},
      {"default-src 'self'; img-src data:", "default-src 'self'; img-src data:; script-src 'self' 'nonce-7'"},
      {"script-src 'selfish'", "script-src 'selfish' 'sha256-A' 'sha256-B' 'self' 'nonce-7'"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(serve_asset(folder.table(), given, "/", [] { return std::optional<std::uint64_t>(7); })->security_policy,
              expected)
        << given;
}

TEST(ServeAsset, ANumberIsDrawnOnlyForAPageThatNeedsOne) {
  const NonceSource none = [] { return std::optional<std::uint64_t>(); };
  const auto folder = page_folder();
  // The plain launcher page has no placeholders, so the empty source is never asked and the page
  // is served with hashes only.
  auto plain = serve_asset(folder.table(), policy, "/", none);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->security_policy, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; frame-src https://h");
  // Without a fresh number the page is not served at all, rather than with a guessable one.
  const FixtureTable needs_one = launcher_page(R"(<style nonce="__GRAVENHOLT_STYLE_NONCE__"></style>)");
  EXPECT_FALSE(serve_asset(needs_one.table(), policy, "/", none));
}

}  // namespace
}  // namespace gravenholt::shell
