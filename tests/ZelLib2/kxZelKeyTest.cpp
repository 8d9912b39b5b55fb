// The key of enciphered entries: what the container tool enciphers, the reader
// reads back; bytes enciphered with any other key do not come back.
#include <gtest/gtest.h>

#include "kxIniFile.h"
#include "kxShowFixtures.h"
#include "kxStreamUtils.h"

namespace {

const AnsiString Program = "MZ a program part in front of the container";

// The entry's bytes as they lie in the file, unciphered.
AnsiString StoredBytes(const TZelUnpack& container, const WideString& name) {
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  if (!container.FindEntry(name, position, mode, size)) return "(missing)";
  TOwned<TStream> stored(OpenEntryStream(container.OpenFile(), pmStored, true, "", size, position));
  return ReadStreamBytes(*stored);
}

TEST(ContainerKey, AnEntryTheToolEnciphersReadsBackThroughTheReader) {
  const AnsiString plain = PatternText(70000, 21);  // longer than the reader's pieces
  const WideString file = WriteShow(Program, {{u"first.bin", "padding", pmStored}, {u"secret.bin", plain, pmEnciphered}});
  TOwned<TZelUnpack> container(New<TZelUnpack>(file));
  ASSERT_TRUE(container->IsOpen());
  const AnsiString stored = StoredBytes(*container, u"secret.bin");
  ASSERT_EQ(stored.size(), plain.size());
  EXPECT_NE(stored, plain);  // really enciphered in the file
  EXPECT_EQ(EntryBytes(*container, u"secret.bin"), plain);
}

TEST(ContainerKey, AnEntryEncipheredWithAnotherKeyDoesNotReadBack) {
  const AnsiString plain = PatternText(5000, 22);
  for (const AnsiString otherKey : {"0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210", "K"}) {
    SCOPED_TRACE(otherKey);
    ASSERT_NE(otherKey, ContainerKey());
    // The bytes enciphered with the other key, stored, then marked as enciphered.
    TOwned<TStringStream> source(New<TStringStream>(plain));
    TOwned<TCryptStream> foreign(New<TCryptStream>(source.Get(), otherKey, false));
    TOwned<TMemoryStream> enciphered(New<TMemoryStream>());
    enciphered->CopyFrom(*foreign, static_cast<int64_t>(plain.size()));
    enciphered->SetPosition(0);
    const WideString file = WriteShow(Program, {}, {}, [&](TZelPackWriter& writer) {
      writer.AddEntry(u"secret.bin", *enciphered, pmStored);
      writer.Structure().FindSection(EntrySectionName(u"secret.bin"))->WriteString(u"_pm", u"2");
    });
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    ASSERT_TRUE(container->IsOpen());
    const AnsiString read = EntryBytes(*container, u"secret.bin");
    ASSERT_EQ(read.size(), plain.size());
    EXPECT_NE(read, plain);
  }
}

}  // namespace
