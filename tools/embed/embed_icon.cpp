// Build-time tool: the first image of a Windows icon file as RGBA constant data, rows from the
// top. Only uncompressed 32-bit images are taken; anything else fails the build.
// Usage: embed_icon <output.cpp> <icon.ico>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

int fail(const std::string& message) {
  std::cerr << "embed_icon: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: embed_icon <output.cpp> <icon.ico>");
  std::ifstream in(argv[2], std::ios::binary);
  const std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ico.size() < 22 || little_endian(ico, 2, 2) != 1 || little_endian(ico, 4, 2) == 0)
    return fail("not an icon file: " + std::string(argv[2]));

  const std::uint32_t image_size = little_endian(ico, 6 + 8, 4);
  const std::uint32_t image_at = little_endian(ico, 6 + 12, 4);
  if (std::uint64_t{image_at} + image_size > ico.size() || image_size < 40) return fail("the first image is cut off");
  const std::string image = ico.substr(image_at, image_size);
  const std::uint32_t header_size = little_endian(image, 0, 4);
  const std::uint32_t width = little_endian(image, 4, 4);
  const std::uint32_t height = little_endian(image, 8, 4) / 2;  // the colour rows, then the mask rows
  if (header_size != 40 || little_endian(image, 14, 2) != 32 || little_endian(image, 16, 4) != 0)
    return fail("the first image is not an uncompressed 32-bit bitmap");
  if (width == 0 || width > 256 || height == 0 || height > 256 || header_size + width * height * 4 > image.size())
    return fail("the first image has an unusable size");

  std::ostringstream out;
  out << "// Generated from the application icon by embed_icon; do not edit.\n"
      << "#include \"src/shell/window_icon.h\"\n\nnamespace gravenholt {\nnamespace {\n\n"
      << "constexpr unsigned char rgba[] = {\n";
  // Bitmap rows run bottom-up in blue, green, red, alpha order.
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::size_t line = header_size + std::size_t{height - 1 - row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t pixel = line + std::size_t{x} * 4;
      for (std::size_t channel : {2, 1, 0, 3}) out << static_cast<unsigned>(static_cast<unsigned char>(image[pixel + channel])) << ',';
    }
    out << '\n';
  }
  out << "};\n\n}  // namespace\n\nshell::WindowIcon default_window_icon() { return shell::WindowIcon{" << width << ", " << height
      << ", rgba}; }\n\n}  // namespace gravenholt\n";

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
