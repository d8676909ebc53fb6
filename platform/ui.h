// Message boxes, cursors and the active window: the user-interface services that the runtime needs.
//
// What is shown goes through a replaceable backend. The default backend is headless: it records
// every message box (tests assert on them), answers from a queue of scripted answers, and can echo
// messages to stderr (the host stand-in does). The window layer installs its own backend to show real
// boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"

struct Window;
using WindowHandle = Window*;

// Message box styles and answers.
enum : unsigned {
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONHAND = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONMASK = 0x00F0,
    MB_TYPEMASK = 0x000F,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a message box and returns the button pressed. A null caption means the system's default
// caption ("Error"); an empty one leaves the title bar empty.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style);
// The window that currently has the user's attention (owner of the runtime's messages); may be null.
WindowHandle GetActiveWindowHandle();
void SetActiveWindowHandle(WindowHandle window);

// Cursors: system cursors and cursors carried by a module ("CURSOR" resources).
struct Cursor {
    std::string name;
    std::span<const uint8_t> image;  // the resource bytes; empty for system cursors
};
using CursorHandle = const Cursor*;
enum class SystemCursor { Arrow, Wait, SizeAll };
CursorHandle LoadSystemCursor(SystemCursor which);
// Null when the module has no such cursor.
CursorHandle LoadModuleCursor(ModuleInstance module, std::string_view name);
// Makes `cursor` the current cursor; returns the previous one.
CursorHandle SetCursorShape(CursorHandle cursor);
CursorHandle GetCursorShape();
// Drops the keys typed so far that no window has taken yet, so that keys typed while the program
// could not answer (a wait for a file's lock) do not answer the message that follows. Headless runs
// type nothing of their own.
void DropTypedKeys();

// Backend interface.
class UiBackend {
public:
    virtual ~UiBackend() = default;
    // `caption` null: the default caption.
    virtual int ShowMessage(WindowHandle owner, std::string_view text, const char* caption, unsigned style) = 0;
    virtual void CursorChanged(CursorHandle /*cursor*/) {}
};
// Installs a backend; null restores the headless one.
void SetUiBackend(UiBackend* backend);
UiBackend* GetUiBackend();

// --- Headless backend ----------------------------------------------------------------------
struct RecordedMessage {
    WindowHandle owner = nullptr;
    std::string text;
    std::string caption;
    bool defaultCaption = false;  // no caption was given: the box shows the system's default
    unsigned style = 0;
    int answer = 0;
};
const std::vector<RecordedMessage>& RecordedMessages();
void ClearRecordedMessages();
// The next message box answers `answer` (first in, first out). Without a queued answer a box
// answers IDOK, or IDNO for a Yes/No box (a headless run never agrees to anything by itself).
// Headless boxes are windows of the layer all the same: they take the focus while they are open
// and take the script's actions meant for them (platform/headless.h).
void QueueMessageAnswer(int answer);
// Echo every message box text to stderr as "PREFIX: text", the text in UTF-8.
void SetMessageEcho(bool on, std::string_view prefix = "message");
// Every cursor change, in order (names; system cursors are "arrow", "wait", "sizeall").
const std::vector<std::string>& RecordedCursorChanges();
void ClearRecordedCursorChanges();
