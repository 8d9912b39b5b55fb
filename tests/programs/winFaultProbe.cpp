// A console program that makes the fault named by its argument.
#include "FaultProbe.h"

int main(int argc, char** argv) { return RunFaultProbe(argc > 1 ? argv[1] : ""); }
