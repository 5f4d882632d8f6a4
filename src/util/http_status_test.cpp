/*
 * Tests that http_status_text pairs each registered code with its phrase, and that codes without a
 * phrase, inside or outside the ranges the registered codes use, get the unknown-code text after
 * the number.
 */
#include "src/util/http_status.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(HttpStatusText, GivesTheRegisteredPhraseOrSaysThereIsNone) {
  const std::pair<long, std::string> cases[] = {
      {409, "409 Conflict"},
      {500, "500 Internal Server Error"},
      {100, "100 Continue"},
      {511, "511 Network Authentication Required"},
      {451, "451 Unavailable For Legal Reasons"},
      {306, "306 <unknown status code>"},  // registered as unused
      {418, "418 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  // Each case compares the whole text, number and space included.
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

}  // namespace
}  // namespace gravenholt
