// A recording stand-in of the 3-D device layer for the native tests of the
// Direct3D basics and everything above them: an engine whose renderers,
// textures, surfaces and vertex lists log every call, answer with the result
// code a test injects at any call (a lost device included), keep what was
// written (vertices, texels, transforms) for the test to read, and belong to a
// store on the draw device like the Direct3D ones.
//
// A renderer's chain is made as on Direct3D: "CreateDevice" when its draw
// device has none (full screen always), then "GetSwapChain" full screen or
// "CreateAdditionalSwapChain" windowed.
//
// Surfaces are memory bitmaps of the level's or back buffer's size in the
// kind's format, rows from the top.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dev3DCore.h"
#include "Dev3DInitCheck.h"

// One DrawVertexList as the renderer saw it.
struct TFakeDraw {
  uint32_t Flags = 0;
  struct TStage {
    T3DTexture* Texture = nullptr;
    uint8_t Kind = 0;
    uint8_t AddressU = 0, AddressV = 0;
    uint8_t Filter = 0;
    bool UseMips = false;
    float LodBias = 0;
  };
  std::vector<TStage> Stages;
  uint8_t BlendOp = 0;
  int32_t PrimitiveCount = 0;
  uint8_t PrimitiveType = 0;
  int32_t TexCoordSets = 0;
  std::vector<T3DVertex> Vertices;  // the drawn range
  int32_t Shader = -1;              // the pixel shader selected, -1 none
};

// One StretchRect as the renderer saw it, every rectangle.
struct TFakeStretch {
  T3DSurface* Source = nullptr;
  T3DSurface* Dest = nullptr;
  std::vector<TRect> SourceRects, DestRects;
};

// What every fake object shares: the log, the injected results and the answers.
class TFake3DRecorder {
public:
  // "Name detail" per call, in order.
  std::vector<std::string> Log;
  std::vector<TFakeDraw> Draws;
  std::vector<TFakeStretch> Stretches;

  // Engine answers, per adapter by lower-case cap name.
  std::map<int32_t, std::map<std::string, int32_t>> Caps;
  std::map<int32_t, T3DDisplayMode> Modes;
  int32_t AdapterForRect = 0;
  // What the engine's check whether a device can be made sees: the Windows
  // version when the engine is made, the workstation's lock, and whether the
  // hidden test window has a handle. A test device is "CreateTestDevice" and
  // "ResetTestDevice" calls.
  TWindowsVersion WindowsVersion = wvVistaOrLater;
  bool SessionLocked = false;
  bool TestWindowHasHandle = true;
  bool HasLuminance = true;  // the renderers' L8 probe succeeds
  // The client size of the windows (the back buffer of windowed renderers).
  TSize WindowSize{640, 480};

  // The renderer state the last calls left.
  T3DMatrix Transforms[3] = {};
  TRect Viewport{};
  float ViewportMin = 0, ViewportMax = 0;
  bool CullNone = false;
  int32_t Shader = -1;
  std::vector<float> ShaderConstants;  // of the last call
  std::map<int32_t, std::array<float, 4>> ShaderRegisters;  // every register set, by number

  // The skip-th next call of that name (0: the next) answers code; persistent
  // keeps answering it from then on.
  void Inject(const std::string& call, T3DResultCode code, int32_t skip = 0, bool persistent = false);
  // From now on every call answers code 2, as a lost device does.
  void LoseDevice() { FLost = true; }
  // The same from the calls-th next call on (0: the next).
  void LoseDeviceAfter(int32_t calls) { FCallsBeforeLoss = calls; }
  void Restore() {
    FLost = false;
    FCallsBeforeLoss = -1;
    FInjections.clear();
  }
  int32_t CallCount(const std::string& name) const;
  // The names of the calls logged, each once, in order of first use.
  std::vector<std::string> CallNames() const;
  // Objects of the fake that are alive.
  int32_t LiveObjects = 0;

  // Logs the call and gives its result code.
  T3DResultCode Call(const std::string& name, const std::string& detail = {});

private:
  struct TInjection {
    std::string Call;
    T3DResultCode Code;
    int32_t Skip;
    bool Persistent;
  };
  std::vector<TInjection> FInjections;
  bool FLost = false;
  int32_t FCallsBeforeLoss = -1;
};

using TFake3DRecorderRef = std::shared_ptr<TFake3DRecorder>;

// Default answers: adapter 0 with pixel shader 3.0, textures up to 4096,
// anisotropy 16, the anisotropy and mip-bias raster bits, vendor 0x10DE, and a
// display mode 1280 x 1024 at 60 Hz of format 22.
TFake3DRecorderRef NewFake3DRecorder();

// The fake engine's test device, on the recorder.
class TFakeInitCheck : public TDeviceInitCheck {
public:
  explicit TFakeInitCheck(TFake3DRecorder& recorder) : FRecorder(recorder) {}

protected:
  bool TestWindowReady() override { return FRecorder.TestWindowHasHandle; }
  T3DResultCode CreateTestDevice() override { return FRecorder.Call("CreateTestDevice"); }
  bool ResetTestDevice() override { return FRecorder.Call("ResetTestDevice") == rcOk; }
  bool SessionLocked() override { return FRecorder.SessionLocked; }

private:
  TFake3DRecorder& FRecorder;
};

// Made as the Direct3D engine is: with a test device where the recorder's
// Windows version needs one.
class TFake3DEngine : public T3DEngine {
public:
  explicit TFake3DEngine(TFake3DRecorderRef recorder);
  bool HasTestDevice() const { return FInitCheck.HasTestDevice(); }
  TFake3DRecorder& Recorder() { return *FRecorder; }

  int32_t FindAdapterForRect(const TRect& rect) override;
  int32_t GetCaps(const std::string& name, int32_t adapter) override;
  bool GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) override;
  T3DRenderer* CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) override;
  bool CanInit() override;

protected:
  void Dispose() override;

private:
  TFake3DRecorderRef FRecorder;
  TFakeInitCheck FInitCheck{*FRecorder};
};

// Installs an engine factory that makes fake engines on one recorder for the
// scope, and puts the previous factory back at its end.
class TFakeEngineScope {
public:
  explicit TFakeEngineScope(TFake3DRecorderRef recorder);
  ~TFakeEngineScope();
  TFake3DRecorder& Recorder() { return *FRecorder; }

private:
  TFake3DRecorderRef FRecorder;
  TEngineFactory FPrevious;
};
