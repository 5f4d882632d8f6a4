// A stand-in for a program that the updater starts: appends one line, "started", the name of
// the file it was started as and its arguments, to starts.log in its working folder, and ends.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream log("starts.log", std::ios::app);
  log << "started " << std::filesystem::path(argv[0]).filename().string();
  for (int i = 1; i < argc; ++i) log << ' ' << argv[i];
  log << '\n';
}
