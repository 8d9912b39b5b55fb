// A console program whose application ends its loop while a busy object never
// finishes: Finalize gives up after 30 s and ends the process.
#include <cstdio>

#include "qpUnits.h"
#include "winApplication.h"

int main() {
  InitializeUnits();
  TKxApplication* app = CreateApplication();
  app->Initialize();
  TCommonObject* stuck = New<TCommonObject>();
  app->AddBusyObject(stuck);  // its worker never removes it
  app->Terminate();
  app->Run();
  std::fputs("not reached: Run returned\n", stderr);
  return 0;
}
