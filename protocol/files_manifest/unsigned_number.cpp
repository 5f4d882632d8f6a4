/*
 * Maps each NumberError to its fixed message; the final empty return only serves a value cast
 * outside the three enumerators.
 */
#include "protocol/files_manifest/unsigned_number.h"

namespace gravenholt {

std::string describe_number_error(NumberError error) {
  switch (error) {
    case NumberError::Empty:
      return "cannot parse integer from empty string";
    case NumberError::InvalidDigit:
      return "invalid digit found in string";
    case NumberError::TooLarge:
      return "number too large to fit in target type";
  }
  return {};
}

}  // namespace gravenholt
