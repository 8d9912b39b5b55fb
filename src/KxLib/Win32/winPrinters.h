// The printer: the installed printers, the default printer, the chosen
// printer's settings block (DEVMODE) with copies and orientation, the device
// context through which pages are drawn, and the start, end and abort of a
// document. Printer names, drivers and ports are ANSI strings for the ANSI
// printing functions. One global printer (GetPrinter), used on the GUI thread only.
//
// Contexts are made lazily: an information context for measuring, a device
// context for a document; changing printer or settings drops the context.
#pragma once

#include <windows.h>
#include <winspool.h>

// The printer unit's GetPrinter is the global printer, not winspool's A/W call.
#undef GetPrinter

#include "kxMethod.h"
#include "kxPrintUtils.h"
#include "kxStrings.h"
#include "qpExceptions.h"
#include "winGraphics.h"

// Printer errors; their texts are those of the table below.
KX_EXCEPTION(EPrinter, Exception);
namespace PrinterText {
constexpr const char* NotPrinting = "Printer is not currently printing";
constexpr const char* Printing = "Printing in progress";
constexpr const char* InvalidPrinter = "Printer selected is not valid";
constexpr const char* NotSupported = "Operation not supported on selected printer";
constexpr const char* NoDefault = "There is no default printer currently selected";
}  // namespace PrinterText

class TPrinter;

class TPrinterCanvas : public TCanvas {
public:
  explicit TPrinterCanvas(TPrinter* printer) : FPrinter(printer) {}
  void SetHandle(HDC dc) override { FDC = dc; }
  // Without a handle: at least an information context of the printer.
  HDC GetHandle() override;
  void Refresh() override {}
  // The font takes the printer's vertical pixels per inch and keeps its size.
  void AdaptFont();

private:
  TPrinter* FPrinter;
  HDC FDC = nullptr;
};

class TPrinterDevice : public TCommonObject {
public:
  TPrinterDevice(AnsiString driver, AnsiString device, AnsiString port)
      : Driver(std::move(driver)), Device(std::move(device)), Port(std::move(port)) {}
  AnsiString Driver, Device, Port;
};

// Capabilities read from the settings block.
constexpr uint8_t pcCopies = 1, pcOrientation = 2, pcCollation = 4;
// Context states.
constexpr uint8_t csNone = 0, csInfo = 1, csDevice = 2;

class TPrinter;
using TPrinterEvent = TMethod<void(TPrinter* printer)>;

class TPrinter : public TCommonObject {
public:
  // The list of printers (display texts, each with its TPrinterDevice), built on first use.
  TStringList* GetPrinterList();
  // The chosen printer's index; chooses the default printer first when none is.
  int32_t GetPrinterIndex();
  // The system's default printer (GetDefaultPrinter on the NT family, else the
  // profile's "device" value); EPrinter when there is none.
  void SelectDefaultPrinter();
  // Chooses the printer by device and port (a missing pair is appended) and
  // takes the settings block (or makes one from the driver when null).
  void SelectPrinter(const AnsiString& device, const AnsiString& driver, const AnsiString& port, HGLOBAL settings);
  void GetCurrentPrinter(AnsiString& device, AnsiString& driver, AnsiString& port, HGLOBAL& settings);

  int32_t GetCopies();
  void SetCopies(int32_t copies);
  // 0 portrait, 1 landscape.
  void SetOrientation(int32_t orientation);
  int32_t GetPageWidth();
  int32_t GetPageHeight();
  TPrinterCanvas* GetCanvas();
  void SetContextState(uint8_t state);

  // The document of one page: false when the system refused to start it or its
  // page (nothing is printing then). No printer or context raises EPrinter.
  bool StartDocument();
  // Ends the page and the document; false when the system refused either.
  bool FinishDocument();
  // Ends the document as aborted.
  void AbortDocument();
  virtual bool DoAbortProc();

  AnsiString Title;
  TPrinterEvent OnAbortProc;
  bool Printing() const { return FPrinting; }
  bool Aborted() const { return FAborted; }
  int32_t PageNumber() const { return FPageNumber; }
  uint8_t Capabilities() const { return FCapabilities; }
  uint8_t ContextState() const { return FState; }
  HDC ContextHandle() const { return FDC; }
  HGLOBAL SettingsBlock() const { return FSettings; }

protected:
  void Dispose() override;

private:
  void CheckNotPrinting();
  void CheckPrinting();
  DEVMODEA* RequireSettings();
  void ReadCapabilities();
  void FreeSettings();
  void DropContext();
  TPrinterDevice* Chosen();

  TOwned<TPrinterCanvas> FCanvas;
  TOwned<TStringList> FFonts;
  int32_t FPageNumber = 0;
  TOwned<TStringList> FPrinters;
  int32_t FIndex = -1;
  bool FPrinting = false;
  bool FAborted = false;
  uint8_t FCapabilities = 0;
  uint8_t FState = csNone;
  HDC FDC = nullptr;
  DEVMODEA* FDevMode = nullptr;
  HGLOBAL FSettings = nullptr;
  HANDLE FPrinterHandle = nullptr;
};

// The global printer, made on first use; freed when the unit shuts down.
TPrinter* GetPrinter();

void winPrintersFinalize();
