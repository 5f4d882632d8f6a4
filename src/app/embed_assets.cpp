// Build-time tool: turns the page folder into C++ constant data, each file Brotli-compressed,
// with the policy hashes of the two page scripts.
// Usage: embed_assets <output.cpp> <function name> <page folder> <relative path>...

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "src/app/script_hash.h"

namespace {

constexpr const char* hashed_scripts[] = {"/renderer.js", "/ipc-bridge.js"};

struct PageFile {
  std::string path;  // "/assets/logo.png"
  std::string bytes;
};

bool read_file(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

bool compress(const std::string& bytes, std::string& out) {
  out.resize(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return ok;
}

// Paths and hashes come from file names: write them as escaped literals, never raw.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 24 == 23) out << '\n';
  }
}

bool is_html(const std::string& path) { return path.ends_with(".html"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: embed_assets <output.cpp> <function name> <page folder> <relative path>...\n";
    return 2;
  }
  const std::string function = argv[2];
  const std::filesystem::path folder = argv[3];
  std::vector<PageFile> files;
  for (int i = 4; i < argc; ++i) {
    PageFile file{"/" + std::filesystem::path(argv[i]).generic_string(), {}};
    if (!read_file(folder / argv[i], file.bytes)) {
      std::cerr << "embed_assets: cannot read " << (folder / argv[i]) << '\n';
      return 1;
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });

  std::vector<std::string> hashes;
  for (const char* script : hashed_scripts) {
    auto it = std::find_if(files.begin(), files.end(), [&](const PageFile& f) { return f.path == script; });
    if (it == files.end()) {
      std::cerr << "embed_assets: the page folder has no " << script << '\n';
      return 1;
    }
    hashes.push_back(gravenholt::script_hash_source(it->bytes));
  }

  std::ostringstream out;
  out << "// Generated from the page folder by embed_assets; do not edit.\n"
         "#include \"src/app/asset_table.h\"\n\nnamespace gravenholt {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string compressed;
    if (!compress(files[i].bytes, compressed)) {
      std::cerr << "embed_assets: cannot compress " << files[i].path << '\n';
      return 1;
    }
    out << "constexpr unsigned char file_" << i << "[] = {\n";
    write_bytes(out, compressed);
    out << "};\n\n";
  }
  out << "constexpr AssetEntry files[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) out << "    {" << literal(files[i].path) << ", file_" << i << "},\n";
  out << "};\n\nconstexpr std::string_view global_script_hashes[] = {\n";
  for (const auto& hash : hashes) out << "    " << literal(hash) << ",\n";
  // The policy forbids inline scripts, so no page carries hashes of its own.
  out << "};\n\nconstexpr PageScriptHashes page_script_hashes[] = {\n";
  for (const auto& file : files)
    if (is_html(file.path)) out << "    {" << literal(file.path) << ", {}},\n";
  out << "};\n\n}  // namespace\n\n"
         "AssetTable "
      << function
      << "() {\n"
         "  return AssetTable(files, global_script_hashes, page_script_hashes);\n}\n\n"
         "}  // namespace gravenholt\n";

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
