/*
 * Runs printing through one shared TPrinter, which lists the installed printers, holds the chosen
 * one with its settings block, and makes the device context its canvas draws on. The list, the
 * choice and the context are made when first needed. Choosing a printer or changing a setting
 * drops the context, so the next one is created with the new settings. A document runs from
 * StartDocument to FinishDocument or AbortDocument, and the settings cannot change in between.
 */
#include "winPrinters.h"

#include <winspool.h>

#include <algorithm>
#include <vector>

#include "qpStringUtils.h"
#include "qpSysInfo.h"

using qpStringUtilsOS::AnsiToWide;
using qpStringUtilsOS::CompareAnsi;

namespace {

TPrinter* GlobalPrinter = nullptr;

// The printer abort procedure given to SetAbortProc: asks the global printer.
BOOL CALLBACK PrinterAbortProc(HDC, int) {
  // GDI calls this procedure, so no exception may pass through it; one that is raised stops the
  // job instead.
  try {
    return GlobalPrinter && GlobalPrinter->DoAbortProc() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// The printers of an enumeration: flags and level, the size asked first, then a buffer of it.
bool EnumPrinterBuffer(DWORD flags, DWORD level, std::vector<BYTE>& buffer, DWORD& count) {
  DWORD needed = 0;
  count = 0;
  // Without a buffer the call is expected to fail with ERROR_INSUFFICIENT_BUFFER and report the
  // size. Success here means there is nothing to list, which leaves needed and count at 0.
  if (!EnumPrintersA(flags, nullptr, level, nullptr, 0, &needed, &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  buffer.assign(needed, 0);
  if (needed == 0) return true;
  return EnumPrintersA(flags, nullptr, level, buffer.data(), needed, &needed, &count) != 0;
}

// The device of an entry of the printer list (null out of range). Through the
// entry: wingdi's GetObject macro renames the list's operation of that name.
TPrinterDevice* DeviceAt(TStringList* list, int32_t index) {
  if (index < 0 || index >= list->GetCount()) return nullptr;
  return static_cast<TPrinterDevice*>(list->GetItem(index)->Object());
}

AnsiString Str(const char* s) { return s ? AnsiString(s) : AnsiString(); }

}  // namespace

// --- TPrinterCanvas -----------------------------------------------------------------

HDC TPrinterCanvas::GetHandle() {
  if (!FDC) {
    FPrinter->SetContextState(csInfo);
    AdaptFont();
    FDC = FPrinter->ContextHandle();
  }
  return FDC;
}

void TPrinterCanvas::AdaptFont() {
  HDC dc = FPrinter->ContextHandle();
  if (!dc) return;
  const int32_t ppi = GetDeviceCaps(dc, LOGPIXELSY);
  // Keeps the font's resolution in step with the printer's, which is usually far finer than the
  // screen's.
  if (ppi != Font()->PixelsPerInch) Font()->PixelsPerInch = ppi;
}

// --- TPrinter -----------------------------------------------------------------------

TPrinter* GetPrinter() {
  if (!GlobalPrinter) GlobalPrinter = New<TPrinter>();
  return GlobalPrinter;
}

void winPrintersFinalize() { FreeAndNil(GlobalPrinter); }

void TPrinter::Dispose() {
  // The document has to end first, because SetContextState(csNone) raises while FPrinting is set.
  if (FPrinting) FinishDocument();
  FPrinting = false;
  SetContextState(csNone);
  if (FPrinters) FPrinters->ClearWithObjects(true);
  FPrinters.Reset();
  FFonts.Reset();
  FCanvas.Reset();
  if (FPrinterHandle) ClosePrinter(FPrinterHandle);
  FPrinterHandle = nullptr;
  FreeSettings();
  if (GlobalPrinter == this) GlobalPrinter = nullptr;
  TCommonObject::Dispose();
}

void TPrinter::CheckNotPrinting() {
  if (FPrinting) throw EPrinter(PrinterText::Printing);
}

void TPrinter::CheckPrinting() {
  if (!FPrinting) throw EPrinter(PrinterText::NotPrinting);
}

TStringList* TPrinter::GetPrinterList() {
  if (FPrinters) return FPrinters.Get();
  TOwned<TStringList> list = MakeOwned<TStringList>();
  // The list entries own no devices by themselves, so this guard frees them if something raises
  // while the list is filled. It is declared after the list and so runs before the list goes;
  // clearing its pointer below disarms it.
  struct TFreeDevices {
    TStringList* List;
    ~TFreeDevices() {
      if (List) List->ClearWithObjects(true);
    }
  } guard{list.Get()};
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (OSPlatform == PlatformNT) {
    if (!EnumPrinterBuffer(PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_LOCAL, 4, buffer, count)) RaiseOSError();
    const auto* info = reinterpret_cast<const PRINTER_INFO_4A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const AnsiString name = Str(info[i].pPrinterName);
      list->AddObject(AnsiToWide(name), New<TPrinterDevice>("", name, ""));
    }
  } else {
    if (!EnumPrinterBuffer(PRINTER_ENUM_LOCAL, 5, buffer, count)) RaiseOSError();
    const auto* info = reinterpret_cast<const PRINTER_INFO_5A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const AnsiString name = Str(info[i].pPrinterName);
      // A printer on two ports gets two entries, one for each port.
      for (const AnsiString& port : SplitPrinterPorts(Str(info[i].pPortName)))
        list->AddObject(AnsiToWide(PrinterOnPort(name, port)), New<TPrinterDevice>("", name, port));
    }
  }
  guard.List = nullptr;
  FPrinters = std::move(list);
  return FPrinters.Get();
}

TPrinterDevice* TPrinter::Chosen() {
  return DeviceAt(GetPrinterList(), GetPrinterIndex());
}

// An index of -1 means that nothing is chosen yet; the default printer is then selected, which
// raises when there is none.
int32_t TPrinter::GetPrinterIndex() {
  if (FIndex == -1) SelectDefaultPrinter();
  return FIndex;
}

// Finds the default printer's name, looks it up in the printer list and selects that entry. If the
// system call gives no name, the "device" value of the "windows" profile section is used up to its
// first comma: "Laser,winspool,LPT1:" gives "Laser".
void TPrinter::SelectDefaultPrinter() {
  AnsiString name;
  if (OSPlatform == PlatformNT) {
    DWORD size = 0;
    GetDefaultPrinterA(nullptr, &size);
    if (size > 0) {
      AnsiString buffer(size, '\0');
      if (GetDefaultPrinterA(buffer.data(), &size)) name = buffer.c_str();
    }
  } else {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!EnumPrinterBuffer(PRINTER_ENUM_DEFAULT, 5, buffer, count)) {
      if (GetLastError() == ERROR_INVALID_NAME) throw EPrinter(PrinterText::NoDefault);
      RaiseOSError();
    }
    if (count > 0) name = Str(reinterpret_cast<const PRINTER_INFO_5A*>(buffer.data())->pPrinterName);
  }
  if (name.empty()) {
    char device[1024] = {};
    GetProfileStringA("windows", "device", "", device, sizeof(device) - 1);
    name = device;
    name = name.substr(0, name.find(','));
  }
  TStringList* list = GetPrinterList();
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    auto* entry = DeviceAt(list, i);
    if (!name.empty() && CompareAnsi(entry->Device.data(), static_cast<int32_t>(entry->Device.size()), name.data(),
                                     static_cast<int32_t>(name.size()), true) == 2) {
      // SelectPrinter takes references and writes to the entry's port, so it is given copies. The
      // null settings make it fetch the driver's defaults.
      const AnsiString device = entry->Device, driver = entry->Driver, port = entry->Port;
      SelectPrinter(device, driver, port, nullptr);
      return;
    }
  }
  throw EPrinter(PrinterText::NoDefault);
}

void TPrinter::FreeSettings() {
  if (FSettings) {
    // FDevMode points into the locked block, so the two are released and cleared together.
    if (FDevMode) GlobalUnlock(FSettings);
    GlobalFree(FSettings);
  }
  FSettings = nullptr;
  FDevMode = nullptr;
}

void TPrinter::ReadCapabilities() {
  FCapabilities = 0;
  if (!FDevMode) return;
  if (FDevMode->dmFields & DM_ORIENTATION) FCapabilities |= pcOrientation;
  if (FDevMode->dmFields & DM_COPIES) FCapabilities |= pcCopies;
  if (FDevMode->dmFields & DM_COLLATE) FCapabilities |= pcCollation;
}

// Takes ownership of settings: the block replaces the previous one, which is freed, unless it is
// the same block. With null the driver's default settings are fetched. If the printer cannot be
// opened, it stays the chosen entry.
void TPrinter::SelectPrinter(const AnsiString& device, const AnsiString& driver, const AnsiString& port,
                             HGLOBAL settings) {
  CheckNotPrinting();
  if (settings != FSettings) {
    FreeSettings();
    FSettings = settings;
  }
  if (FSettings && !FDevMode) {
    FDevMode = static_cast<DEVMODEA*>(GlobalLock(FSettings));
    ReadCapabilities();
  }
  FFonts.Reset();
  if (FPrinterHandle) ClosePrinter(FPrinterHandle);
  FPrinterHandle = nullptr;
  SetContextState(csNone);
  TStringList* list = GetPrinterList();
  FIndex = -1;
  for (int32_t i = 0; i < list->GetCount() && FIndex < 0; ++i) {
    auto* entry = DeviceAt(list, i);
    // An entry without a port, as the NT list makes them, matches any port and takes the given
    // one. Once it holds "LPT1:", the same device on "LPT2:" gets an entry of its own.
    if (entry->Device == device && (entry->Port.empty() || entry->Port == port)) {
      entry->Port = port;
      FIndex = i;
    }
  }
  if (FIndex < 0) FIndex = list->AddObject(AnsiToWide(PrinterOnPort(device, port)), New<TPrinterDevice>(driver, device, port));
  if (!OpenPrinterA(const_cast<char*>(device.c_str()), &FPrinterHandle, nullptr)) {
    FPrinterHandle = nullptr;
    return;
  }
  if (FSettings) return;
  // With no buffer and mode 0 the call returns the size of the settings, driver's private part
  // included; the second call fills the block.
  const LONG size = DocumentPropertiesA(nullptr, FPrinterHandle, const_cast<char*>(device.c_str()), nullptr, nullptr, 0);
  if (size <= 0) return;
  FSettings = GlobalAlloc(GHND, static_cast<SIZE_T>(size));
  if (!FSettings) return;
  FDevMode = static_cast<DEVMODEA*>(GlobalLock(FSettings));
  if (!FDevMode || DocumentPropertiesA(nullptr, FPrinterHandle, const_cast<char*>(device.c_str()), FDevMode, nullptr,
                                       DM_OUT_BUFFER) < 0) {
    FreeSettings();
    return;
  }
  ReadCapabilities();
}

void TPrinter::GetCurrentPrinter(AnsiString& device, AnsiString& driver, AnsiString& port, HGLOBAL& settings) {
  TPrinterDevice* entry = Chosen();
  device = entry->Device;
  driver = entry->Driver;
  port = entry->Port;
  settings = FSettings;
}

DEVMODEA* TPrinter::RequireSettings() {
  // Called for its effect: it selects the default printer, and with it the settings, when none is
  // chosen.
  GetPrinterIndex();
  if (!FDevMode) throw EPrinter(PrinterText::NotSupported);
  return FDevMode;
}

int32_t TPrinter::GetCopies() { return RequireSettings()->dmCopies; }

void TPrinter::SetCopies(int32_t copies) {
  CheckNotPrinting();
  DEVMODEA* mode = RequireSettings();
  // A context takes its settings when it is created, so the current one is dropped and the next
  // picks up the change.
  SetContextState(csNone);
  mode->dmCopies = static_cast<short>(std::clamp(copies, 0, 32767));
}

void TPrinter::SetOrientation(int32_t orientation) {
  CheckNotPrinting();
  DEVMODEA* mode = RequireSettings();
  SetContextState(csNone);
  mode->dmOrientation = orientation == 1 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

int32_t TPrinter::GetPageWidth() {
  SetContextState(csInfo);
  return GetDeviceCaps(FDC, HORZRES);
}

int32_t TPrinter::GetPageHeight() {
  SetContextState(csInfo);
  return GetDeviceCaps(FDC, VERTRES);
}

TPrinterCanvas* TPrinter::GetCanvas() {
  if (!FCanvas) FCanvas.Reset(New<TPrinterCanvas>(this));
  return FCanvas.Get();
}

void TPrinter::DropContext() {
  // The canvas lets go of the handle before the context behind it is deleted.
  if (FCanvas) FCanvas->SetHandle(nullptr);
  if (FDC) DeleteDC(FDC);
  FDC = nullptr;
}

// Moves between no context, an information context for queries and a device context for printing.
// Going to csNone raises while a document is printing.
void TPrinter::SetContextState(uint8_t state) {
  if (state == FState) return;
  if (state == csNone) {
    CheckNotPrinting();
    DropContext();
    FState = csNone;
    return;
  }
  // A device context answers queries as well, so it is kept and only the state changes. A page
  // size asked for during printing thus leaves the job's context alone.
  if (state == csInfo && FState == csDevice) {
    FState = csInfo;
    return;
  }
  DropContext();
  // Set before the steps that can raise, so a failure leaves a consistent empty state. Chosen may
  // also select the default printer, which asks for csNone itself and then finds nothing to do.
  FState = csNone;
  TPrinterDevice* entry = Chosen();
  const char* driver = entry->Driver.empty() ? nullptr : entry->Driver.c_str();
  const char* port = entry->Port.empty() ? nullptr : entry->Port.c_str();
  FDC = state == csDevice ? CreateDCA(driver, entry->Device.c_str(), port, FDevMode)
                          : CreateICA(driver, entry->Device.c_str(), port, FDevMode);
  if (!FDC) throw EPrinter(PrinterText::InvalidPrinter);
  FState = state;
  GetCanvas()->SetHandle(FDC);
}

bool TPrinter::StartDocument() {
  CheckNotPrinting();
  SetContextState(csDevice);
  GetCanvas()->Refresh();
  GetCanvas()->AdaptFont();
  DOCINFOA info{};
  info.cbSize = sizeof(info);
  info.lpszDocName = Title.c_str();
  SetAbortProc(FDC, &PrinterAbortProc);
  // Cleared before StartDocA, since the abort procedure answers from this flag.
  FAborted = false;
  if (StartDocA(FDC, &info) <= 0) return false;
  if (StartPage(FDC) <= 0) {
    AbortDoc(FDC);
    return false;
  }
  // Set only after both the document and its first page have started, so a failed start leaves the
  // printer free for another try.
  FPrinting = true;
  FPageNumber = 1;
  return true;
}

bool TPrinter::FinishDocument() {
  CheckPrinting();
  bool ok = EndPage(FDC) > 0;
  // After an abort the job is already gone, so EndDoc is skipped. Otherwise EndDoc runs even if
  // EndPage failed, and the result is true only when both succeeded.
  if (!FAborted) ok = EndDoc(FDC) > 0 && ok;
  FPrinting = false;
  FAborted = false;
  FPageNumber = 0;
  return ok;
}

void TPrinter::AbortDocument() {
  CheckPrinting();
  AbortDoc(GetCanvas()->GetHandle());
  // Set before FinishDocument, which then leaves out EndDoc and resets the printing state.
  FAborted = true;
  FinishDocument();
}

bool TPrinter::DoAbortProc() {
  if (OnAbortProc) OnAbortProc(this);
  return !FAborted;
}
