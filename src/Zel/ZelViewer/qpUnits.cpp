#include "qpUnits.h"

#include <vector>

#include "Mpg123.h"
#include "NavBar2.h"
#include "VideoNavBar.h"
#include "StreamWrapper.h"
#include "SysBitmap.h"
#include "SysBitmapLoader.h"
#include "kxJpegLoader.h"
#include "SysBitmapUtils.h"
#include "SysBilinearUtils.h"
#include "SysGfxLoader.h"
#include "SysImage.h"
#include "SysPixelFormat.h"
#include "ShadowSynthesis.h"
#include "WavConverters.h"
#include "ZelThirdSlide3.h"
#include "ButtonGenerator2.h"
#include "DllDec.h"
#include "CompositeSound.h"
#include "ChannelKiller.h"
#include "FFMpegConverter.h"
#include "FFMpegDll.h"
#include "FFMpegVideoSource.h"
#include "MusicClasses.h"
#include "kxAnsiReader.h"
#include "kxButtonPictures.h"
#include "kxBitUtils.h"
#include "kxBitmap.h"
#include "AffinnBridge2.h"
#include "GdiPushSlideFadeEffects.h"
#include "DrawManager3D.h"
#include "kxDrawManager2.h"
#include "kxForms.h"
#include "kxHooks.h"
#include "kxImage.h"
#include "kxLog.h"
#include "kxMonitors.h"
#include "kxScreen.h"
#include "kxScreenMetrics.h"
#include "kxScreenSaver.h"
#include "kxShowLookups.h"
#include "kxZelSlide.h"
#include "kxZelViewPort.h"
#include "ZelVideoObject.h"
#include "kxTempManager.h"
#include "kxTextReader.h"
#include "kxGlyphCache.h"
#include "kxTextProducer2.h"
#include "kxTextVectorizer.h"
#include "kxTimer2.h"
#include "kxUnicodeCharInfo.h"
#include "kxUnicodeDecomposition.h"
#include "kxZelFileAccessor2.h"
#include "kxZelImageCache.h"
#include "kxZelMaskBorderImages.h"
#include "kxZelLoader2.h"
#include "kxZelActions.h"
#include "kxZelStartupFilter.h"
#include "kxZelMusicLoader2.h"
#include "kxZelSlideRandom.h"
#include "kxZelSource2.h"
#include "qpCPUInfo.h"
#include "qpCharConvert.h"
#include "qpComThreads.h"
#include "qpCommandLine.h"
#include "qpExceptions.h"
#include "qpFileAPI.h"
#include "qpFileUtils.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"
#include "qpSysInfo.h"
#include "qpTime.h"
#include "qpTypes.h"
#ifdef _WIN32
#include "winAppEventList.h"
#include "winApplication.h"
#include "winCustomDialog.h"
#include "winDXDev3D.h"
#include "winDev3DCore.h"
#include "winClipbrd.h"
#include "winFastDIB.h"
#include "winGdiBlit.h"
#include "winJpeg.h"
#include "winDumbWindow.h"
#include "winFormUtils.h"
#include "winForms.h"
#include "winGraphics.h"
#include "winImageUtils.h"
#include "winInput.h"
#include "winInstance.h"
#include "winPrinters.h"
#include "winRegistry.h"
#include "winNvidiaAAOverride.h"
#include "winScreen.h"
#include "winScreenSaver.h"
#include "winSessionInformation.h"
#include "winFontSubstitute.h"
#include "winShellCOM.h"
#include "winTextAPI.h"
#include "winTextVectorizer.h"
#include "winVirtualMemoryManager.h"
#include "winWaveOutDevice.h"
#include "winWndAPI.h"
#include "winZelShowViewer.h"
#endif

namespace {

// Every unit with start-up or shut-down work, in dependency order. A unit that
// calls the Windows API stands under _WIN32.
const TUnitEntry ProgramUnits[] = {
    {"qpExceptions", qpExceptionsInitialize, qpExceptionsFinalize},
    {"qpTypes", qpTypesInitialize, qpTypesFinalize},
    {"qpAssertHook", qpAssertHookInitialize, nullptr},
    {"qpSysInfo", qpSysInfoInitialize, nullptr},
    {"qpTime", qpTimeInitialize, nullptr},
    {"qpComThreads", nullptr, qpComThreadsFinalize},
    {"kxMonitors", nullptr, kxMonitorsFinalize},
    {"kxBitUtils", kxBitUtilsInitialize, nullptr},
    {"qpStringUtils", qpStringUtilsInitialize, nullptr},
    {"qpCharConvert", qpCharConvertInitialize, qpCharConvertFinalize},
    {"qpFileAPI", qpFileAPIInitialize, qpFileAPIFinalize},
    {"qpFileUtils", qpFileUtilsInitialize, qpFileUtilsFinalize},
    {"kxTempManager", kxTempManagerInitialize, kxTempManagerFinalize},
    {"qpCommandLine", qpCommandLineInitialize, qpCommandLineFinalize},
    {"kxLog", kxLogInitialize, kxLogFinalize},
    {"kxTextReader", kxTextReaderInitialize, kxTextReaderFinalize},
    {"kxAnsiReader", kxAnsiReaderInitialize, nullptr},
    {"qpLoadCallBack", qpLoadCallBackInitialize, nullptr},
    {"SysPixelFormat", SysPixelFormatInitialize, SysPixelFormatFinalize},
    {"kxBitmap", kxBitmapInitialize, kxBitmapFinalize},
    {"SysBitmap", SysBitmapInitialize, SysBitmapFinalize},
#ifdef _WIN32
    {"winFastDIB", winFastDIBInitialize, winFastDIBFinalize},  // its link goes in front of the chain
#endif
    {"SysBitmapUtils", nullptr, SysBitmapUtilsFinalize},
    {"kxImage", nullptr, kxImageFinalize},
    {"kxDrawManager2", kxDrawManager2Initialize, kxDrawManager2Finalize},
    {"AffinnBridge2", AffinnBridge2Initialize, AffinnBridge2Finalize},
    {"SysImage", SysImageInitialize, SysImageFinalize},
    {"SysGfxLoader", SysGfxLoaderInitialize, nullptr},  // the first loader: packed pictures come under ".bmp" too
    {"SysBitmapLoader", SysBitmapLoaderInitialize, nullptr},
    {"kxJpegLoader", kxJpegLoaderInitialize, nullptr},
#ifdef _WIN32
    {"winJpeg", winJpegInitialize, winJpegFinalize},  // after the DIB link of winFastDIB
#endif
    {"qpCPUInfo", qpCPUInfoInitialize, nullptr},
    {"SysBilinearUtils", SysBilinearUtilsInitialize, nullptr},  // picks the row blend for the processor
    {"GdiPushSlideFadeEffects", SelectBlendKernel, nullptr},  // picks the fade's blend kernel for the processor
    {"kxUnicodeCharInfo", kxUnicodeCharInfoInitialize, kxUnicodeCharInfoFinalize},
    {"kxUnicodeDecomposition", kxUnicodeDecompositionInitialize, nullptr},  // from the finished table
    {"kxTextVectorizer", kxTextVectorizerInitialize, nullptr},
    {"kxZelImageCache", kxZelImageCacheInitialize, kxZelImageCacheFinalize},
    {"kxTextProducer2", kxTextProducer2Initialize, kxTextProducer2Finalize},  // draws the cache's placeholders
    {"kxGlyphCache", kxGlyphCacheInitialize, kxGlyphCacheFinalize},
    {"kxZelFileAccessor2", kxZelFileAccessor2Initialize, kxZelFileAccessor2Finalize},
    {"ShadowSynthesis", ShadowSynthesisInitialize, ShadowSynthesisFinalize},  // on the global accessor's source
    {"ButtonGenerator2", ButtonGenerator2Initialize, ButtonGenerator2Finalize},  // its pictures go before the cache
    {"kxButtonPictures", kxButtonPicturesInitialize, kxButtonPicturesFinalize},  // on the global accessor's source
    {"kxZelMaskBorderImages", kxZelMaskBorderImagesInitialize, kxZelMaskBorderImagesFinalize},  // on the global source
    {"kxZelSlideRandom", kxZelSlideRandomInitialize, kxZelSlideRandomFinalize},
    {"kxZelSource2", kxZelSource2Initialize, kxZelSource2Finalize},
    {"kxZelLoader2", nullptr, kxZelLoader2Finalize},  // frees the current show before the sources' units
    {"kxZelActions", kxZelActionsInitialize, kxZelActionsFinalize},  // the engine's reader of action texts
    {"kxZelStartupFilter", kxZelStartupFilterInitialize, kxZelStartupFilterFinalize},  // the loader's startup filter
    {"kxShowLookups", kxShowLookupsInitialize, kxShowLookupsFinalize},
    {"kxZelSlide", kxZelSlideInitialize, kxZelSlideFinalize},  // the object factory and the slide builder
    {"kxZelViewPort", kxZelViewPortInitialize, kxZelViewPortFinalize},  // its kinds in front of the slide's
    {"ZelVideoObject", ZelVideoObjectInitialize, ZelVideoObjectFinalize},  // its kinds and main-image hooks in front
    {"NavBar2", NavBar2Initialize, NavBar2Finalize},  // the navigation-bar factory's base entry
    {"VideoNavBar", VideoNavBarInitialize, VideoNavBarFinalize},  // "video" in front of it
    {"ZelThirdSlide3", ZelThirdSlide3Initialize, ZelThirdSlide3Finalize},  // the engine's overlay, over both
#ifdef _WIN32
    {"winScreen", winScreenInitialize, winScreenFinalize},
    {"winTextAPI", winTextAPIInitialize, winTextAPIFinalize},
    {"winFontSubstitute", winFontSubstituteInitialize, winFontSubstituteFinalize},  // the fallbacks' coverage
    {"winTextVectorizer", winTextVectorizerInitialize, winTextVectorizerFinalize},  // after kxTextVectorizer
#endif
    {"kxScreen", nullptr, kxScreenFinalize},
    {"kxScreenMetrics", kxScreenMetricsInitialize, nullptr},  // after the screen's answers are installed
#ifdef _WIN32
    {"winVirtualMemoryManager", winVirtualMemoryManagerInitialize, winVirtualMemoryManagerFinalize},
    {"winWndAPI", winWndAPIInitialize, winWndAPIFinalize},
    {"winDumbWindow", winDumbWindowInitialize, winDumbWindowFinalize},
    {"winDev3DCore", winDev3DCoreInitialize, nullptr},  // its devices are hidden helper windows
    {"winDXDev3D", winDXDev3DInitialize, winDXDev3DFinalize},  // its test window is a helper window
#endif
    {"DrawManager3D", DrawManager3DInitialize, DrawManager3DFinalize},  // frees its engine before the engine's unit
    {"kxHooks", kxHooksInitialize, kxHooksFinalize},
#ifdef _WIN32
    {"winAppEventList", winAppEventListInitialize, nullptr},  // takes the first private message id
#endif
    {"kxTimer2", nullptr, kxTimer2Finalize},
#ifdef _WIN32
    {"winInput", winInputInitialize, winInputFinalize},
    {"winApplication", winApplicationInitialize, winApplicationFinalize},
    {"winSessionInformation", nullptr, winSessionInformationFinalize},
    {"winClipbrd", winClipbrdInitialize, winClipbrdFinalize},
#endif
    {"kxForms", nullptr, kxFormsFinalize},
#ifdef _WIN32
    {"winForms", winFormsInitialize, winFormsFinalize},
#endif
    {"kxScreenSaver", kxScreenSaverInitialize, kxScreenSaverFinalize},
#ifdef _WIN32
    {"winFormUtils", winFormUtilsInitialize, winFormUtilsFinalize},
    {"winInstance", winInstanceInitialize, winInstanceFinalize},
    {"winScreenSaver", winScreenSaverInitialize, winScreenSaverFinalize},
    {"winRegistry", winRegistryInitialize, winRegistryFinalize},
    // The driver values are in force before anything is drawn, until the end.
    {"winNvidiaAAOverrideVideo0", winNvidiaAAOverrideVideo0Initialize, winNvidiaAAOverrideVideo0Finalize},
    {"winNvidiaAAOverrideVideo1", winNvidiaAAOverrideVideo1Initialize, winNvidiaAAOverrideVideo1Finalize},
    {"winShellCOM", winShellCOMInitialize, winShellCOMFinalize},
    {"winCustomDialog", winCustomDialogInitialize, nullptr},
    {"winImageUtils", winImageUtilsInitialize, nullptr},
    {"winGraphics", winGraphicsInitialize, nullptr},
    {"winGdiBlit", winGdiBlitInitialize, winGdiBlitFinalize},
    {"winPrinters", nullptr, winPrintersFinalize},
    {"winZelShowViewer", winZelShowViewerInitialize, winZelShowViewerFinalize},  // the viewer's allocator factory
#endif
    {"StreamWrapper", StreamWrapperInitialize, StreamWrapperFinalize},
    {"Mpg123", Mpg123Initialize, Mpg123Finalize},
    {"FFMpegDll", FFMpegDllInitialize, FFMpegDllFinalize},  // binds through StreamWrapper
    {"FFMpegVideoSource", FFMpegVideoSourceInitialize, FFMpegVideoSourceFinalize},
    {"WavConverters", WavConvertersInitialize, WavConvertersFinalize},
    {"DllDec", DllDecInitialize, DllDecFinalize},  // its slots outlive the instances the killer frees
    {"FFMpegConverter", FFMpegConverterInitialize, FFMpegConverterFinalize},  // after DllDec, whose table it fills
    {"ChannelKiller", ChannelKillerInitialize, ChannelKillerFinalize},
    {"MusicClasses", MusicClassesInitialize, MusicClassesFinalize},
    {"CompositeSound", CompositeSoundInitialize, CompositeSoundFinalize},
    {"kxZelMusicLoader2", nullptr, kxZelMusicLoader2Finalize},  // unbinds the show's decoders before DllDec ends
#ifdef _WIN32
    {"winWaveOutDevice", winWaveOutDeviceInitialize, winWaveOutDeviceFinalize},  // installs the output device
#endif
};

std::vector<const TUnitEntry*> Initialized;

}  // namespace

void InitializeUnitTable(const TUnitEntry* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    try {
      if (units[i].Initialize) units[i].Initialize();
    } catch (...) {
      FinalizeUnitTable();
      throw;
    }
    Initialized.push_back(&units[i]);
  }
}

void FinalizeUnitTable() {
  while (!Initialized.empty()) {
    const TUnitEntry* unit = Initialized.back();
    Initialized.pop_back();
    try {
      if (unit->Finalize) unit->Finalize();
    } catch (const std::exception& e) {
      DebugOutput(std::string("Finalization of ") + unit->Name + " failed: " + e.what());
    }
  }
}

void InitializeUnits() { InitializeUnitTable(ProgramUnits, sizeof(ProgramUnits) / sizeof(ProgramUnits[0])); }

void FinalizeUnits() { FinalizeUnitTable(); }
