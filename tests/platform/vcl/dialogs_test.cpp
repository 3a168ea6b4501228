// The message box, ShowMessage and InputQuery as forms: their looks with the built-in
// font, the keyboard on them, and the responder's answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/sim/Dialogs.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/MessageBox.h"
#include "tests/platform/vcl/stdctrls_test_util.h"

using stdtest::Pump;

namespace {

// The dialog echo is turned off for each test and back on after it, so tests outside this fixture
// keep the default.
class DialogForms : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Application->GetHandle();  // the framework hosts the dialogs
    sim::SetDialogEcho(false);
  }
  void TearDown() override { sim::SetDialogEcho(true); }
};

// The client area of a dialog window: a checksum of its pixels as shown.
uint64_t ClientChecksum(HWND dialog) {
  // Maps the dialog's handle to its framework control, whose client rectangle is then checksummed.
  TWinControl* control = FindControl(dialog);
  RECT r;
  GetClientRect(dialog, &r);
  return stdtest::Checksum(control, r);
}

// Pictures are written beside the test binary; failure messages name them for comparison by eye.
std::string Png(const char* name) { return std::string(LARK_TEST_BINARY_DIR) + "/" + name; }

TEST_F(DialogForms, MessageBoxLooksClassic) {
  uint64_t sum = 0;
  COLORREF iconCentre = 0;
  // The action runs when a dialog with this caption appears, while MessageBox below is still
  // waiting for it to close.
  sim::QueueDialogAction("Unsubscribe?", [&](HWND dialog) {
    // Lets the dialog paint before its pixels are read.
    Pump();
    sim::SaveWindowPng(dialog, Png("message_box_builtin.png"));
    sum = ClientChecksum(dialog);
    iconCentre = stdtest::Pixel(FindControl(dialog), 12 + 4, 12 + 16);
    // Return presses the default, the first button, so MessageBox gives IDYES; the pump after it
    // lets the key be handled so the dialog closes.
    sim::PressKey(VK_RETURN);
    Pump();
  });
  EXPECT_EQ(MessageBox(0, "Unsubscribe from Lark News?", "Unsubscribe?", MB_YESNO | MB_ICONQUESTION), IDYES);
  // A fixed checksum of the client pixels: any change to the dialog's look changes it, and the
  // saved picture shows what changed.
  EXPECT_EQ(sum, 8348886525834192319ull) << "compare " << Png("message_box_builtin.png");
  EXPECT_EQ(iconCentre, RGB(0, 64, 208));
}

TEST_F(DialogForms, InputQueryLooksClassic) {
  uint64_t sum = 0;
  sim::QueueDialogAction("Add Subscription", [&](HWND dialog) {
    Pump();
    sim::SaveWindowPng(dialog, Png("input_query_builtin.png"));
    sum = ClientChecksum(dialog);
    sim::PressKey(VK_ESCAPE);
    Pump();
  });
  AnsiString value = "http://";
  // Escape cancels: InputQuery returns false and leaves the value as it was.
  EXPECT_FALSE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "http://");
  EXPECT_EQ(sum, 13201490021254602178ull) << "compare " << Png("input_query_builtin.png");
}

}  // namespace

namespace {

struct DialogKeyCase {
  const char* name;
  UINT type;
  // Each key is pressed with its modifiers and then pumped, so it is handled before the next one.
  std::vector<std::pair<UINT, unsigned>> keys;  // key and modifiers, in order
  Integer expected;
};

// Each case runs through the DialogForms set-up and tear-down.
class MessageBoxKeys : public DialogForms, public ::testing::WithParamInterface<DialogKeyCase> {};

TEST_P(MessageBoxKeys, ChooseTheButton) {
  const DialogKeyCase& c = GetParam();
  sim::QueueDialogAction("", [&](HWND) {
    Pump();
    for (const auto& [key, modifiers] : c.keys) {
      sim::PressKey(key, modifiers);
      Pump();
    }
  });
  // MessageBox returns the ID of the button the keys chose.
  EXPECT_EQ(MessageBox(0, "Question?", "Keys", c.type), c.expected);
}

// Each case's name becomes its test name. With Yes/No/Cancel the focus starts on Yes: Tab moves to
// No, while Shift+Tab wraps back to Cancel, the last of three, and Space presses it. Escape with
// no Cancel button is ignored, so the Return after it still takes Yes.
INSTANTIATE_TEST_SUITE_P(
    DialogForms, MessageBoxKeys,
    ::testing::Values(
        DialogKeyCase{"EnterTakesTheDefault", MB_YESNO, {{VK_RETURN, 0}}, IDYES},
        DialogKeyCase{"EnterTakesTheSecondWhenDefault", MB_YESNO | MB_DEFBUTTON2, {{VK_RETURN, 0}}, IDNO},
        DialogKeyCase{"EscapeCancels", MB_OKCANCEL, {{VK_ESCAPE, 0}}, IDCANCEL},
        DialogKeyCase{"EscapeOnOkAloneGivesOk", MB_OK, {{VK_ESCAPE, 0}}, IDOK},
        DialogKeyCase{"EscapeWithoutCancelDoesNothing", MB_YESNO, {{VK_ESCAPE, 0}, {VK_RETURN, 0}}, IDYES},
        DialogKeyCase{"MnemonicLetter", MB_YESNO, {{'N', 0}}, IDNO},
        DialogKeyCase{"MnemonicWithAlt", MB_ABORTRETRYIGNORE, {{'R', sim::kAlt}}, IDRETRY},
        DialogKeyCase{"TabMovesAndEnterPressesTheFocused", MB_YESNOCANCEL, {{VK_TAB, 0}, {VK_RETURN, 0}}, IDNO},
        DialogKeyCase{"ShiftTabGoesBack", MB_YESNOCANCEL, {{VK_TAB, sim::kShift}, {VK_SPACE, 0}}, IDCANCEL}),
    [](const ::testing::TestParamInfo<DialogKeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogForms, InputQueryTakesTypingAndItsButtonsByKeyboard) {
  // The value is selected at first: typing replaces it; Enter is OK.
  sim::QueueDialogAction("Add Subscription", [](HWND) {
    Pump();
    // The starting value is selected, so typing replaces "old" instead of adding to it.
    sim::TypeText("http://example.org/feed");
    Pump();
    sim::PressKey(VK_RETURN);
    Pump();
  });
  AnsiString value = "old";
  EXPECT_TRUE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "http://example.org/feed");

  // Tab order: the edit, OK, Cancel; the typing is thrown away with Cancel.
  sim::QueueDialogAction("Add Subscription", [](HWND) {
    Pump();
    sim::TypeText("typed");
    // From the edit, the first Tab reaches OK and the second Cancel; Space presses Cancel, so
    // false is returned and the value from the first dialog stays.
    sim::PressKey(VK_TAB);
    sim::PressKey(VK_TAB);
    Pump();
    sim::PressKey(VK_SPACE);
    Pump();
  });
  EXPECT_FALSE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "http://example.org/feed");
}

TEST_F(DialogForms, TheResponderAnswersEveryDialog) {
  // Answers for a caption are used in the order queued: the first InputQuery gets OK with the new
  // text, the second Cancel, so its text is not taken.
  sim::QueueDialogAnswer("Add Subscription", IDOK, "http://a.example/rss");
  sim::QueueDialogAnswer("Add Subscription", IDCANCEL, "ignored");
  AnsiString value = "start";
  EXPECT_TRUE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "http://a.example/rss");
  EXPECT_FALSE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "http://a.example/rss");
  // Nothing is queued for this caption: the box closes with OK and InputBox returns its default
  // text.
  EXPECT_EQ(InputBox("Name", "Your name", "nobody"), "nobody");  // no answer: OK, unchanged

  sim::QueueDialogAnswer("Color", IDOK, "#FF8000");
  TColorDialog colors(nullptr);
  ASSERT_TRUE(colors.Execute());
  // The answered "#FF8000" comes back as red 255, green 128, blue 0.
  EXPECT_EQ(ColorToRGB(colors.GetColor()), RGB(255, 128, 0));
  EXPECT_EQ(colors.GetCustomColors()->Values("ColorA"), "FFFFFF");
  sim::QueueDialogAnswer("Color", IDCANCEL, "#000000");
  EXPECT_FALSE(colors.Execute());
  // A cancelled colour dialog keeps the colour from the previous run.
  EXPECT_EQ(ColorToRGB(colors.GetColor()), RGB(255, 128, 0));

  TPrinterSetupDialog printer(nullptr);
  sim::QueueDialogAnswer("Print Setup", IDCANCEL);
  EXPECT_FALSE(printer.Execute());
  // The cancel answer was used by the first Execute; with nothing queued the second returns OK.
  EXPECT_TRUE(printer.Execute());  // no answer: OK

  ShowMessage("Cannot play this file");
  const auto log = sim::DialogLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().Kind, sim::DialogKind::ShowMessage);
  EXPECT_EQ(log.back().Text, "Cannot play this file");
  // ShowMessage captions its box with the application's title.
  EXPECT_EQ(log.back().Caption, Application->GetTitle());
  // With one log entry per dialog, index 3 follows the two InputQuery calls and the InputBox and
  // is the first colour dialog; its value is the answer it got.
  EXPECT_EQ(log[3].Kind, sim::DialogKind::Color);
  EXPECT_EQ(log[3].Value, "#FF8000");
}

TEST_F(DialogForms, WithNobodyThereEachDialogTakesItsDefaultButton) {
  // The program without a display and without a script: no responder at all.
  sim::SetDialogResponder(nullptr);
  EXPECT_EQ(MessageBox(0, "Exit?", "Exit program?", MB_OKCANCEL), IDOK);
  // MB_DEFBUTTON2 makes No the default, so No is returned.
  EXPECT_EQ(MessageBox(0, "Unsubscribe?", "Unsubscribe?", MB_YESNO | MB_DEFBUTTON2), IDNO);
  AnsiString value = "kept";
  EXPECT_TRUE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(value, "kept");
  TColorDialog colors(nullptr);
  colors.SetColor(clRed);
  // OK keeps the colour set beforehand: clRed reads as 255, 0, 0.
  EXPECT_TRUE(colors.Execute());
  EXPECT_EQ(ColorToRGB(colors.GetColor()), RGB(255, 0, 0));
  ShowMessage("Nobody reads this");
  // Puts a responder back, so later tests have one again.
  sim::InstallDialogResponder();
}

TEST_F(DialogForms, ColorDialogOnScreenByMouseAndKeys) {
  sim::QueueDialogAction("Color", [](HWND dialog) {
    Pump();
    TWinControl* form = FindControl(dialog);
    // The first basic swatch, then two to the right and one down by keys.
    sim::Click(form->GetHandle(), 8 + 2 + 5, 24 + 2 + 5);
    Pump();
    sim::PressKey(VK_RIGHT);
    sim::PressKey(VK_RIGHT);
    sim::PressKey(VK_DOWN);
    Pump();
    sim::SaveWindowPng(dialog, Png("color_dialog_builtin.png"));
    sim::PressKey(VK_RETURN);
    Pump();
  });
  TColorDialog colors(nullptr);
  ASSERT_TRUE(colors.Execute());
  // The result is the swatch where the arrow keys end, not the one clicked.
  EXPECT_EQ(ColorToRGB(colors.GetColor()), RGB(128, 255, 0));
}

// The dialogs as a person sees them with the program's faces.
TEST_F(DialogForms, PicturesWithTheProgramsFaces) {
  // The program's font faces are switched on for these pictures and off at the end, so other tests
  // keep the built-in font; the assertion stops the test if they cannot be used.
  ASSERT_TRUE(sim::UseFreeTypeFonts(true));
  sim::QueueDialogAction("Exit program?", [](HWND dialog) {
    Pump();
    EXPECT_TRUE(sim::SaveWindowPng(dialog, Png("message_box.png")));
    sim::PressKey(VK_ESCAPE);
    Pump();
  });
  // Escape on an OK/Cancel box returns IDCANCEL.
  EXPECT_EQ(MessageBox(0, "The podcast client is still downloading two episodes. Do you really wish to exit and lose them?",
                       "Exit program?", MB_OKCANCEL | MB_ICONEXCLAMATION),
            IDCANCEL);
  sim::QueueDialogAction("Add Subscription", [](HWND dialog) {
    Pump();
    EXPECT_TRUE(sim::SaveWindowPng(dialog, Png("input_query.png")));
    sim::PressKey(VK_ESCAPE);
    Pump();
  });
  AnsiString value = "http://";
  InputQuery("Add Subscription", "Please enter RSS feed", value);
  sim::QueueDialogAction("Color", [](HWND dialog) {
    Pump();
    EXPECT_TRUE(sim::SaveWindowPng(dialog, Png("color_dialog.png")));
    sim::PressKey(VK_ESCAPE);
    Pump();
  });
  TColorDialog colors(nullptr);
  colors.SetColor(clNavy);
  colors.Execute();
  sim::QueueDialogAction("Print Setup", [](HWND dialog) {
    Pump();
    EXPECT_TRUE(sim::SaveWindowPng(dialog, Png("printer_setup.png")));
    sim::PressKey(VK_ESCAPE);
    Pump();
  });
  TPrinterSetupDialog printer(nullptr);
  printer.Execute();
  // One picture per icon: a kind starting with 's' gets the stop icon, any other the information
  // icon.
  for (const char* kind : {"stop", "info"}) {
    sim::QueueDialogAction("Icon", [kind](HWND dialog) {
      Pump();
      EXPECT_TRUE(sim::SaveWindowPng(dialog, Png((std::string("message_box_") + kind + ".png").c_str())));
      sim::PressKey(VK_RETURN);
      Pump();
    });
    MessageBox(0, "Short text.", "Icon", MB_OK | (kind[0] == 's' ? MB_ICONSTOP : MB_ICONINFORMATION));
  }
  sim::UseFreeTypeFonts(false);
}

}  // namespace

namespace {

TEST_F(DialogForms, FontDialogTakesAnswersAndKeys) {
  TFontDialog fonts(nullptr);
  fonts.GetFont()->SetName("Tahoma");
  fonts.GetFont()->SetSize(10);
  // The answer text holds face, size and style, separated by commas.
  sim::QueueDialogAnswer("Font", IDOK, "Arial,12,Bold");
  ASSERT_TRUE(fonts.Execute());
  EXPECT_EQ(fonts.GetFont()->GetName(), "Arial");
  EXPECT_EQ(fonts.GetFont()->GetSize(), 12);
  EXPECT_TRUE(fonts.GetFont()->GetStyle().Contains(fsBold));
  EXPECT_FALSE(fonts.GetFont()->GetStyle().Contains(fsItalic));

  // On screen: the face list has the focus; Down goes to the next face, Alt+Y to the
  // styles, where Up goes back to Italic.
  ASSERT_TRUE(sim::UseFreeTypeFonts(true));
  sim::QueueDialogAction("Font", [](HWND dialog) {
    Pump();
    sim::PressKey(VK_DOWN);
    sim::PressKey('Y', sim::kAlt);
    Pump();
    sim::PressKey(VK_UP);
    Pump();
    EXPECT_TRUE(sim::SaveWindowPng(dialog, Png("font_dialog.png")));
    sim::PressKey(VK_RETURN);
    Pump();
  });
  ASSERT_TRUE(fonts.Execute());
  sim::UseFreeTypeFonts(false);
  // Down moved from Arial to the next face in the list, Courier New; the size stays 12, and Up in
  // the styles ended on Italic, which replaced Bold.
  EXPECT_EQ(fonts.GetFont()->GetName(), "Courier New");
  EXPECT_EQ(fonts.GetFont()->GetSize(), 12);
  EXPECT_TRUE(fonts.GetFont()->GetStyle().Contains(fsItalic));
  EXPECT_FALSE(fonts.GetFont()->GetStyle().Contains(fsBold));

  // Cancel keeps the font as it was, whatever the answer text holds.
  sim::QueueDialogAnswer("Font", IDCANCEL, "Verdana,8,Regular");
  EXPECT_FALSE(fonts.Execute());
  EXPECT_EQ(fonts.GetFont()->GetName(), "Courier New");
}

}  // namespace
