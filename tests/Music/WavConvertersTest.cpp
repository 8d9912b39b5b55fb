// The converter factory: the converter class by media kind.
#include <gtest/gtest.h>

#include "MusicTestSupport.h"
#include "WavConverters.h"
#include "qpExceptions.h"

TEST(CreateWavConverter, ByKind) {
  EXPECT_EQ(WavConverterFactory, &CreateWavConverter);
  TOwned<TMemoryStream> stream = StreamOf(TByteVector(16));
  struct TCase {
    uint8_t Kind;
    const char* Class;  // nullptr: no converter
  } cases[] = {
      {mkPcm, "TWavConverter"},
      {mkFloat, "TWavConverter"},
#ifdef _WIN32
      {mkAdpcm, "TAdpcmConverter"},
#else
      {mkAdpcm, nullptr},  // the audio compression manager is Windows'
#endif
      {mkMpeg, "TMpegConverter"},
      {mkWma, nullptr},  // no decoder DLL loaded
      {mkOgg, nullptr},
      {mkApe, nullptr},
      {mkAac, nullptr},
      {mkMediaDll, nullptr},  // the media DLL is not loaded
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    TMediaInfo info;
    info.Kind = c.Kind;
    TOwned<TWavConverter> converter(WavConverterFactory(stream.Get(), u"sound", info));
    if (c.Class == nullptr) {
      EXPECT_FALSE(converter);
      continue;
    }
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->ClassName(), c.Class);
    EXPECT_EQ(converter->Stream(), stream.Get());
  }
  for (uint8_t kind : {uint8_t(mkNone), uint8_t(mkComposite), uint8_t(11)}) {
    TMediaInfo info;
    info.Kind = kind;
    EXPECT_THROW(CreateWavConverter(stream.Get(), u"sound", info), EAbort) << int(kind);
  }
}
