// The main form's system on Windows: message boxes owned by its window, the
// password check, the startup-window child and programs it runs, the shell,
// the print dialog, and the application's message loop. GUI thread only.
#pragma once

#include "MainUnit.h"

class TWinMainSystem : public IMainSystem {
public:
  // The form is set once it exists (boxes before that have no owner).
  TMainForm* Form = nullptr;
  int32_t ExitCode = 0;

  void ShowError(const WideString& text) override;
  bool AccessAllowed(TZelShowLocator& show) override;
  bool RunChild(const WideString& commandLine, int32_t& exitCode) override;
  void RunCommand(const WideString& text, const WideString& folder) override;
  void OpenAddress(const WideString& address) override;
  void ShowPrintDialog(TZelShowLocator& show, TImage* picture, int32_t slide) override;
  TZelShowLocator* OpenShowExecutable(const WideString& path, WideString& error) override;
  TZelShowLocator* OpenShowFile(const WideString& path) override;
  bool ProbeShow(const WideString& path, WideString& version) override;
  bool FileExists(const WideString& path) override;
  void ProvideMediaDll(TZelShowLocator& show) override;
  void Terminate() override;
  void SetExitCode(int32_t code) override { ExitCode = code; }
  void Sleep(uint32_t ms) override;
};
