/*
 * Checks the base facilities of qpTypes.h: object lifetime, the TRef and TOwned holders, and the
 * small conversion, byte and random helpers. The TOm classes override Dispose to count, to
 * unbalance their references or to throw. The tests then watch the outcome through a log that
 * outlives the object or through the assertion text that AbortMessage catches. The helper tests
 * are mostly tables of inputs and exact results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "kxTestSupport.h"
#include "qpTypes.h"

// Global, so that their class names read as the messages show them.
struct TOmDisposeLog {
  int Disposed = 0;
};

// Reports its disposal to a log owned by the test, because the object itself can't be asked once
// it has been released. The log must therefore outlive the object.
class TOmCounted : public TCommonRefObject {
public:
  explicit TOmCounted(TOmDisposeLog* log) : FLog(log) {}

protected:
  void Dispose() override {
    ++FLog->Disposed;
    TCommonRefObject::Dispose();
  }

private:
  TOmDisposeLog* FLog;
};

// Takes references to itself while it is being disposed.
class TOmSelfReferencing : public TCommonRefObject {
public:
  // The balance left behind is addRefs minus releases: 1 and 0 leave +1, 0 and 2 leave -2, and 2
  // and 2 leave nothing to complain about.
  TOmSelfReferencing(int addRefs, int releases) : FAddRefs(addRefs), FReleases(releases) {}

protected:
  void Dispose() override {
    for (int i = 0; i < FAddRefs; ++i) _AddRef();
    for (int i = 0; i < FReleases; ++i) _Release();
    TCommonRefObject::Dispose();
  }

private:
  int FAddRefs, FReleases;
};

// Throws before the inherited Dispose is reached, so the exception has to be dealt with by whoever
// called Dispose.
class TOmFailingDispose : public TCommonObject {
protected:
  void Dispose() override { throw EAbort("disk gone"); }
};

// The counterpart of TOmCounted without reference counting: its life ends by Free or by a TOwned,
// not by a last release.
class TOmPlain : public TCommonObject {
public:
  explicit TOmPlain(TOmDisposeLog* log) : FLog(log) {}

protected:
  void Dispose() override {
    ++FLog->Disposed;
    TCommonObject::Dispose();
  }

private:
  TOmDisposeLog* FLog;
};

namespace {

// Returns the message of the EAbort that the action raises. Other exceptions pass through and fail
// the test. If nothing is raised, the fixed text contains none of the expected fragments, so the
// callers' searches fail visibly.
std::string AbortMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbort& e) {
    return e.Message;
  }
  return "(no assertion)";
}

TEST(TCommonRefObject, CountsReferencesAndDisposesOnceOnTheLastRelease) {
  TOmDisposeLog log;
  TOmCounted* obj = New<TOmCounted>(&log);
  // A new object already carries one reference, which belongs to its creator. That is why one
  // AddRef and two releases end its life.
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(AddRefObject(obj), 2);
  EXPECT_EQ(ReleaseObject(obj), 1);
  EXPECT_EQ(log.Disposed, 0);
  EXPECT_EQ(ReleaseObject(obj), 0);
  EXPECT_EQ(log.Disposed, 1);
}

TEST(TCommonRefObject, FreeingWhileReferencedIsRefusedWithoutDispose) {
  TOmDisposeLog log;
  TOmCounted* obj = New<TOmCounted>(&log);
  std::string message = AbortMessage([&] { Free(obj); });
  EXPECT_NE(message.find("Asseertion with message: 'Disposing the Non Zerro Ref Object, possible the \"TOmCounted.Free\" "
                         "method direct call' (qpTypes.cpp, line: "),
            std::string::npos)
      << message;
  EXPECT_EQ(log.Disposed, 0);
  // The refused Free leaves both the object and its reference intact, so the normal release below
  // can still dispose of it.
  EXPECT_EQ(obj->RefCount(), 1);
  ReleaseObject(obj);
  EXPECT_EQ(log.Disposed, 1);
}

TEST(TCommonRefObject, UnbalancedReferencesDuringDisposeAreReportedWithTheirSign) {
  struct TCase {
    int AddRefs, Releases;
    const char* Balance;
  };
  for (TCase c : {TCase{1, 0, "(+1)"}, TCase{0, 2, "(-2)"}}) {
    TOmSelfReferencing* obj = New<TOmSelfReferencing>(c.AddRefs, c.Releases);
    std::string message = AbortMessage([&] { ReleaseObject(obj); });
    IgnoreLeak(obj);  // destruction was refused: the object stays
    EXPECT_NE(message.find(std::string("Incorrect RefObject: \"TOmSelfReferencing\" methods ._AddRef and ._Release calls ") +
                           c.Balance + " throw Disposing"),
              std::string::npos)
        << message;
  }
}

TEST(TCommonRefObject, BalancedReferencesDuringDisposeAreAccepted) {
  TOmSelfReferencing* obj = New<TOmSelfReferencing>(2, 2);
  EXPECT_NO_THROW(ReleaseObject(obj));
}

TEST(TCommonRefObject, NullReferenceCallsAreAssertions) {
  // The result is compared with npos because the expected words are only a part of the whole
  // assertion message.
  EXPECT_NE(AbortMessage([] { AddRefObject(nullptr); }).find("'(nil)._AddRef call'"), std::string::npos);
  EXPECT_NE(AbortMessage([] { ReleaseObject(nullptr); }).find("'(nil)._Release call'"), std::string::npos);
}

TEST(TCommonRefObject, ConcurrentReferencesFromManyThreadsBalance) {
  TOmDisposeLog log;
  TRef<TOmCounted> shared = MakeRef<TOmCounted>(&log);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each pass takes a reference when the copy is made and gives it back at the end of the
      // statement, so the threads raise and lower the same counter 80,000 times in total.
      for (int i = 0; i < 10000; ++i) TRef<TOmCounted> copy = shared;
    });
  // All threads must be joined before the count is read; otherwise live copies could still be
  // included in it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared->RefCount(), 1);
  shared.Reset();
  EXPECT_EQ(log.Disposed, 1);
}

TEST(TCommonObject, ExceptionInDisposeBecomesAssertionNamingTheClass) {
  TOmFailingDispose* obj = New<TOmFailingDispose>();
  std::string message = AbortMessage([&] { Free(obj); });
  EXPECT_NE(message.find("'Unhandled Exception at \"TOmFailingDispose\" Disposing'"), std::string::npos) << message;
  IgnoreLeak(obj);  // destruction was refused: the object stays
}

TEST(TCommonObject, InterfaceReferencesToAPlainObjectCountNothing) {
  TOmDisposeLog log;
  TOmPlain* plain = New<TOmPlain>(&log);
  {
    TRef<TOmPlain> ref = TRef<TOmPlain>::Share(plain);
    // Both calls answer 1, whatever went before. The TRef in this block therefore doesn't dispose
    // of the object when it ends, and Free below remains necessary.
    EXPECT_EQ(plain->_AddRef(), 1);
    EXPECT_EQ(plain->_Release(), 1);
  }
  EXPECT_EQ(log.Disposed, 0);
  Free(plain);
  EXPECT_EQ(log.Disposed, 1);
}

TEST(TRef, CopiesMovesAndResetsKeepTheCount) {
  TOmDisposeLog log;
  TRef<TOmCounted> a = MakeRef<TOmCounted>(&log);
  TRef<TOmCounted> b = a;
  EXPECT_EQ(a->RefCount(), 2);
  TRef<TOmCounted> c = std::move(b);
  // The move hands b's reference over to c and leaves b empty, so the count stays at 2 instead of
  // rising to 3.
  EXPECT_FALSE(b);
  EXPECT_EQ(a->RefCount(), 2);
  TRef<TCommonRefObject> base = c;  // to a base class
  EXPECT_EQ(a->RefCount(), 3);
  base.Reset();
  c.Reset();
  EXPECT_EQ(log.Disposed, 0);
  // Assigning null drops the last reference, since b was emptied by the move and base and c have
  // been reset.
  a = nullptr;
  EXPECT_EQ(log.Disposed, 1);
}

TEST(TOwned, FreesItsObject) {
  TOmDisposeLog log;
  {
    TOwned<TOmPlain> owned = MakeOwned<TOmPlain>(&log);
    TOwned<TOmPlain> moved = std::move(owned);
    // The source of a move must be empty; otherwise both holders would free the same object at the
    // end of the block.
    EXPECT_FALSE(owned);
  }
  EXPECT_EQ(log.Disposed, 1);
}

TEST(Hexadecimal, ReadsDigitsFromAOneBasedStart) {
  struct TCase {
    const char16_t* Text;
    int32_t Start, Count;
    bool Ok;
    uint32_t Value;
  };
  const TCase cases[] = {
      {u"x1aF", 2, 3, true, 0x1AF}, {u"FFFFFFFF", 1, 8, true, 0xFFFFFFFF}, {u"12G4", 1, 4, false, 0x12},
      {u"12", 1, 0, true, 0},       {u"12", 1, -3, true, 0},              {u"12", 2, 5, false, 0x2},
  };
  for (const TCase& c : cases) {
    // The 99 shows that the result is overwritten in every case, also for a count of zero or less
    // and on failure. "12G4" stops at the G and leaves 0x12, and "12" read from position 2 runs
    // out of text after the 2.
    uint32_t value = 99;
    EXPECT_EQ(HexToIntW(c.Text, c.Start, c.Count, value), c.Ok) << static_cast<int>(c.Start);
    EXPECT_EQ(value, c.Value);
  }
  uint16_t word = 7;
  EXPECT_FALSE(HexToWordW(u"12Z4", 1, 4, word));
  EXPECT_EQ(word, 7);  // written only on success
  uint8_t byte = 0;
  EXPECT_TRUE(HexToByteW(u"c3", 1, 2, byte));
  EXPECT_EQ(byte, 0xC3);
}

TEST(Hexadecimal, WritesUpperCaseDigits) {
  WideChar out[8];
  DWordToHexW(0x00AB12CD, out);
  // The digits are read with an explicit length, as the buffer has room for exactly eight
  // characters and no terminator.
  EXPECT_EQ(WideString(out, 8), u"00AB12CD");
  WordToHexW(0xBEEF, out);
  EXPECT_EQ(WideString(out, 4), u"BEEF");
  ByteToHexW(0x0F, out);
  EXPECT_EQ(WideString(out, 2), u"0F");
  EXPECT_EQ(IntToHexW(0x1F, 4), u"001F");
  // The second argument is a minimum width, so longer numbers aren't cut. A negative value is
  // written as its 64-bit two's complement, hence the sixteen F digits for -1.
  EXPECT_EQ(IntToHexA(0x12345, 2), "12345");
  EXPECT_EQ(IntToHexA(-1, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHexA(0, 0), "0");
}

TEST(GUIDText, RoundTripsAndRefusesOtherForms) {
  TGUID guid;
  CreateGUID(guid);
  WideString text = GUIDToStringW(guid);
  // 32 digits, four hyphens and two braces make 38 characters.
  ASSERT_EQ(text.size(), 38u);
  TGUID back;
  ASSERT_TRUE(StringToGUIDW(text, back));
  EXPECT_EQ(back, guid);

  TGUID known{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GUIDToStringW(known), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // The four refused forms are: no braces, a G among the digits, a plus in place of a hyphen, and
  // a missing closing brace.
  for (const char16_t* bad : {u"01234567-89AB-CDEF-0123-456789ABCDEF", u"{01234567-89AB-CDEF-0123-456789ABCDEG}",
                              u"{01234567-89AB-CDEF+0123-456789ABCDEF}", u"{01234567-89AB-CDEF-0123-456789ABCDEF"}) {
    EXPECT_FALSE(StringToGUIDW(bad, back)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  }
}

TEST(FloatText, CutsTrailingZerosAndThePoint) {
  struct TCase {
    double Value;
    int32_t Decimals;
    const char* Text;
  };
  const TCase cases[] = {{2.5, 3, "2.5"},  {3, 2, "3"},          {10, 0, "10"},       {-0.25, 1, "-0.2"},
                         {0.125, 2, "0.12"}, {1234.5678, 2, "1234.57"}, {-0.0001, 2, "0"}, {100, 3, "100"}};
  // The values -0.25 and 0.125 are exact in binary and lie halfway between two results; the even
  // digit wins, giving -0.2 and 0.12. A value that rounds to zero loses its minus sign, and 10
  // keeps its zero because only zeros after the point are cut.
  for (const TCase& c : cases) EXPECT_EQ(FloatToStrA(c.Value, c.Decimals), c.Text) << c.Value;
  EXPECT_EQ(FloatToStrW(2.5, 3), u"2.5");
}

TEST(NextPowerOfTwo, GivesTheSmallestPowerNotBelow) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {5, 8}, {8, 8}, {1000, 1024}, {(1 << 30), (1 << 30)}};
  for (auto [value, power] : cases) EXPECT_EQ(NextPowerOfTwo(value), power) << value;
  // The next power above 1 << 30 would be 1 << 31, which doesn't fit in an int32_t.
  EXPECT_THROW(NextPowerOfTwo((1 << 30) + 1), EAbort);
  EXPECT_THROW(NextPowerOfTwo(-4), EAbort);
}

TEST(SmallHelpers, TicksRectanglesAndBytes) {
  // Modulo 2^32, 5 minus 0xFFFFFFFB is 10: five ticks up to the wrap and five after it.
  EXPECT_EQ(TickDiff(5, 0xFFFFFFFBu), 10);  // a wrapped counter still compares
  EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5), -10);
  EXPECT_TRUE(RectIsEmpty(TRect{0, 0, 0, 10}));
  EXPECT_TRUE(RectIsEmpty(TRect{5, 5, 4, 6}));
  EXPECT_FALSE(RectIsEmpty(TRect{0, 0, 1, 1}));
  EXPECT_EQ(MinInt(-3, 2), -3);

  TBytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(ReadBigEndian32(bytes, 1), 0x3456789Au);
  // BytesToInt32 takes the lowest byte first, so 12 34 56 78 gives 0x78563412, the opposite order
  // to ReadBigEndian32 above.
  EXPECT_EQ(BytesToInt32(bytes.data()), 0x78563412);
  uint8_t store[4];
  Int32ToBytes(-2, store);
  EXPECT_EQ(BytesToInt32(store), -2);
  const uint8_t oneAsSingle[4] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(BytesToSingle(oneAsSingle), 1.0f);
  const uint8_t big[8] = {1, 0, 0, 0, 0, 0, 0, 0x80};
  EXPECT_EQ(BytesToInt64(big), static_cast<int64_t>(0x8000000000000001ull));

  EXPECT_TRUE(SameBytes("abc", "abd", 2));
  EXPECT_FALSE(SameBytes("abc", "abd", 3));
  EXPECT_TRUE(SameBytes("a", "b", 0));
  TBytes target(6, 0);
  FillBytesAt(target, 2, 3, 0xEE);
  EXPECT_EQ(target, (TBytes{0, 0, 0xEE, 0xEE, 0xEE, 0}));
  MoveBytes(bytes, 0, target, 4, 2);
  EXPECT_EQ(target, (TBytes{0, 0, 0xEE, 0xEE, 0x12, 0x34}));
}

TEST(ByteCopies, ClampToBothSidesAndAssertOnBadPositions) {
  TBytes bytes = {'a', 'b', 'c', 'd'};
  AnsiString text = "xyz";
  // The byte index counts from 0 but the text position from 1. Index 1 and position 2 put "bc"
  // behind the x, and the ten bytes asked for shrink to the two places left.
  EXPECT_EQ(CopyBytesToString(bytes, text, 1, 2, 10), 2);  // room for two in the text
  EXPECT_EQ(text, "xbc");
  EXPECT_EQ(CopyBytesToString(bytes, text, 3, 1, 10), 1);  // one byte left in the array
  EXPECT_EQ(text, "dbc");
  EXPECT_EQ(CopyBytesToString(bytes, text, 9, 1, 1), 0);
  // Here the text position comes first: position 2 is the R, and index 3 is the last byte, so only
  // one character fits.
  EXPECT_EQ(CopyStringToBytes("QRS", bytes, 2, 3, 5), 1);
  EXPECT_EQ(bytes, (TBytes{'a', 'b', 'c', 'R'}));
  // A position before the start is an assertion, unlike index 9 above, which lies past the end and
  // merely copies nothing.
  EXPECT_THROW(CopyBytesToString(bytes, text, -1, 1, 1), EAbort);
  EXPECT_THROW(CopyStringToBytes(text, bytes, 0, 0, 1), EAbort);
}

TEST(Random, StaysInItsRangeAndReachesAllOfIt) {
  Randomize();
  for (int32_t range : {1, 2, 10, 1000, INT32_MAX}) {
    // One counter for each possible value, capped at 1000 so that the INT32_MAX range doesn't ask
    // for a huge vector.
    std::vector<int32_t> seen(static_cast<size_t>(std::min(range, 1000)));
    for (int i = 0; i < 20000; ++i) {
      int32_t r = Random(range);
      ASSERT_GE(r, 0);
      ASSERT_LT(r, range);
      if (range <= 1000) ++seen[static_cast<size_t>(r)];
    }
    if (range > 10) continue;
    // Half the even share is the lower limit: for a range of 10 each value is expected 2000 times
    // and must come up more than 1000 times.
    for (int32_t count : seen) EXPECT_GT(count, 20000 / range / 2) << range;
  }
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
}

// The thread sanitizer build checks that concurrent draws do not race.
TEST(Random, DrawsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int32_t> outside{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The cast turns a negative result into a large number, so one comparison catches both ends
      // of the range.
      for (int i = 0; i < 10000; ++i)
        if (uint32_t(Random(7)) >= 7) ++outside;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(outside, 0);
}

TEST(ClassNames, AreTheConcreteClassNames) {
  TOmDisposeLog log;
  TOwned<TOmPlain> plain = MakeOwned<TOmPlain>(&log);
  EXPECT_EQ(ClassNameOf(plain.Get()), "TOmPlain");
  EXPECT_EQ(ClassNameW(nullptr), u"");
}

}  // namespace
