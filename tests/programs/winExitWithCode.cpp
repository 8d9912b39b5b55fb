// A console program that ends with the exit code its first argument gives (0
// without one) and writes its whole command line to a file named by the
// second, when there is one, so a test sees what its parent added.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc > 2) {
    if (FILE* file = std::fopen(argv[2], "wb")) {
      const wchar_t* line = GetCommandLineW();
      std::fwrite(line, sizeof(wchar_t), wcslen(line), file);
      std::fclose(file);
    }
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
