// A stand-in for a program that the updater starts: appends one line, "started" and its
// arguments, to starts.log in its working folder, and ends.
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream log("starts.log", std::ios::app);
  log << "started";
  for (int i = 1; i < argc; ++i) log << ' ' << argv[i];
  log << '\n';
}
