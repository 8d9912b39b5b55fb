// The application object: the event channel to the GUI thread, the message
// loop, Terminate, Finalize and busy objects, and hooks of the application window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kxLog.h"
#include "kxTestSupport.h"
#include "kxWatchdog.h"
#include "qpTime.h"
#include "winApplication.h"
#include "winApplicationFixture.h"
#include "winWndAPI.h"

namespace {

// A data object that tells when it is freed.
class TData : public TCommonObject {
public:
  // The counter belongs to the test and must outlive the object. It is atomic because objects are
  // freed on worker threads as well as on the GUI thread.
  explicit TData(std::atomic<int>* frees) : FFrees(frees) {}

protected:
  void Dispose() override {
    ++*FFrees;
    TCommonObject::Dispose();
  }

private:
  std::atomic<int>* FFrees;
};

// A subscriber of one application event: where and with what it ran.
class TSubscriber : public TCommonObject {
public:
  // Records what the subscriber sees and calls Terminate last, when the record is complete. Calls
  // is atomic because a worker reads it right after SendEvent.
  void OnEvent(TCommonObject* sender, int32_t eventID, void* data) {
    ++Calls;
    Thread = GetCurrentThreadId();
    Sender = sender;
    Data = data;
    // The -1 says that no counter was given, which keeps that apart from a count of 0.
    FreesSeen = Frees ? Frees->load() : -1;
    FinalizedSeen = WinApplication && WinApplication->IsFinalized();
    if (TerminateWhenCalled) Application->Terminate();
  }
  TEventHandler Handler() { return TEventHandler::Of<&TSubscriber::OnEvent>(this); }

  std::atomic<int> Calls{0};
  uint32_t Thread = 0;
  TCommonObject* Sender = nullptr;
  void* Data = nullptr;
  std::atomic<int>* Frees = nullptr;
  int FreesSeen = 0;
  bool FinalizedSeen = false;
  bool TerminateWhenCalled = false;
};

class ApplicationTest : public TApplicationFixture {
protected:
  // The subscription is not undone by the tests: TearDown frees App before the fixture's members,
  // Sub among them, are destroyed.
  int32_t Subscribe(TSubscriber* s) {
    int32_t id = App->NewEventID();
    App->Subscribe(id, s->Handler());
    return id;
  }
  TOwned<TSubscriber> Sub = MakeOwned<TSubscriber>();
  std::atomic<int> Frees{0};
};

TEST_F(ApplicationTest, ThePostedEventMessageIsTheFirstPrivateId) {
  // The number is written out, so a change of the constant fails here.
  EXPECT_EQ(PostedEventMessage, 5121u);
  EXPECT_EQ(Application, App);
  EXPECT_EQ(WinApplication, App);
  EXPECT_NE(App->GetHandle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(App->GetHandle()));
  EXPECT_THROW(CreateApplication(), EAbort);
}

TEST_F(ApplicationTest, APostFromAWorkerRunsOnTheGuiThreadAndFreesItsDataAfterwards) {
  int32_t id = Subscribe(Sub.Get());
  Sub->Frees = &Frees;
  Sub->TerminateWhenCalled = true;
  auto* data = New<TData>(&Frees);
  // The post may come before or after the loop starts, as the event waits in the queue. The
  // subscriber's Terminate then ends RunLoop.
  std::thread worker([&] { App->PostEvent(id, data); });
  RunLoop();
  worker.join();
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_EQ(Sub->Thread, GetCurrentThreadId());
  EXPECT_EQ(Sub->Sender, App);
  // The data is already freed here; its address is compared and not followed.
  EXPECT_EQ(Sub->Data, data);
  EXPECT_EQ(Sub->FreesSeen, 0);  // alive while its subscribers run
  EXPECT_EQ(Frees, 1);
}

TEST_F(ApplicationTest, ASendFromAWorkerWaitsForItsSubscribersAndTheDataSurvives) {
  int32_t id = Subscribe(Sub.Get());
  std::atomic<int> callsSeenBySender{-1};
  std::thread worker([&] {
    TOwned<TData> data = MakeOwned<TData>(&Frees);
    // Blocks until the GUI thread has run the subscriber, so the count read next is 1. The main
    // thread must be in RunLoop to serve it.
    App->SendEvent(id, data.Get());
    callsSeenBySender = Sub->Calls.load();
    EXPECT_EQ(Frees, 0);
    App->Terminate();  // Terminate from a worker ends the loop of the main thread
  });
  RunLoop();
  worker.join();
  EXPECT_EQ(callsSeenBySender, 1);
  EXPECT_EQ(Sub->Thread, GetCurrentThreadId());
  EXPECT_EQ(Frees, 1);  // freed by its sender
}

TEST_F(ApplicationTest, ASendFromTheGuiThreadRunsAtOnce) {
  int32_t id = Subscribe(Sub.Get());
  TOwned<TData> data = MakeOwned<TData>(&Frees);
  {
    // No loop runs here, so a send that queued its event and waited for the GUI thread would wait
    // for itself. The watchdog turns such a hang into a failure.
    TWatchdog watchdog(5000, "a send from the GUI thread");
    App->SendEvent(id, data.Get());
  }
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_EQ(Sub->Data, data.Get());
  EXPECT_EQ(Frees, 0);
}

TEST_F(ApplicationTest, ASubscriberThatRaisesIsReportedAndTheLoopGoesOn) {
  class TRaiser : public TCommonObject {
  public:
    void OnEvent(TCommonObject*, int32_t, void*) { throw EAbort("subscriber fails"); }
  };
  TOwned<TRaiser> raiser = MakeOwned<TRaiser>();
  int32_t bad = App->NewEventID();
  App->Subscribe(bad, TEventHandler::Of<&TRaiser::OnEvent>(raiser.Get()));
  int32_t good = Subscribe(Sub.Get());
  Sub->TerminateWhenCalled = true;
  // The failing event is queued first, so the good one can end the loop only if the exception did
  // not stop it.
  App->PostEvent(bad, New<TData>(&Frees));
  App->PostEvent(good, nullptr);
  RunLoop();
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_EQ(Frees, 1);  // the failed event's data went with its item
  // The raiser is local and is destroyed before TearDown frees App, so its handler is taken out
  // here.
  App->Unsubscribe(bad, TEventHandler::Of<&TRaiser::OnEvent>(raiser.Get()));
}

TEST_F(ApplicationTest, APostedEventMessageThatNamesNoQueuedEventIsRefused) {
  Subscribe(Sub.Get());
  // Anyone on the desktop can send this message: the parameter is only compared.
  const WPARAM bogus = static_cast<WPARAM>(0xDEADBEEFDEADBEEFull);
  EXPECT_EQ(SendMessageW(App->GetHandle(), PostedEventMessage, bogus, 0), 0);
  EXPECT_EQ(Sub->Calls, 0);
}

TEST_F(ApplicationTest, EventZeroFiresOnceAfterTheLoopAndBeforeFinalize) {
  App->Subscribe(TApplication::LoopEndedEvent, Sub->Handler());
  // Terminate comes before the loop starts, and the loop must still end and send event zero once.
  App->Terminate();
  RunLoop();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_FALSE(Sub->FinalizedSeen);
  EXPECT_EQ(Sub->Sender, App);
  EXPECT_EQ(Sub->Data, nullptr);
  EXPECT_TRUE(App->IsFinalized());
}

TEST_F(ApplicationTest, AfterFinalizeAPostFreesItsDataAndASendReturnsAtOnce) {
  int32_t id = Subscribe(Sub.Get());
  App->Finalize();
  // PostEvent owns its data even when it cannot deliver, so the object is freed at once. SendEvent
  // leaves the data to its caller, which is why Frees is still 1 at the end.
  App->PostEvent(id, New<TData>(&Frees));
  EXPECT_EQ(Frees, 1);
  TOwned<TData> data = MakeOwned<TData>(&Frees);
  // On the GUI thread a send runs directly, so another thread is used; that join() returns shows
  // that the send did not wait.
  std::thread([&] { App->SendEvent(id, data.Get()); }).join();
  EXPECT_EQ(Sub->Calls, 0);
  EXPECT_EQ(Frees, 1);
}

TEST_F(ApplicationTest, FinalizeWithoutBusyObjectsDrainsOnceAndReturns) {
  int32_t id = Subscribe(Sub.Get());
  App->PostEvent(id, New<TData>(&Frees));  // not dispatched: no loop ran
  uint32_t start = GetTickMs();
  App->Finalize();
  EXPECT_LT(TickDiff(GetTickMs(), start), 100);
  EXPECT_EQ(Sub->Calls, 1);  // served by the drain
  EXPECT_EQ(Frees, 1);
}

TEST_F(ApplicationTest, FinalizeWaitsForBusyObjectsAndServesTheirEvents) {
  int32_t id = Subscribe(Sub.Get());
  TOwned<TData> worker = MakeOwned<TData>(&Frees);
  App->AddBusyObject(worker.Get());
  // Starts as true, so the test fails unless the thread really looked.
  bool strayMessage = true;
  std::thread thread([&] {
    SleepMs(300);
    App->PostEvent(id, nullptr);  // the window is gone: the drain delivers it
    MSG stray;
    // PostMessageW with a null window posts to the calling thread's own queue, so an event posted
    // after the window is gone could end up here and be lost.
    strayMessage = PeekMessageW(&stray, nullptr, 0, 0, PM_REMOVE) != FALSE;  // nothing posted to this thread
    // Comes last: once no object is busy Finalize may return, so the event must be queued by then.
    App->RemoveBusyObject(worker.Get());
  });
  uint32_t start = GetTickMs();
  App->Finalize();
  int32_t waited = TickDiff(GetTickMs(), start);
  thread.join();
  // The thread sleeps 300 ms before it lets Finalize go; the bound leaves 10 ms for a coarse
  // clock.
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 2000);
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_FALSE(strayMessage);
  EXPECT_THROW(App->RemoveBusyObject(worker.Get()), EAbort);
}

TEST_F(ApplicationTest, DisposeBeforeFinalizeIsRefused) {
  // TearDown depends on the refused Free leaving App usable, since it still finalizes and frees
  // it.
  EXPECT_THROW(Free(App), EAbort);
  EXPECT_EQ(Application, App);  // the application stays
}

// A hook object on the application window.
class THookProbe : public TCommonObject {
public:
  void OnMessage(TWindowHandle window, TWndMessage& message, bool& handled) {
    ++Calls;
    // Raises before Result and handled are set, so the message counts as unanswered.
    if (Raise) throw EAbort("hook fails");
    message.Result = static_cast<intptr_t>(message.WParam + 1);
    handled = true;
  }
  THookHandler Handler() { return THookHandler::Of<&THookProbe::OnMessage>(this); }
  int Calls = 0;
  bool Raise = false;
};

TEST_F(ApplicationTest, HooksOfTheApplicationWindowAnswerItsMessages) {
  TOwned<THookProbe> probe = MakeOwned<THookProbe>();
  const uint32_t ids[] = {WM_USER + 100};
  App->AddHooks(ids, probe->Handler());
  // Wider than 32 bits, so a parameter or result cut short on the way would show: the answer must
  // be 0x1122334455667789.
  const WPARAM wide = static_cast<WPARAM>(0x1122334455667788ull);
  EXPECT_EQ(SendMessageW(App->GetHandle(), WM_USER + 100, wide, 0), static_cast<LRESULT>(wide + 1));
  probe->Raise = true;  // reported (silently: an EAbort) and left to DefWindowProc
  // DefWindowProc answers 0 to a message it does not know; the hook would have given 6.
  EXPECT_EQ(SendMessageW(App->GetHandle(), WM_USER + 100, 5, 0), 0);
  EXPECT_EQ(probe->Calls, 2);
  App->RemoveHooks(ids, probe->Handler());
  EXPECT_EQ(SendMessageW(App->GetHandle(), WM_USER + 100, 5, 0), 0);
  EXPECT_EQ(probe->Calls, 2);
}

TEST_F(ApplicationTest, ProcessMessagesServesWhatWaitsAndStopsAtQuit) {
  int32_t id = Subscribe(Sub.Get());
  App->PostEvent(id, nullptr);
  // Serves the queue and returns, so the event arrives without a running loop.
  App->ProcessMessages();
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_FALSE(App->Terminated());
  App->Terminate();
  App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
}

TEST_F(ApplicationTest, TheTitleIsTheWindowText) {
  App->SetTitle(u"Show \u00e9");
  EXPECT_EQ(App->GetTitle(), u"Show \u00e9");
  WideString text;
  WndAPI->GetWindowText(App->GetHandle(), text);
  EXPECT_EQ(text, u"Show \u00e9");
}

// GetMessageW answers -1: it failed and filled no message.
class TFailingGetMessage : public TWndAPI {
public:
  // GetMessageW gives 0 for quit and -1 for failure, so a loop that tests for non-zero would take
  // -1 as a message. The error set here is 1400, which the logged line must name.
  int32_t GetMessage(MSG& msg, HWND, UINT, UINT) override {
    msg.message = WM_USER + 55;  // what a dispatch would hand on
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
};

// Keeps the lines written to it.
class TLogLines : public TLog {
public:
  void Output(const WideString& line) override { Lines.push_back(line); }
  std::vector<WideString> Lines;
};

TEST_F(ApplicationTest, AFailedGetMessageIsLoggedAndEndsTheLoop) {
  App->Subscribe(TApplication::LoopEndedEvent, Sub->Handler());
  TOwned<THookProbe> probe = MakeOwned<THookProbe>();
  const uint32_t ids[] = {WM_USER + 55};
  App->AddHooks(ids, probe->Handler());
  TFailingGetMessage api;
  TWndAPI* saved = WndAPI;
  // Put in after Initialize, so the window was made with the saved WndAPI, and taken out right
  // after the loop, because api lives on the stack.
  WndAPI = &api;
  auto* log = New<TLogLines>();
  SetLog(log);
  RunLoop();
  WndAPI = saved;
  const std::vector<WideString> lines = log->Lines;
  SetLog(nullptr);
  App->RemoveHooks(ids, probe->Handler());
  EXPECT_EQ(probe->Calls, 0) << "a message was dispatched";
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(Sub->Calls, 1);
  EXPECT_TRUE(App->IsFinalized());
  EXPECT_EQ(lines, std::vector<WideString>{u"Message loop: GetMessageW failed (error 1400); the loop ends"});
}

// Needs a program of its own, since the expected end is that of the whole process: exit code 1
// after at least 29 s, with no "not reached" among its errors. The test is therefore slow by
// design.
TEST(ApplicationShutdown, FinalizeThatWaitsInVainEndsTheProcess) {
  std::string errors;
  uint32_t start = GetTickMs();
  int32_t code = RunProgramClosingBoxes(TestBinDir() + "/winBusyApplication.exe", "", 60000, nullptr, &errors);
  int32_t took = TickDiff(GetTickMs(), start);
  EXPECT_EQ(code, 1) << errors;
  EXPECT_GE(took, 29000);
  EXPECT_EQ(errors.find("not reached"), std::string::npos) << errors;
}

}  // namespace
