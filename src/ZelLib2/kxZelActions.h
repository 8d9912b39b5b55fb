// The actions a show asks for, as its texts write them, and the portable half
// of carrying them out: where the navigation actions go on the show's
// timeline, and how a command text becomes the programs the shell opens.
//
// Action texts ("Action" keys of slide objects, a slide's timed program, the
// run-on-exit settings) come from the show and are outside input. The words
// are compared with their letters A-Z lower-cased:
//   exit prevslide nextslide help pause print gotofirstslide stop closedialog
//   saveslide changeprinter                           the whole text is the word
//   gotoslide(N)                                      N as written, up to the last
//                                                     character; its number when it
//                                                     is a decimal integer, else -1
//   openwebsite('a') writeemail('a') runapp('c') runappandexit('c')
//   runpresentation('c') runpresentationandreturn('c') opendialog('n')
//                                                     one character skipped after
//                                                     "(" and one before the closing ")"
// An argument the text is too short to hold, and gotoslide(-2147483648) (its
// slide, N - 1, does not exist), are malformed: the action is none (kind 0).
//
// Command texts: commands are split at commas outside double quotes; every
// command's word is screened against the prohibited programs before any of
// them runs. Addresses are one command each, whatever they hold.
//
// Everything here runs on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kxZelEngineTypes.h"

class TZelSource;

inline constexpr const char16_t* SProhibitedCommand =
    u"Command line contains prohibited command and will not be performed.";

// Set while the main form waits for a child process (RunAndWait); the window
// draw controller then keeps no full-screen window on top.
extern std::atomic<bool> ChildProcessRunning;

// --- Action texts -------------------------------------------------------------------

// The action of a text; kind 0 for any text that names none or is malformed.
TZelActionInfo ActionFromCommand(const WideString& command);
// The recognition: false (and kind 0) for no action or a malformed one.
bool ParseActionCommand(std::u16string_view command, uint8_t& kind, int32_t& number, WideString& text);

// --- Navigation targets over the show's timeline (times in whole ms) ----------------

// The show does not repeat and the position is the one after its last slide.
bool IsStopAtEnd(const TZelSource& source, int32_t position);
// Where a position starts; a negative position counts as 0. One millisecond in
// when the slide has no incoming transition, so that the time lies inside it
// and not on the boundary that belongs to the previous slide.
int32_t SlideStartTarget(const TZelSource& source, int32_t position);
// The start of the next slide after the time; with paused, the time it is
// shown whole (the paused picture shows it fully). Beyond the last slide of a
// show that does not repeat: the end of the show.
int32_t NextSlideTarget(const TZelSource& source, int32_t time, bool paused);
// The time the previous slide is shown whole; when that was less than 500 ms
// before the time, the one before it (0 from the second slide).
int32_t PrevSlideTarget(const TZelSource& source, int32_t time);
// The index of the first slide whose id is the text; -1 when none.
int32_t FindSlideById(const TZelSource& source, const WideString& id);
// The playing position at the time; 0 without a show.
int32_t CurrentSlidePosition(const TZelSource* source, int32_t time);

// --- Command texts --------------------------------------------------------------------

// The word the screening compares: ">" for any text that holds ">"; else the
// first word (blanks and tabs inside double quotes kept in it; "@", double
// quotes and "|" dropped), letters A-Z lower-cased, without its folders (up to
// the last "\" and then the last "/") and cut before its first ".".
WideString CommandWord(std::u16string_view text);
// Whether a word is on the list of prohibited programs, compared exactly;
// "rundll" also with any digits after it (the system runs it as "rundll32").
bool IsProhibitedWord(const WideString& word);
// The commands of a text: the whole text without a comma, else its parts
// between commas outside double quotes, each trimmed of blanks.
std::vector<WideString> SplitCommands(const WideString& text);

// One command cut into the program and its parameters as the shell is given them.
struct TShellCommand {
  WideString Program;     // quoted again when the command began with a quote
  WideString Parameters;  // as written, trimmed
  bool QuotedProgram = false;
};
TShellCommand SplitShellCommand(std::u16string_view command);

// A command may run: neither the word of its text nor the word of the program
// the shell would be given is prohibited, before and after the shell expands
// the environment variables ("%ComSpec%") in it.
bool IsAllowedCommand(std::u16string_view command);

// What running commands asks of the system.
class ICommandShell {
public:
  virtual ~ICommandShell() = default;
  // The shell's open of a file with parameters and a working folder (empty:
  // none), shown normally; its result (32 or less a failure, 2 file and 3 path
  // not found).
  virtual intptr_t Open(const WideString& file, const WideString& parameters, const WideString& folder) = 0;
  // Tells the user that the text was refused.
  virtual void ReportProhibited() = 0;
};

// Runs every command of the text (nothing when any is prohibited). A program
// the shell did not find is looked for in the default folder: without
// parameters by its file name alone in that folder and then as folder + "\" +
// program; with parameters once more with enclosing quotes taken off.
void RunCommandList(const WideString& text, const WideString& defaultFolder, ICommandShell& shell);
// An address ("http://...", "mailto:...") opened as one file: never split at
// commas and never looked for in a folder; screened like a command.
void RunAddress(const WideString& address, ICommandShell& shell);
// The address of a web-site or mail action: the scheme put in front unless the
// address has one ("http://" or "https://" for a site, "mailto:" for mail).
WideString WebAddress(const WideString& address);
WideString MailAddress(const WideString& address);

// Installs the action parser as the engine's reader of the show's action texts.
void kxZelActionsInitialize();
void kxZelActionsFinalize();
