/*
 * Runs the driver setting override against a registry held in memory, so no real key is touched.
 * Start looks up the video device in the device map, follows the path found there to the driver's
 * key, saves what three values held and writes its own; Finish puts the saved state back. The
 * tests compare the key's contents before, between and after these two calls, which have to come
 * in that order with the same registry. Other cases make Start decline, let single reads or writes
 * fail, or end with a different file name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "NvidiaAAOverride.h"
#include "qpSysInfo.h"

namespace {

// Keys by path, values by name; a failure can be set per operation and value.
class TFakeRegistry : public TDriverRegistry {
public:
  std::map<WideString, std::map<WideString, TRegValue>> Keys;
  // Holds one value name per operation. "read" affects ReadValue alone and "write" affects
  // WriteValue; ReadString and DeleteValue don't consult it, so the device lookup still works
  // while a failure is set.
  std::map<std::string, WideString> FailOn;  // operation -> value name
  // Counts successful writes only; a refused write returns before the increment, and deletions are
  // not counted.
  int32_t Writes = 0;

  bool OpenMachineKey(const WideString& path, bool, bool) override {
    // Points into the map itself. Map nodes stay put when other keys are added, so the pointer
    // holds until this key is erased. A failed open clears it, and later calls then fail instead
    // of reaching the key opened before.
    FOpen = Keys.count(path) ? &Keys[path] : nullptr;
    return FOpen != nullptr;
  }
  bool ReadString(const WideString& name, WideString& text) override {
    const TRegValue* value = Find(name);
    if (!value) return false;
    // The bytes are taken as UTF-16, two per character, with no terminator expected; Text below
    // stores them the same way.
    text.assign(reinterpret_cast<const char16_t*>(value->Bytes.data()), value->Bytes.size() / 2);
    return true;
  }
  bool ReadValue(const WideString& name, TRegValue& value) override {
    if (Fails("read", name)) return false;
    const TRegValue* found = Find(name);
    // A missing value is still a successful read and yields a default TRegValue. That keeps "was
    // not there" apart from "could not be read", which returns false.
    value = found ? *found : TRegValue{};
    return FOpen != nullptr;
  }
  bool WriteValue(const WideString& name, uint32_t type, const TBytes& bytes) override {
    if (!FOpen || Fails("write", name)) return false;
    ++Writes;
    (*FOpen)[name] = {true, type, bytes};
    return true;
  }
  bool DeleteValue(const WideString& name) override { return FOpen && FOpen->erase(name) > 0; }

  static TRegValue Text(const WideString& text) {
    TRegValue value{true, 1, {}};
    value.Bytes.resize(text.size() * 2);
    std::memcpy(value.Bytes.data(), text.data(), value.Bytes.size());
    return value;
  }

private:
  const TRegValue* Find(const WideString& name) {
    if (!FOpen) return nullptr;
    auto it = FOpen->find(name);
    return it == FOpen->end() ? nullptr : &it->second;
  }
  bool Fails(const std::string& op, const WideString& name) {
    auto it = FailOn.find(op);
    return it != FailOn.end() && it->second == name;
  }
  std::map<WideString, TRegValue>* FOpen = nullptr;
};

const WideString DeviceMap = u"HARDWARE\\DEVICEMAP\\VIDEO";
const WideString Key0 = u"System\\CurrentControlSet\\Control\\Video\\{1}\\0000";
const WideString Key1 = u"System\\CurrentControlSet\\Control\\Video\\{2}\\0000";
// The order matters: the tests pair Names[i] with the i-th array of expected bytes.
const WideString Names[] = {u"_show.exe:D3DOGL_67207556", u"_show.exe:D3DOGL_70835937", u"_show.exe:D3D_60461791"};

struct TOverrideRig {
  TFakeRegistry Registry;
  TOverrideRig() {
    Registry.Keys[DeviceMap][u"\\Device\\Video0"] = TFakeRegistry::Text(u"\\Registry\\Machine\\" + Key0);
    Registry.Keys[DeviceMap][u"\\Device\\Video1"] = TFakeRegistry::Text(u"\\Registry\\Machine\\" + Key1);
    Registry.Keys[Key0][u"Device Description"] = TFakeRegistry::Text(u"NVIDIA GeForce4 MX 440");
    Registry.Keys[Key1][u"Device Description"] = TFakeRegistry::Text(u"nVidia Quadro");
  }
  // The defaults are the one combination of platform and major version for which the tests expect
  // writes.
  void Start(TNvidiaAAOverride& o, uint32_t platform = PlatformNT, uint32_t major = 5) {
    o.Start(Registry, u"show.exe", platform, major);
  }
  std::map<WideString, TRegValue>& Key(const WideString& path) { return Registry.Keys[path]; }
};

struct TOverrideFixture : testing::Test, TOverrideRig {};

bool Same(const TRegValue& a, const TRegValue& b) { return a.Exists == b.Exists && a.Type == b.Type && a.Bytes == b.Bytes; }

using TNvidiaAAOverrideTest = TOverrideFixture;

// Types and bytes come back as they were: a number, a value of no bytes; the
// value that did not exist goes.
TEST_F(TNvidiaAAOverrideTest, WritesTheThreeValuesAndRestoresExactlyWhatWasThere) {
  const TRegValue number{true, 4, {7, 0, 0, 0}}, empty{true, RegBinaryType, {}};
  Key(Key0)[Names[0]] = number;
  Key(Key0)[Names[1]] = empty;
  TNvidiaAAOverride o(u"\\Device\\Video0");
  Start(o);
  EXPECT_EQ(o.DevicePath(), Key0);
  const TBytes written[] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0x92, 0x52, 0x92, 0x60}};
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(Same(Key(Key0)[Names[i]], {true, RegBinaryType, written[i]})) << i;
  o.Finish(Registry, u"show.exe");
  EXPECT_TRUE(Same(Key(Key0)[Names[0]], number));
  EXPECT_TRUE(Same(Key(Key0)[Names[1]], empty));
  EXPECT_EQ(Key(Key0).count(Names[2]), 0u);
  EXPECT_EQ(o.SavedCount(), 0u);
}

TEST_F(TNvidiaAAOverrideTest, TwoDevicesEachGetTheirOwnValuesAndRestore) {
  TNvidiaAAOverride video0(u"\\Device\\Video0"), video1(u"\\Device\\Video1");
  Key(Key1)[Names[2]] = {true, RegBinaryType, {1, 2, 3, 4}};
  Start(video0);
  Start(video1);
  // The description and the three values. Key1 also ends at 4, because one of its three was there
  // already and is overwritten.
  EXPECT_EQ(Key(Key0).size(), 4u);
  EXPECT_EQ(Key(Key1).size(), 4u);
  video1.Finish(Registry, u"show.exe");
  EXPECT_EQ(Key(Key0).size(), 4u);  // Video0's stay until its own end
  EXPECT_TRUE(Same(Key(Key1)[Names[2]], {true, RegBinaryType, {1, 2, 3, 4}}));
  // The description and the value that existed before; the two that Start added are gone.
  EXPECT_EQ(Key(Key1).size(), 2u);
  video0.Finish(Registry, u"show.exe");
  EXPECT_EQ(Key(Key0).size(), 1u);
}

TEST_F(TNvidiaAAOverrideTest, NothingIsWrittenOutsideNT5OrANvidiaDevice) {
  struct TCase {
    const char* Name;
    uint32_t Platform, Major;
    std::function<void(TFakeRegistry&)> Arrange;
  };
  // Each row spoils something the override needs. Major versions 4, 6 and 10 are all refused, so
  // the version has to be exactly 5, not at least 5.
  const TCase cases[] = {
      {"Windows 10", PlatformNT, 10, [](TFakeRegistry&) {}},
      {"Windows Vista", PlatformNT, 6, [](TFakeRegistry&) {}},
      {"Windows NT 4", PlatformNT, 4, [](TFakeRegistry&) {}},
      {"Windows 98", PlatformWindows, 4, [](TFakeRegistry&) {}},
      {"another driver", PlatformNT, 5,
       [](TFakeRegistry& r) { r.Keys[Key0][u"Device Description"] = TFakeRegistry::Text(u"Radeon 9700"); }},
      {"a path outside the machine",
       PlatformNT, 5,
       [](TFakeRegistry& r) { r.Keys[DeviceMap][u"\\Device\\Video0"] = TFakeRegistry::Text(u"\\Registry\\User\\" + Key0); }},
      {"the bare prefix", PlatformNT, 5,
       [](TFakeRegistry& r) { r.Keys[DeviceMap][u"\\Device\\Video0"] = TFakeRegistry::Text(u"\\Registry\\Machine\\"); }},
      {"no device map", PlatformNT, 5, [](TFakeRegistry& r) { r.Keys.erase(DeviceMap); }},
      {"no device key", PlatformNT, 5, [](TFakeRegistry& r) { r.Keys.erase(Key0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new registry for each row, so one row's change can't be the reason the next one writes
    // nothing.
    TOverrideRig fresh;
    c.Arrange(fresh.Registry);
    TNvidiaAAOverride o(u"\\Device\\Video0");
    fresh.Start(o, c.Platform, c.Major);
    EXPECT_EQ(fresh.Registry.Writes, 0);
    EXPECT_EQ(o.SavedCount(), 0u);
    // Finish also has to cope with a Start that saved nothing.
    o.Finish(fresh.Registry, u"show.exe");
    EXPECT_EQ(fresh.Registry.Writes, 0);
  }
}

// A value that can't be read is not overwritten, one that can't be written is
// not restored; the others go on.
TEST_F(TNvidiaAAOverrideTest, ARegistryFailureEndsOnlyItsOwnStep) {
  Key(Key0)[Names[0]] = {true, 4, {9, 0, 0, 0}};
  Registry.FailOn["read"] = Names[0];
  Registry.FailOn["write"] = Names[1];
  TNvidiaAAOverride o(u"\\Device\\Video0");
  Start(o);
  EXPECT_TRUE(Same(Key(Key0)[Names[0]], {true, 4, {9, 0, 0, 0}}));
  EXPECT_EQ(Key(Key0).count(Names[1]), 0u);
  EXPECT_TRUE(Same(Key(Key0)[Names[2]], {true, RegBinaryType, {0x92, 0x52, 0x92, 0x60}}));
  // Only Names[2] was both read and written. The unreadable value was left alone and the failed
  // write left nothing to undo.
  EXPECT_EQ(o.SavedCount(), 1u);
  o.Finish(Registry, u"show.exe");
  EXPECT_EQ(Key(Key0).count(Names[2]), 0u);
  EXPECT_TRUE(Same(Key(Key0)[Names[0]], {true, 4, {9, 0, 0, 0}}));
}

TEST_F(TNvidiaAAOverrideTest, TheEndRestoresOnlyTheRunningFilesValues) {
  TNvidiaAAOverride o(u"\\Device\\Video0");
  Start(o);
  o.Finish(Registry, u"other.exe");
  EXPECT_EQ(Key(Key0).size(), 4u);
  // The saved state is dropped although the values stay in the key, so a later Finish has nothing
  // left to restore.
  EXPECT_EQ(o.SavedCount(), 0u);
}

}  // namespace
