// The hook manager: buckets, owners, order, handled, removal during a call, the
// keyboard subscribers and the private message ids.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kxHooks.h"

namespace {

class TOwner : public TCommonObject {};

// One hook: records its name when called and then runs its action.
class TProbe : public TCommonObject {
public:
  TProbe(std::string name, std::vector<std::string>& log) : Name(std::move(name)), FLog(log) {}

  void OnMessage(TWindowHandle window, TWndMessage& message, bool& handled) {
    FLog.push_back(Name);
    if (SetsHandled) handled = true;
    if (Action) Action();
  }
  void OnPost(TWindowHandle window, TWndMessage& message) { FLog.push_back(Name); }
  void OnKey(uintptr_t wParam, intptr_t lParam, bool& handled) {
    FLog.push_back(Name + ":" + std::to_string(wParam));
    // Set before the action runs, so the flag is already up when the action throws.
    if (SetsHandled) handled = true;
    if (Action) Action();
  }
  THookHandler Handler() { return THookHandler::Of<&TProbe::OnMessage>(this); }
  TPostHookHandler PostHandler() { return TPostHookHandler::Of<&TProbe::OnPost>(this); }
  TKeyboardHookHandler KeyHandler() { return TKeyboardHookHandler::Of<&TProbe::OnKey>(this); }

  const std::string Name;
  bool SetsHandled = false;
  std::function<void()> Action;

private:
  std::vector<std::string>& FLog;
};

class HookManagerTest : public testing::Test {
protected:
  // Some tests also call this inside a loop to start over with a new manager and new owners. Log
  // is left alone, so they clear it themselves, and earlier probes stay alive in Probes.
  void SetUp() override {
    Manager.Reset(New<TPrivateHookManager>());
    for (auto& o : Owners) o.Reset(New<TOwner>());
  }
  TProbe* Probe(const std::string& name) {
    Probes.emplace_back(New<TProbe>(name, Log));
    // Probes keeps the ownership. Growing the vector moves the owning pointers and not the probes,
    // so pointers handed out earlier stay valid.
    return Probes.back().Get();
  }
  // Sends one message to the owner's window; whether a hook set handled.
  bool Call(uint32_t msg, int owner = 0) {
    TWndMessage message;
    message.Msg = msg;
    bool handled = false;
    Manager->CallHooks(Owners[owner].Get(), nullptr, message, handled);
    return handled;
  }
  void Hook(TProbe* p, uint32_t msg, int owner = 0) {
    const uint32_t ids[] = {msg};
    Manager->AddMessageHooks(Owners[owner].Get(), ids, p->Handler());
  }
  void Unhook(TProbe* p, uint32_t msg, int owner = 0) {
    const uint32_t ids[] = {msg};
    Manager->RemoveMessageHooks(Owners[owner].Get(), ids, p->Handler());
  }

  // Destruction runs in reverse order: the manager goes first, while the owners and probes it was
  // given still exist, and the probes go before the Log they refer to.
  std::vector<std::string> Log;
  std::vector<TOwned<TProbe>> Probes;
  TOwned<TOwner> Owners[2];
  TOwned<TPrivateHookManager> Manager;
};

TEST_F(HookManagerTest, PrivateIdsStartAt5121AndNamesKeepTheirs) {
  EXPECT_EQ(Manager->NewMessageID(), 5121);
  EXPECT_EQ(Manager->NewMessageID(), 5122);
  // Named and unnamed ids draw on one counter: 5121 and 5122 are taken, so A gets 5123 and B 5124.
  // Asking for A again returns 5123 instead of a further number.
  int32_t a = Manager->GetNamedMessageID(u"A");
  EXPECT_EQ(a, 5123);
  EXPECT_EQ(Manager->GetNamedMessageID(u"B"), 5124);
  EXPECT_EQ(Manager->GetNamedMessageID(u"A"), a);
}

TEST_F(HookManagerTest, WhoIsCalledForAMessage) {
  struct TCase {
    const char* Name;
    uint32_t HookedMessage;
    int HookOwner;
    uint32_t SentMessage;
    bool Called;
  };
  // The bucket pairs lie 256 apart: 0x0113 and 0x0213 both end in 0x13, and 5121 + 256 = 5377.
  // Sharing a bucket is not enough for a call; message and owner have to match too.
  const TCase cases[] = {
      {"same message and owner", 0x0113, 0, 0x0113, true},
      {"same bucket, other message", 0x0113, 0, 0x0213, false},
      {"other owner", 0x0113, 1, 0x0113, false},
      {"private id", 5121, 0, 5121, true},
      {"private id sharing a bucket", 5121, 0, 5121 + 256, false},
  };
  for (const TCase& c : cases) {
    SetUp();
    Log.clear();
    TProbe* p = Probe("hook");
    Hook(p, c.HookedMessage, c.HookOwner);
    Call(c.SentMessage);
    EXPECT_EQ(!Log.empty(), c.Called) << c.Name;
  }
}

TEST_F(HookManagerTest, AllMessageHooksFirstThenTheMessagesOwnEachNewestFirst) {
  TProbe* m1 = Probe("m1");
  TProbe* m2 = Probe("m2");
  TProbe* a1 = Probe("a1");
  TProbe* a2 = Probe("a2");
  TProbe* other = Probe("other");
  Hook(m1, 0x0113);
  Hook(m2, 0x0113);
  Manager->AddHook(Owners[0].Get(), a1->Handler());
  Manager->AddHook(Owners[0].Get(), a2->Handler());
  Manager->AddHook(Owners[1].Get(), other->Handler());
  EXPECT_FALSE(Call(0x0113));
  EXPECT_EQ(Log, (std::vector<std::string>{"a2", "a1", "m2", "m1"}));
}

TEST_F(HookManagerTest, HandledFromAnyHookIsReportedAndStopsNoOne) {
  for (int which = 0; which < 2; ++which) {
    SetUp();
    Log.clear();
    TProbe* older = Probe("older");
    TProbe* newer = Probe("newer");
    Hook(older, 0x0200);
    Hook(newer, 0x0200);
    (which == 0 ? older : newer)->SetsHandled = true;
    // In round 0 the hook called last sets the flag, in round 1 the one called first. Round 1
    // shows that the older hook still runs afterwards and that its call does not reset the flag.
    EXPECT_TRUE(Call(0x0200)) << which;
    EXPECT_EQ(Log, (std::vector<std::string>{"newer", "older"})) << which;
  }
}

TEST_F(HookManagerTest, PostHooksOfTheOwnerNewestFirst) {
  TProbe* p1 = Probe("p1");
  TProbe* p2 = Probe("p2");
  TProbe* other = Probe("other");
  Manager->AddPostHook(Owners[0].Get(), p1->PostHandler());
  Manager->AddPostHook(Owners[0].Get(), p2->PostHandler());
  Manager->AddPostHook(Owners[1].Get(), other->PostHandler());
  TWndMessage message;
  // Post hooks are registered by owner alone, without a message id, and get no handled flag, so
  // they can hear of a message but not claim it.
  Manager->CallPostHooks(Owners[0].Get(), nullptr, message);
  EXPECT_EQ(Log, (std::vector<std::string>{"p2", "p1"}));
  Manager->RemovePostHook(Owners[0].Get(), p2->PostHandler());
  Log.clear();
  Manager->CallPostHooks(Owners[0].Get(), nullptr, message);
  EXPECT_EQ(Log, (std::vector<std::string>{"p1"}));
}

TEST_F(HookManagerTest, RemovingWhatIsNotThereIsUnHookError) {
  TProbe* p = Probe("p");
  Hook(p, 0x0113);
  try {
    // The search has to compare the message and not just the bucket. The misses after it cover
    // another owner, the all-message hooks, the post hooks and the keyboard hooks.
    Unhook(p, 0x0213);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("UnHook error"), std::string::npos);
  }
  EXPECT_THROW(Unhook(p, 0x0113, 1), EAbort);
  EXPECT_THROW(Manager->RemoveHook(Owners[0].Get(), p->Handler()), EAbort);
  EXPECT_THROW(Manager->RemovePostHook(Owners[0].Get(), p->PostHandler()), EAbort);
  EXPECT_THROW(Manager->RemoveKeyboardHook(p->KeyHandler()), EAbort);
  // The hook has survived the failed removals above, so this one succeeds; repeating it fails
  // because nothing is left.
  Unhook(p, 0x0113);
  EXPECT_THROW(Unhook(p, 0x0113), EAbort);
}

TEST_F(HookManagerTest, AHookMayRemoveItselfAndTheHooksAfterIt) {
  // Newest first: a runs, removes itself and b; b is not called, c is.
  TProbe* c = Probe("c");
  TProbe* b = Probe("b");
  TProbe* a = Probe("a");
  Hook(c, 0x0113);
  Hook(b, 0x0113);
  Hook(a, 0x0113);
  // One hook is removed while its own call is running and one before its turn. The walk must still
  // find its way to c, and the second call shows that both are gone for good.
  a->Action = [&] {
    Unhook(a, 0x0113);
    Unhook(b, 0x0113);
  };
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"a", "c"}));
  Log.clear();
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"c"}));
}

TEST_F(HookManagerTest, AnAllMessageHookRemovingMessageHooksOfTheSameCall) {
  TProbe* m = Probe("m");
  TProbe* all = Probe("all");
  Hook(m, 0x0113);
  Manager->AddHook(Owners[0].Get(), all->Handler());
  // All-message hooks run first, so m is still waiting when it is removed. The removal has to
  // reach across to the other group within the same call.
  all->Action = [&] {
    Manager->RemoveHook(Owners[0].Get(), all->Handler());
    Unhook(m, 0x0113);
  };
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"all"}));
}

TEST_F(HookManagerTest, AHookAddedDuringACallWaitsForTheNextMessage) {
  TProbe* a = Probe("a");
  TProbe* late = Probe("late");
  Hook(a, 0x0113);
  bool added = false;
  a->Action = [&] {
    // The guard matters on the second call, where a runs again and would otherwise hook late
    // twice.
    if (!added) Hook(late, 0x0113);
    added = true;
  };
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"a"}));
  Log.clear();
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"late", "a"}));
}

TEST_F(HookManagerTest, RemovalInsideANestedCallIsSafeUntilTheOuterCallEnds) {
  TProbe* outer = Probe("outer");
  TProbe* inner = Probe("inner");
  TProbe* last = Probe("last");
  Hook(last, 0x0100);
  Hook(outer, 0x0100);
  Hook(inner, 0x0101);
  // The calls nest: 0x0100 reaches outer, which sends 0x0101 to inner. That removes a hook still
  // running further down the stack and one not yet reached. The end of the inner call must not
  // discard what the outer walk still uses, and last must be skipped when that walk resumes.
  outer->Action = [&] { Call(0x0101); };  // a hook that sends another message
  inner->Action = [&] {
    Unhook(outer, 0x0100);
    Unhook(last, 0x0100);
  };
  Call(0x0100);
  EXPECT_EQ(Log, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(HookManagerTest, AnExceptionOfAHookLeavesTheManagerSound) {
  TProbe* a = Probe("a");
  TProbe* b = Probe("b");
  Hook(b, 0x0113);
  Hook(a, 0x0113);
  a->Action = [&] {
    Unhook(b, 0x0113);
    throw EAbort("stop");
  };
  // The exception leaves in the middle of the walk, after b was removed. The next call has to
  // start from a consistent list that holds a alone.
  EXPECT_THROW(Call(0x0113), EAbort);
  EXPECT_EQ(Log, (std::vector<std::string>{"a"}));
  a->Action = nullptr;
  Log.clear();
  Call(0x0113);
  EXPECT_EQ(Log, (std::vector<std::string>{"a"}));
}

TEST_F(HookManagerTest, KeyboardSubscribersNewestFirstAndHandledSwallowsTheKey) {
  TProbe* k1 = Probe("k1");
  TProbe* k2 = Probe("k2");
  Manager->AddKeyboardHook(k1->KeyHandler());
  // The hook follows the subscriber list: it is in place from the first subscriber on and goes
  // with the last.
  EXPECT_TRUE(Manager->KeyboardHookInstalled());
  Manager->AddKeyboardHook(k2->KeyHandler());
  EXPECT_EQ(Manager->KeyboardHookProc(0, 256, 0), 0);  // the next hook's answer
  EXPECT_EQ(Log, (std::vector<std::string>{"k2:256", "k1:256"}));
  Log.clear();
  EXPECT_EQ(Manager->KeyboardHookProc(-1, 256, 0), 0);  // negative codes go straight on
  EXPECT_TRUE(Log.empty());
  k2->SetsHandled = true;
  // Handled turns the result into 1 but does not cut the round short: k1 still hears the key.
  EXPECT_EQ(Manager->KeyboardHookProc(0, 257, 0), 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"k2:257", "k1:257"}));
  Manager->RemoveKeyboardHook(k2->KeyHandler());
  EXPECT_TRUE(Manager->KeyboardHookInstalled());
  Manager->RemoveKeyboardHook(k1->KeyHandler());
  EXPECT_FALSE(Manager->KeyboardHookInstalled());
}

TEST_F(HookManagerTest, AKeyboardSubscriberThatRaisesOrLeavesDoesNotBreakTheHook) {
  TProbe* k1 = Probe("k1");
  TProbe* k2 = Probe("k2");
  Manager->AddKeyboardHook(k1->KeyHandler());
  Manager->AddKeyboardHook(k2->KeyHandler());
  k2->Action = [&] {
    Manager->RemoveKeyboardHook(k2->KeyHandler());
    Manager->RemoveKeyboardHook(k1->KeyHandler());  // the last one: the hook goes
  };
  // Both subscribers leave during the call, and the hook is removed while its own procedure is
  // still running. k1 is skipped, and as nobody set handled the result is 0.
  EXPECT_EQ(Manager->KeyboardHookProc(0, 1, 0), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"k2:1"}));
  EXPECT_FALSE(Manager->KeyboardHookInstalled());

  Manager->AddKeyboardHook(k1->KeyHandler());
  k1->SetsHandled = true;
  k1->Action = [] { throw EAbort("silent"); };
  // OnKey sets handled before its action throws, so the procedure has to keep the flag when it
  // catches the exception.
  EXPECT_EQ(Manager->KeyboardHookProc(0, 2, 0), 1);  // swallowed: the handled flag counts
  Manager->RemoveKeyboardHook(k1->KeyHandler());
}

}  // namespace
