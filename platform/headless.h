// The headless display: user actions come from a script instead of a person.
//
// A modal loop that waits for input takes the next action; a message box, the colour chooser and the
// file-open dialog take the next action when it is meant for them. Actions act on the innermost modal
// dialog. One action per line (a line starting with # is a comment; texts in double quotes, in the
// dialogs' encoding, Windows-1252, one byte a character: platform/charset.h; inside the quotes \"
// stands for a quote and \\ for a backslash, and any other byte, a lone backslash included, for
// itself):
//
//   press ID                      click push button / check box ID (nothing if it is disabled)
//   scroll ID CODE [POS]          WM_HSCROLL from scroll bar ID: lineleft, lineright, pageleft,
//                                 pageright, thumb POS, track POS, left, right, end
//   choose ID "text" | #INDEX     pick a combo box item by its text or index, as from the open list
//                                 (CBN_SELCHANGE, then CBN_SELENDOK)
//   type ID "text"                focus edit ID, select its text and type over it, key by key
//   key NAME [shift] [ctrl] [alt] a key to the dialog: tab, enter, escape, space, left, right, up,
//                                 down, pageup, pagedown, home, end, back, delete, f4, or one
//                                 character (a letter with alt, or alone where the focus is on a
//                                 button, a scroll bar or nothing, is a mnemonic: "&Save"; a combo
//                                 box selects its next item starting with the letter; with ctrl, a
//                                 letter types its control character: ctrl and a selects all of an
//                                 edit);
//                                 while the help window has the focus, the key goes to it
//   click ID X Y [shift] [ctrl]   left button down and up at X, Y of control ID (0: the dialog)
//   drag ID X1 Y1 X2 Y2 [shift] [ctrl] [TICKS]   press at X1 Y1, move in steps of at most 4
//                                 pixels, release (with TICKS: held at X2 Y2 first while the
//                                 auto-repeat fires TICKS times)
//   move ID X Y                   the mouse moves to X, Y of control ID
//   hold ID X Y TICKS             left button down at X, Y, held while the auto-repeat fires
//                                 TICKS times, then released
//   wheel ID X Y NOTCHES          the mouse wheel at X, Y of control ID (negative: away from the
//                                 user, scrolling up)
//   answer ok|cancel|yes|no       answers the next message box
//   color R G B | color cancel    answers the next colour chooser
//   file "path" | file cancel     answers the next file-open dialog
//   screenshot "path.png"         saves the innermost modal dialog as a PNG file
//   box ACTION                    any action above, for the message box that is open (a message
//                                 box takes only "answer" and "box" actions; when the next action
//                                 is neither, it closes at once with OK, or No for a Yes/No box)
//
// When a modal loop finds no action left, the dialog is abandoned: it ends with -1 and a note goes
// to stderr (a headless run never waits).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

struct FileTarget;  // platform/replace_file.h
enum class Committed;

// Appends the actions of a script. False (nothing queued) when a line cannot be read; the reason
// goes to `error`.
bool QueueUserActions(std::string_view script, std::string* error = nullptr);
bool QueueUserActionsFromFile(const std::string& path, std::string* error = nullptr);
// Appends one action given as its words, as a script line splits into them: every byte of every
// word arrives as it is (a text or path may hold quotes, backslashes, spaces or line breaks). False
// (nothing queued) for an unknown verb or too few words; the reason goes to `error`.
// A "screenshot" given `target` writes the picture there, as the host's check found it before the
// dialog (the path word names it in messages), and its failure is left for the host to say.
bool QueueUserAction(std::vector<std::string> words, std::string* error = nullptr,
                     std::shared_ptr<const FileTarget> target = nullptr);
// A step of a test: runs `step` with the innermost modal dialog when its turn comes.
// With `forMessageBox` the step runs in the message box that is open (as "box" actions do).
void QueueUserCallback(std::function<void(WindowHandle dialog)> step, bool forMessageBox = false);
size_t PendingUserActions();
void ClearUserActions();
// Actions that could not be carried out (a control that does not exist, a disabled button, ...),
// and dialogs abandoned for lack of actions, in order.
const std::vector<std::string>& UserActionProblems();
void ClearUserActionProblems();

// The help window showing `helpFile` (WinHelp): false when none is open; else its context, title
// and window.
bool ShownHelpTopic(const std::string& helpFile, uint32_t* context, std::string* title, WindowHandle* window = nullptr);

// Runs every pending paint of every visible top-level window (modal loops do this themselves).
void PaintPendingWindows();
