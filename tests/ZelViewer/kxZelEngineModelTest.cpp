// The engine's searches and its request merging against models written from
// the rules alone, over many generated shows and request sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kxCaptureLog.h"
#include "kxWatchdog.h"
#include "kxZelEngineTestSupport.h"

namespace {

// --- Barriers and timed actions -------------------------------------------------------

// A show as the generator made it: slide ends, which slides stop (pause or
// loop) and which run a program at their start. No transitions, so a looping
// slide holds for its whole length.
struct TShowModel {
  std::vector<int64_t> Ends;
  std::vector<bool> Pauses, Loops;
  std::vector<std::string> Programs;
  bool Repeats = true;

  int64_t Count() const { return static_cast<int64_t>(Ends.size()); }
  int64_t Total() const { return Ends.back(); }
  int64_t Index(int64_t p) const { return ((p % Count()) + Count()) % Count(); }
  int64_t End(int64_t p) const {
    if (p < 0) return p == -1 ? 0 : -1073741823;
    return Ends[static_cast<size_t>(p % Count())] + p / Count() * Total();
  }
  int64_t Start(int64_t p) const { return p <= 0 ? (p == 0 ? 0 : -1073741823) : End(p - 1); }
  bool Stops(int64_t p) const { return Pauses[Index(p)] || Loops[Index(p)]; }
  // The first position, from -1 on, whose end is at or after the time.
  int64_t SlideAt(double x) const {
    if (!(x > 0)) return -1;
    int64_t p = std::max<int64_t>(0, (static_cast<int64_t>(x / Total()) - 1) * Count());
    while (End(p) < x) ++p;
    return p;
  }

  AnsiString Settings() const {
    std::string text = "[main]\r\nopt_slidescount=" + std::to_string(Count()) + "\r\nopt_fx_enable=0\r\n";
    for (int64_t i = 0; i < Count(); ++i)
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Ends[static_cast<size_t>(i)]) + "\r\n";
    text += Repeats ? "opt_repeat=repeat\r\n" : "opt_repeat=stop\r\n";
    for (int64_t i = 0; i < Count(); ++i) {
      text += "[Slide" + std::to_string(i + 1) + "]\r\nUsePersonal=1\r\n";
      const size_t s = static_cast<size_t>(i);
      if (Pauses[s]) text += "Pers_EndAction=pause\r\n";
      if (Loops[s]) text += "Pers_EndAction=loop\r\n";
      if (!Programs[s].empty()) text += "Pers_RunApp=1\r\nRunAppFN=" + Programs[s] + "\r\n";
    }
    return AnsiString(text.c_str());
  }

  // The barrier: the first stopping position after x (from a position on).
  bool Barrier(double x, int64_t from, int64_t& slide, int64_t& time, int64_t& loop) const {
    const int64_t limit = Repeats ? MaxPlayingPosition : Count() - 1;
    for (int64_t p = from; p <= limit && p < from + 3 * Count() + 3; ++p) {
      if (!(End(p) > x) || !Stops(p)) continue;
      slide = p;
      time = End(p);
      loop = Loops[Index(p)] ? End(p) - Start(p) : 0;
      return true;
    }
    return false;
  }
  // The timed action: the first position from a position on with a program
  // whose start + 1 ms lies after x.
  bool Timed(double x, int64_t from, int64_t& slide, int64_t& time, std::string& program) const {
    for (int64_t p = from; p <= MaxPlayingPosition && p < from + 3 * Count() + 3; ++p) {
      if (Programs[Index(p)].empty() || !(Start(p) + 1 > x)) continue;
      slide = p;
      time = Start(p) + 1;
      program = Programs[Index(p)];
      return true;
    }
    return false;
  }
};

TShowModel RandomShow(std::mt19937& random) {
  TShowModel show;
  const int32_t count = std::uniform_int_distribution<int32_t>(1, 6)(random);
  const int64_t steps[] = {0, 1, 2, 500, 3000, 10000};
  int64_t end = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A first slide of no length would leave the show without time.
    end += i == 0 ? 1000 + steps[random() % 6] : steps[random() % 6];
    show.Ends.push_back(end);
    const uint32_t kind = random() % 5;
    show.Pauses.push_back(kind == 0);
    show.Loops.push_back(kind == 1);
    show.Programs.push_back(random() % 3 == 0 ? "p" + std::to_string(i) + ".exe" : "");
  }
  if (count > 1 && show.Ends.front() == show.Ends.back()) show.Ends.back() += 1;
  show.Repeats = random() % 2 == 0;
  return show;
}

// Times worth asking about: slide boundaries and a millisecond either side,
// in the first cycles and far into a repeating show.
std::vector<double> TimesOf(const TShowModel& show, std::mt19937& random) {
  std::vector<double> times = {0, 0.5, 1};
  for (int64_t p = 0; p < 3 * show.Count(); ++p)
    for (int64_t d : {-1, 0, 1}) times.push_back(static_cast<double>(show.End(p) + d));
  for (int32_t i = 0; i < 10; ++i)
    times.push_back(std::uniform_real_distribution<double>(0, 3.0 * show.Total())(random));
  if (show.Repeats) times.push_back(static_cast<double>(show.End(show.Count() * 400000)) + 1);
  return times;
}

struct TSearchTest : testing::Test {
  TWatchdog Watchdog{300000, "engine search model"};
  TCaptureLogScope Log;
};

TEST_F(TSearchTest, BarriersAndTimedActionsAgreeWithTheModel) {
  std::mt19937 random(4547);
  int32_t compared = 0;
  for (int32_t round = 0; round < 60; ++round) {
    const TShowModel show = RandomShow(random);
    TEngineHarness h;
    TZelEngine* e = h.Engine;
    h.Open(show.Settings());
    ASSERT_EQ(e->Source()->SlideCount(), show.Count());
    for (double x : TimesOf(show, random)) {
      SCOPED_TRACE(testing::Message() << "round " << round << " time " << x);
      int64_t slide = 0, time = 0, loop = 0;
      std::string program;
      // Searched afresh, then on from what was found, as a stop and a fired
      // action search on from their own times.
      int64_t from = show.SlideAt(x);
      double at = x;
      for (int32_t chain = 0; chain < 3; ++chain) {
        e->NextBarrier(at);
        const bool found = show.Barrier(at, from, slide, time, loop);
        ASSERT_EQ(e->Barrier().Active, found);
        if (!found) break;
        EXPECT_EQ(e->Barrier().Slide, slide);
        EXPECT_EQ(e->Barrier().Time, static_cast<double>(time));
        EXPECT_EQ(e->Barrier().LoopLength, static_cast<double>(loop));
        from = slide;
        at = static_cast<double>(time);
        ++compared;
      }
      from = show.SlideAt(x);
      at = x;
      for (int32_t chain = 0; chain < 3; ++chain) {
        e->NextTimedAction(at);
        const bool found = show.Timed(at, from, slide, time, program);
        if (!found) {
          EXPECT_EQ(e->TimedAction().Time, TZelEngine::NoTimedActionTime);
          EXPECT_TRUE(e->TimedAction().Text.empty());
          break;
        }
        EXPECT_EQ(e->TimedAction().Slide, slide);
        ASSERT_EQ(e->TimedAction().Time, static_cast<double>(time));
        EXPECT_EQ(e->TimedAction().Text, WideString(program.begin(), program.end()));
        from = slide + 1;
        at = static_cast<double>(time);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// Opening another show at the time of the current show's barrier or timed
// action finds the new show's own: the shortcut that searches on from the
// current one holds only within one show.
TEST_F(TSearchTest, AnotherShowOpenedAtTheOldBarrierTimeFindsItsOwn) {
  TEngineHarness h;
  TZelEngine* e = h.Engine;
  // Six slides of 5 s; the last pauses and the fifth runs a program at 20001.
  const AnsiString first = JoinLines({"[main]", "opt_slidescount=6", "opt_synchpos1=5000", "opt_synchpos2=10000",
                                      "opt_synchpos3=15000", "opt_synchpos4=20000", "opt_synchpos5=25000",
                                      "opt_synchpos6=30000", "[Slide6]", "UsePersonal=1", "Pers_EndAction=pause",
                                      "[Slide5]", "UsePersonal=1", "Pers_RunApp=1", "RunAppFN=a.exe"});
  // Three slides of 10 s; the first pauses and runs a program.
  const AnsiString other = JoinLines({"[main]", "opt_slidescount=3", "opt_synchpos1=10000", "opt_synchpos2=20000",
                                      "opt_synchpos3=30000", "[Slide1]", "UsePersonal=1", "Pers_EndAction=pause",
                                      "Pers_RunApp=1", "RunAppFN=b.exe"});
  h.Open(first, 1000);
  ASSERT_EQ(e->TimedAction().Time, 20001);
  ASSERT_EQ(e->TimedAction().Slide, 4);
  h.Open(other, 20001);
  EXPECT_EQ(e->TimedAction().Time, 30001);  // the first slide of the next loop
  EXPECT_EQ(e->TimedAction().Slide, 3);
  EXPECT_EQ(e->TimedAction().Text, u"b.exe");

  h.Open(first, 25000);
  ASSERT_EQ(e->Barrier().Slide, 5);
  ASSERT_EQ(e->Barrier().Time, 30000);
  h.Open(other, 30000);
  EXPECT_EQ(e->Barrier().Time, 40000);
  EXPECT_EQ(e->Barrier().Slide, 3);
}

// --- Request merging ----------------------------------------------------------------------

// What the rules make of a run of open, seek and pause requests: one pending
// request at most, carried out at the next frame.
struct TRequestModel {
  struct TRequest {
    bool Open = false;
    int32_t Show = 0, Id = 0, Time = 0;
    bool Pause = true;
  };
  bool Paused = true;
  bool HasPending = false;
  TRequest Pending;
  int32_t Show = 0, Id = 0;
  int32_t Time = 0;
  bool TimeKnown = true;

  void Request(bool open, int32_t show, int32_t id, int32_t time) {
    const bool pause = HasPending ? Pending.Pause : Paused;
    if (open || !HasPending) Pending = {open, show, id, time, pause};
    Pending.Id = id;
    Pending.Time = time;
    HasPending = true;
  }
  void Pause(bool pause) { (HasPending ? Pending.Pause : Paused) = pause; }
  void Frame() {
    if (!HasPending) return;
    HasPending = false;
    if (Pending.Open) {
      Show = Pending.Show;
      // An open while playing keeps the running clock until playback stops.
      TimeKnown = Paused;
    } else {
      TimeKnown = true;
    }
    Time = Pending.Time;
    Id = Pending.Id;
    Paused = Pending.Pause;
  }
};

// Show n is told apart by its first slide's end.
AnsiString NumberedShow(int32_t n) {
  const std::string first = "opt_synchpos1=" + std::to_string(10000 + n);
  return JoinLines({"[main]", "opt_slidescount=3", first.c_str(), "opt_synchpos2=20000", "opt_synchpos3=30000",
                    "opt_pausewheninactive=0"});
}

TEST_F(TSearchTest, RequestSequencesAgreeWithTheModel) {
  std::mt19937 random(47);
  for (int32_t round = 0; round < 12; ++round) {
    TEngineHarness h;
    TZelEngine* e = h.Engine;
    h.Open(NumberedShow(0));
    TRequestModel model;
    int32_t nextId = 1;
    for (int32_t step = 0; step < 40; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      // A burst of requests handled in one drain, then a frame.
      const int32_t burst = static_cast<int32_t>(random() % 4);
      for (int32_t k = 0; k < burst; ++k) {
        const uint32_t what = random() % 3;
        const int32_t time = static_cast<int32_t>(random() % 29000);
        if (what == 2) {
          const bool pause = random() % 2 == 0;
          e->Queue()->PostEvent(EngineEventMode, New<TModeData>(pause));
          model.Pause(pause);
          continue;
        }
        auto* request = New<TOpenParams>();
        request->RequestId = nextId;
        request->StartTime = time;
        const int32_t show = static_cast<int32_t>(random() % 100);
        if (what == 0) {
          request->Accessor = CreateDiskFileAccessor();
          request->Settings = NewSettings(NumberedShow(show));
        }
        e->Queue()->PostEvent(EngineEventOpen, request);
        model.Request(what == 0, show, nextId++, time);
      }
      e->Queue()->ProcessMessages();
      ASSERT_EQ(e->PendingRequest(), model.HasPending);
      ASSERT_EQ(e->PendingPause(), model.HasPending ? model.Pending.Pause : model.Paused);
      ASSERT_EQ(e->Paused(), model.Paused);
      e->MainLoop();
      model.Frame();
      ASSERT_FALSE(e->PendingRequest());
      ASSERT_EQ(e->Paused(), model.Paused);
      ASSERT_EQ(e->CurrentRequestId(), model.Id);
      ASSERT_EQ(e->Source()->Timeline()[0].End, 10000 + model.Show);
      if (model.TimeKnown && model.Paused) {
        EXPECT_EQ(e->CurrentTime(), model.Time);
      }
    }
  }
}

// --- The engine thread against the GUI thread ------------------------------------------------

// The engine runs on its own thread with the system's sleeps while the test's
// thread, as the GUI thread does, posts every kind of request and takes the
// notices; shows are opened while the loaders of the last
// one stop. Under the thread sanitizer this is where the threads meet.
TEST_F(TSearchTest, TheEngineThreadTakesAStormOfRequests) {
  TEngineHarness h;
  TZelEngine* e = h.Engine;
  h.Open(NumberedShow(0) + JoinLines({"[dialog_help]"}));
  e->Timer = &SystemFrameTimer();
  ASSERT_TRUE(e->Start());
  std::mt19937 random(5);
  int32_t id = 1, dialogsSeen = 0, hoversSeen = 0;
  for (int32_t i = 0; i < 300; ++i) {
    switch (random() % 9) {
      case 0: {
        auto* open = New<TOpenParams>();
        open->RequestId = id++;
        open->StartTime = static_cast<int32_t>(random() % 29000);
        open->Accessor = CreateDiskFileAccessor();
        open->Settings = NewSettings(NumberedShow(static_cast<int32_t>(random() % 50)) + JoinLines({"[dialog_help]"}));
        e->Queue()->PostEvent(EngineEventOpen, open);
        break;
      }
      case 1: {
        auto* seek = New<TOpenParams>();
        seek->RequestId = id++;
        seek->StartTime = static_cast<int32_t>(random() % 29000);
        e->Queue()->PostEvent(EngineEventOpen, seek);
        break;
      }
      case 2:
        e->Queue()->PostEvent(EngineEventMode, New<TModeData>(random() % 3 == 0));
        break;
      case 3:
        e->Queue()->PostEvent(EngineEventMouse,
                              New<TEngineMouseData>(0, static_cast<int32_t>(random() % 640),
                                                    static_cast<int32_t>(random() % 480), 1,
                                                    static_cast<uint8_t>(random() % 3),
                                                    MakeActionInfo(random() % 2 ? akNextSlide : akHelp, 0)));
        break;
      case 4:
        e->Queue()->PostEvent(EngineEventCapture, nullptr);
        break;
      case 5:
        e->Queue()->PostEvent(EngineEventHelp, nullptr);
        break;
      case 6:
        e->Queue()->PostEvent(EngineEventCloseDialog, nullptr);
        break;
      default:
        h.App->Deliver();
        break;
    }
    // The main form asks on every key whether a dialog is shown.
    dialogsSeen += e->IsDialogShown();
    // And on every mouse event and every poll of its monitor what is under the pointer.
    hoversSeen += !e->Hover().ClassName.empty();
    if (i % 10 == 0) h.App->Deliver();
    SleepMs(random() % 3);
  }
  // Paused, a seek is carried out and answered with its id. One merged into
  // an open still pending when the pause came is not (an open keeps the clock
  // of a show that plays): the next seek is. A loaded machine may take long to
  // work through the opens of the storm (each stops a loader).
  auto answered = [&] {
    for (const TPostedNotice& notice : h.Notices())
      if (notice.Code == NoticePosition && notice.Values[0] == id) return true;
    return false;
  };
  bool seen = false;
  for (int32_t attempt = 0; attempt < 12 && !seen; ++attempt) {
    e->Queue()->PostEvent(EngineEventMode, New<TModeData>(true));
    auto* seek = New<TOpenParams>();
    seek->RequestId = ++id;
    seek->StartTime = 5000;
    e->Queue()->PostEvent(EngineEventOpen, seek);
    seen = Eventually(answered, 15000);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(e->Stop());
  EXPECT_EQ(e->CurrentRequestId(), id);
  RecordProperty("DialogsSeen", dialogsSeen);
  RecordProperty("HoversSeen", hoversSeen);
}

}  // namespace
