// Reads a files.xml on standard input and applies the updater's own reading of it: the format,
// the path rules, the tree layout and the validation. Prints nothing and exits 0 when the
// updater would accept it; prints the updater's message and exits 1 when it would refuse it.
// tools/publish runs it, so that a release never reaches players in a form their updater refuses.

#include <iostream>
#include <iterator>
#include <string>

#include "protocol/files_manifest/files_manifest_reader.h"

int main() {
  const std::string document{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (std::cin.bad()) {
    std::cerr << "cannot read files.xml from standard input\n";
    return 2;
  }
  const auto manifest = gravenholt::parse_files_manifest(document);
  if (manifest) return 0;
  std::cout << manifest.error() << '\n';
  return 1;
}
