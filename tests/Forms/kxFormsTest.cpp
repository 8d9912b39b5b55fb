/*
 * Checks how TKxForm keeps its fields, fires its events and talks to its controller, with a fake
 * controller in place of a real window. Without a window a setter records the change itself; once
 * HasWindow is set, the controller takes the request and reports back, and the fields follow that
 * report. A recorder subscribed to the form writes event ids into the form's own log, where the
 * Resized override writes too, so the order between events and virtual calls can be compared. The
 * tests of destruction and of the global controller factory make their own forms, because they
 * need control over when a form lives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxFakeFormController.h"
#include "kxForms.h"

namespace {

// A form that counts its Resized calls and answers a set close action.
class TTestForm : public TKxForm {
public:
  TTestForm() : TKxForm(MakeFakeController) {}
  void Resized() override { Log.push_back("Resized"); }
  void CloseQuery(int32_t& action) override {
    // The base runs first, so QueriedWith holds the action it settled on before the test's answer
    // replaces it.
    TKxForm::CloseQuery(action);
    QueriedWith = action;
    if (CloseAnswer >= 0) action = CloseAnswer;
  }
  TFakeController& Fake() { return *static_cast<TFakeController*>(Controller()); }

  std::vector<std::string> Log;
  // A negative value leaves the base's action as it is. Zero and above are taken as an answer.
  int32_t CloseAnswer = -1;
  int32_t QueriedWith = -1;
};

// Subscribes to every event of a form and writes what it sees into the form's log.
class TRecorder {
public:
  static constexpr int32_t AllEvents[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23};

  // The subscription holds this recorder's address. The recorder must therefore stay where it is,
  // and must be detached before it dies if the form lives longer.
  explicit TRecorder(TTestForm* form) : FForm(form) {
    form->Events()->SubscribeIDs(AllEvents, TEventHandler::Of<&TRecorder::Handle>(this));
  }
  // Reaches through the form, so it may be called only while the form exists.
  void Detach() { FForm->Events()->UnsubscribeIDs(AllEvents, TEventHandler::Of<&TRecorder::Handle>(this)); }

  std::vector<int32_t> Ids;
  TCommonObject* LastSender = nullptr;
  void* LastData = nullptr;
  // Changes the proposed rectangle of event 23 when set.
  bool Enlarge = false;
  // Set by event 0: whether the controller and the event list still existed.
  bool ControllerAtDestroy = false;

private:
  void Handle(TCommonObject* sender, int32_t id, void* data) {
    Ids.push_back(id);
    LastSender = sender;
    LastData = data;
    FForm->Log.push_back("event " + std::to_string(id));
    // The record is the sender's own, so writing to it changes the bounds the form goes on to
    // apply. Left 100 and right 740 become 90 and 770.
    if (id == kxFormEvent::AdjustBounds && Enlarge) {
      auto* r = static_cast<TAdjustBoundsData*>(data);
      r->Left -= 10;
      r->Right += 30;
    }
    // Looked up inside the handler, because after the form is freed there is nothing left to ask.
    if (id == kxFormEvent::Destroyed) ControllerAtDestroy = FForm->Controller() != nullptr && FForm->Events();
  }
  TTestForm* FForm;
};

class FormTest : public testing::Test {
protected:
  // Members are destroyed in reverse order, the recorder before the form. Were it still
  // subscribed, the form's destruction would send event 0 to a dead recorder.
  void TearDown() override { Recorder.Detach(); }

  // Must stay declared before Recorder, whose constructor subscribes to this form.
  TOwned<TTestForm> Form{New<TTestForm>()};
  TRecorder Recorder{Form.Get()};
};

TEST_F(FormTest, ANewFormHasTheDefaultsAndTheControllersBounds) {
  EXPECT_EQ(Form->BorderStyle(), 1);
  EXPECT_EQ(Form->BorderIcons(), 7);
  EXPECT_EQ(Form->Cursor(), 0);
  EXPECT_FALSE(Form->Visible());
  EXPECT_FALSE(Form->ShowInTaskbar());
  EXPECT_FALSE(Form->StayOnTop());
  EXPECT_FALSE(Form->Active());
  EXPECT_EQ(Form->WindowState(), wsNormal);
  EXPECT_EQ(Form->Caption(), u"");
  EXPECT_EQ(Form->BoundsRect(), DefaultBounds);
  EXPECT_EQ(Form->GetLeft(), 100);
  EXPECT_EQ(Form->GetTop(), 50);
  EXPECT_EQ(Form->Controller()->Form, Form.Get());
  // The recorder subscribed after the form was built, so this speaks for the time since then:
  // reading the fields fires nothing.
  EXPECT_TRUE(Recorder.Ids.empty());
}

TEST_F(FormTest, EachUpdateKindChangesItsFieldAndFiresOnceOnlyWhenTheValueDiffers) {
  // The cases run in order on one form, each starting from what the last one left. Deactivating
  // changes something only because the form was activated just before. The move keeps the default
  // size of 640 x 480, so (-5, 7) gives right 635 and bottom 487; the resize then keeps that
  // corner, giving right 5 and bottom 27.
  const struct {
    TFormUpdate Update;
    bool (*Check)(const TKxForm&);
  } cases[] = {
      {{.Kind = fuActivated}, [](const TKxForm& f) { return f.Active(); }},
      {{.Kind = fuDeactivated}, [](const TKxForm& f) { return !f.Active(); }},
      {{.Kind = fuCaption, .Caption = u"Holiday"}, [](const TKxForm& f) { return f.Caption() == u"Holiday"; }},
      {{.Kind = fuCursor, .Cursor = -21}, [](const TKxForm& f) { return f.Cursor() == -21; }},
      {{.Kind = fuVisible, .Visible = true}, [](const TKxForm& f) { return f.Visible(); }},
      {{.Kind = fuMoved, .Left = -5, .Top = 7},
       [](const TKxForm& f) { return f.BoundsRect() == TRect{-5, 7, 635, 487}; }},
      {{.Kind = fuResized, .Width = 10, .Height = 20},
       [](const TKxForm& f) { return f.BoundsRect() == TRect{-5, 7, 5, 27}; }},
      {{.Kind = fuShowInTaskbar, .ShowInTaskbar = true}, [](const TKxForm& f) { return f.ShowInTaskbar(); }},
      {{.Kind = fuStayOnTop, .StayOnTop = true}, [](const TKxForm& f) { return f.StayOnTop(); }},
      {{.Kind = fuWindowState, .WindowState = wsMaximized},
       [](const TKxForm& f) { return f.WindowState() == wsMaximized; }},
      {{.Kind = fuBorderStyle, .BorderStyle = 5}, [](const TKxForm& f) { return f.BorderStyle() == 5; }},
      {{.Kind = fuBorderIcons, .BorderIcons = 1}, [](const TKxForm& f) { return f.BorderIcons() == 1; }},
  };
  for (const auto& c : cases) {
    Recorder.Ids.clear();
    Form->ApplyUpdates(std::span(&c.Update, 1));
    EXPECT_TRUE(c.Check(*Form)) << "kind " << int(c.Update.Kind);
    // An event's id is its update kind plus one, so one formula serves all the cases.
    EXPECT_EQ(Recorder.Ids, std::vector<int32_t>{c.Update.Kind + 1}) << "kind " << int(c.Update.Kind);
    EXPECT_EQ(Recorder.LastSender, Form.Get());
    EXPECT_EQ(Recorder.LastData, nullptr);
    Recorder.Ids.clear();
    // The same record again finds its value already in place, so it must stay silent.
    Form->ApplyUpdates(std::span(&c.Update, 1));
    EXPECT_TRUE(Recorder.Ids.empty()) << "kind " << int(c.Update.Kind) << " applied again";
  }
}

TEST_F(FormTest, AResizeIsFollowedByResized) {
  const TFormUpdate resize{.Kind = fuResized, .Width = 1, .Height = 1};
  Form->ApplyUpdates(std::span(&resize, 1));
  // Subscribers hear of the new size before the form's own Resized override runs.
  EXPECT_EQ(Form->Log, (std::vector<std::string>{"event 8", "Resized"}));
}

TEST_F(FormTest, CaptureChangedAndUnknownKindsAssertAndChangeNothing) {
  const uint8_t refused[] = {fuCaptureChanged, 13, 255};
  // 13 is the first number past the last kind, fuBorderIcons, which is 12; 255 is the largest a
  // uint8_t can hold.
  for (uint8_t kind : refused) {
    // The caption is valid on its own. It is there to show that one refused record stops the whole
    // batch, leaving neither a changed field nor an event.
    const TFormUpdate batch[] = {{.Kind = fuCaption, .Caption = u"x"}, {.Kind = kind}};
    EXPECT_THROW(Form->ApplyUpdates(batch), EAbort) << int(kind);
  }
  // An empty batch is refused as well, so a caller with nothing to report must not call
  // ApplyUpdates.
  EXPECT_THROW(Form->ApplyUpdates({}), EAbort);
  EXPECT_EQ(Form->Caption(), u"");
  EXPECT_TRUE(Recorder.Ids.empty());
  // Through Changed, a capture change fires event 4.
  Form->Changed(fuCaptureChanged);
  EXPECT_EQ(Recorder.Ids, std::vector<int32_t>{kxFormEvent::CaptureChanged});
}

TEST_F(FormTest, ABatchAppliesFromTheLastRecordAndFiresFromTheFirst) {
  // Both records set the caption: the first one is applied last and wins.
  const TFormUpdate captions[] = {{.Kind = fuCaption, .Caption = u"first"}, {.Kind = fuCaption, .Caption = u"last"}};
  Form->ApplyUpdates(captions);
  EXPECT_EQ(Form->Caption(), u"first");
  // Each record differed from the value it met, "last" from the empty caption and "first" from
  // "last", so both fire although one caption remains.
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{3, 3}));

  Recorder.Ids.clear();
  const TFormUpdate batch[] = {{.Kind = fuVisible, .Visible = true}, {.Kind = fuStayOnTop, .StayOnTop = true}};
  Form->ApplyUpdates(batch);
  // The stay-on-top record is applied first, yet the visible event comes first: firing is a second
  // pass in the batch's own order.
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{6, 10}));
}

TEST_F(FormTest, ABatchOfResizeAndMoveWhoseMoveChangesNothingFiresOnlyTheResize) {
  // (100, 50) is where a new form already stands, so the move, applied first, finds no difference.
  // The resize then gives right 300 and bottom 150.
  const TFormUpdate batch[] = {{.Kind = fuResized, .Width = 200, .Height = 100},
                               {.Kind = fuMoved, .Left = 100, .Top = 50}};
  Form->ApplyUpdates(batch);
  EXPECT_EQ(Recorder.Ids, std::vector<int32_t>{kxFormEvent::Resized});
  EXPECT_EQ(Form->BoundsRect(), (TRect{100, 50, 300, 150}));
}

TEST_F(FormTest, SettingTheCaptionTwiceWithoutAWindowFiresOnce) {
  Form->SetCaption(u"Slideshow");
  Form->SetCaption(u"Slideshow");
  EXPECT_EQ(Form->Caption(), u"Slideshow");
  EXPECT_EQ(Recorder.Ids, std::vector<int32_t>{kxFormEvent::Caption});
}

TEST_F(FormTest, SettersWithoutAWindowRecordTheChange) {
  Form->SetCursor(-1);
  Form->Show();
  Form->SetShowInTaskBar(true);
  Form->SetStayOnTop(true);
  Form->SetBorderStyle(0);
  Form->SetBorderIcons(biSystemMenu);
  EXPECT_EQ(Form->Cursor(), -1);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(Form->ShowInTaskbar());
  EXPECT_TRUE(Form->StayOnTop());
  EXPECT_EQ(Form->BorderStyle(), 0);
  EXPECT_EQ(Form->BorderIcons(), biSystemMenu);
  // One event for each setter, in the order of the calls.
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{5, 6, 9, 10, 12, 13}));
}

TEST_F(FormTest, WithAWindowTheFieldsFollowWhatTheControllerReports) {
  Form->Fake().HasWindow = true;
  Form->SetCaption(u"Shown");
  Form->SetCaption(u"Shown");
  Form->SetBorderStyle(3);
  // The repeated caption reaches the controller too, so three requests are echoed. The second echo
  // of "Shown" changes no field, which is why just two events follow.
  EXPECT_EQ(Form->Fake().Echoes, 3);
  EXPECT_EQ(Form->Caption(), u"Shown");
  EXPECT_EQ(Form->BorderStyle(), 3);
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{3, 12}));
}

TEST_F(FormTest, SetBoundsRectWithoutAWindowFiresAdjustBoundsThenResizedThenMoved) {
  Form->SetBoundsRect(TRect{10, 20, 330, 260});
  EXPECT_EQ(Form->BoundsRect(), (TRect{10, 20, 330, 260}));
  EXPECT_EQ(Form->Log, (std::vector<std::string>{"event 23", "event 8", "Resized", "event 7"}));

  Form->Log.clear();
  // A width of 320 and a height of 240 from (10, 20) give the same right 330 and bottom 260.
  // AdjustBounds is still asked, since a subscriber could change the proposal; the comparison
  // comes after it.
  Form->SetBounds(10, 20, 320, 240);  // the same rectangle
  EXPECT_EQ(Form->Log, std::vector<std::string>{"event 23"});

  Form->Log.clear();
  Form->SetBounds(0, 0, 320, 240);  // moved only
  EXPECT_EQ(Form->Log, (std::vector<std::string>{"event 23", "event 7"}));
}

TEST_F(FormTest, ASubscriberOfAdjustBoundsDeterminesTheBoundsApplied) {
  Recorder.Enlarge = true;
  Form->SetBounds(100, 50, 640, 480);  // the default position: only the adjustment moves it
  // The adjusted rectangle is compared with the current one, not the rectangle passed in. Left
  // moved from 100 to 90 and the width grew from 640 to 680, so both a resize and a move fire.
  EXPECT_EQ(Form->BoundsRect(), (TRect{90, 50, 770, 530}));
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{23, 8, 7}));
}

TEST_F(FormTest, SetBoundsRectTakenByTheControllerSkipsAdjustBounds) {
  Form->Fake().HasWindow = true;
  Form->SetBoundsRect(TRect{0, 0, 10, 10});
  EXPECT_EQ(Form->BoundsRect(), (TRect{0, 0, 10, 10}));
  // Event 23 is missing because the controller took the request. The order is that of its report,
  // the move before the resize, the reverse of the order without a window.
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{7, 8}));
}

TEST_F(FormTest, BoundsNearTheLimitsSaturate) {
  Form->SetBounds(2147483000, -2147483000, 1000, 1000);
  // 2147483000 + 1000 would pass the largest 32-bit value, so the right edge stops at 2147483647.
  // The bottom edge, -2147483000 + 1000, fits and is exact.
  EXPECT_EQ(Form->BoundsRect(), (TRect{2147483000, -2147483000, 2147483647, -2147482000}));
}

TEST_F(FormTest, KeyMouseAndWheelEventsCarryTheirRecords) {
  constexpr TFormShift Shift = 2, Alt = 4, Ctrl = 8, LeftButton = 16;
  constexpr uint8_t Character = 2, Left = 1, Down = 1;
  struct TChanger {
    void Handle(TCommonObject*, int32_t id, void* data) {
      if (id == kxFormEvent::Key) {
        auto* key = static_cast<TKeybordData*>(data);
        // Inside this struct the name Shift means the member below, not the constant of the test.
        Shift = key->Shift;
        Char = key->Char;
        Kind = key->Kind;
        // KeyEvent takes the character by reference and hands back what the handlers left in the
        // record, so a zero here tells the caller that the key was used up.
        key->Char = 0;
      }
    }
    TFormShift Shift = 0;
    WideChar Char = 0;
    int32_t Kind = -1;
  } changer;
  Form->Events()->Subscribe(kxFormEvent::Key, TEventHandler::Of<&TChanger::Handle>(&changer));
  WideChar ch = u'a';
  Form->KeyEvent(Shift | Ctrl, ch, Character);
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(changer.Char, u'a');
  EXPECT_EQ(changer.Shift, Shift | Ctrl);
  EXPECT_EQ(changer.Kind, Character);

  Form->MouseEvent(LeftButton, -3, 4, Left, Down);
  auto* mouse = static_cast<TMouseData*>(Recorder.LastData);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->Shift, LeftButton);
  EXPECT_EQ(mouse->X, -3);
  EXPECT_EQ(mouse->Y, 4);
  EXPECT_EQ(mouse->Button, Left);
  EXPECT_EQ(mouse->Action, Down);

  Form->WheelEvent(Alt, 5, 6, -2);
  auto* wheel = static_cast<TMouseWheelData*>(Recorder.LastData);
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->Shift, Alt);
  EXPECT_EQ(wheel->X, 5);
  EXPECT_EQ(wheel->Y, 6);
  EXPECT_EQ(wheel->Notches, -2);
  EXPECT_EQ(Recorder.Ids, (std::vector<int32_t>{20, 21, 22}));
  // The changer is a local variable and the form outlives this test body, so its subscription has
  // to end here.
  Form->Events()->Unsubscribe(kxFormEvent::Key, TEventHandler::Of<&TChanger::Handle>(&changer));
}

TEST_F(FormTest, QueriesGoToTheController) {
  Form->Fake().Captured = true;
  EXPECT_TRUE(Form->IsCaptured());
  EXPECT_EQ(Form->GetClientRect(), (TRect{0, 0, 10, 20}));
  TPoint p;
  Form->ScreenToClient(TPoint{5, 5}, p);
  // The fake controller's client area starts at (1, 2) on the screen, so (5, 5) becomes (4, 3).
  EXPECT_EQ(p, (TPoint{4, 3}));
}

TEST_F(FormTest, CloseAsksTheCloseQueryWhichKeepsTheHideAction) {
  // With no answer set, the hide action passes through the query unchanged, is handed to the
  // controller and counts as closed. In the second call caNone calls the closing off, and Close
  // returns false.
  EXPECT_TRUE(Form->Close());
  EXPECT_EQ(Form->QueriedWith, caHide);
  EXPECT_EQ(Form->Fake().LastCloseAction, caHide);
  Form->CloseAnswer = caNone;
  EXPECT_FALSE(Form->Close());
}

TEST(Form, DestroyingFiresEventZeroWhileTheControllerAndTheEventListExist) {
  // The count is static and shared by the tests that ran earlier, so it is compared with its value
  // before, not with a fixed number.
  int32_t disposedBefore = TFakeController::DisposedControllers;
  auto* form = New<TTestForm>();
  TRecorder recorder(form);
  // The recorder is not detached afterwards: its form, and the event list with it, no longer
  // exist.
  Free(form);
  EXPECT_EQ(recorder.Ids, std::vector<int32_t>{kxFormEvent::Destroyed});
  EXPECT_TRUE(recorder.ControllerAtDestroy);
  EXPECT_EQ(TFakeController::DisposedControllers, disposedBefore + 1);
}

TEST(Form, TheFactoryIsInstalledOnceAndNeededWithoutOne) {
  // Holds because the other tests pass MakeFakeController to the form directly and leave the
  // global factory unset.
  ASSERT_EQ(FormControllerFactory(), nullptr);
  EXPECT_THROW(New<TKxForm>(), EAbort);
  SetFormControllerFactory(MakeFakeController);
  // A second installation is refused even when it names the same function.
  EXPECT_THROW(SetFormControllerFactory(MakeFakeController), EAbort);
  TOwned<TKxForm> form(New<TKxForm>());
  EXPECT_NE(dynamic_cast<TFakeController*>(form->Controller()), nullptr);
  form.Reset();
  // Clears the global factory, so the next test, or a repeat of this one, starts without it. The
  // form is released first.
  kxFormsFinalize();
  EXPECT_EQ(FormControllerFactory(), nullptr);
}

TEST(Form, AControllerNeedsAForm) { EXPECT_THROW(MakeFakeController(nullptr), EAbort); }

}  // namespace
