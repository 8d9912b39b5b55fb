// A console program that makes the fault named by its arguments ("[context] fault").
#include <string>

#include "FaultProbe.h"

int main(int argc, char** argv) {
  std::string request;
  for (int i = 1; i < argc; ++i) request += (i > 1 ? " " : "") + std::string(argv[i]);
  return RunFaultProbe(request.c_str());
}
