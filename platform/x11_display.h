// The connection to an X server, kept apart from the window layer's own types (the X headers name
// some of theirs alike). Windows are known by their X ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xkb_compose_state;

namespace x11 {

struct Event {
    enum class Kind { Other, Repaint, Motion, ButtonDown, ButtonUp, Wheel, Key, Close } kind = Kind::Other;
    uint64_t window = 0;
    int x = 0, y = 0;      // window coordinates
    int rootX = 0, rootY = 0;  // screen coordinates
    bool shift = false, control = false, alt = false, button1 = false;
    int wheel = 0;         // wheel buttons: -1 up, 1 down
    bool timedOut = false;  // Next with a timeout: no event came
    unsigned keysym = 0;   // keys: the X key symbol
    uint32_t character = 0;  // keys: the character typed as its Windows-1252 byte, or 0
};

// Once the connection breaks (the server ended, a forwarded display dropped) this interface shows
// and reads nothing, Lost() is true, and Next gives one event of kind Other and then false.
bool Open(const char* display);
bool IsOpen();
// True once the connection broke.
bool Lost();
int ScreenWidth();
int ScreenHeight();
// A top-level window without decorations of the window manager (the layer draws its own frame);
// `transientFor` keeps a dialog above its owner; `popup` windows (open lists) bypass the manager.
uint64_t Create(uint64_t transientFor, int x, int y, int width, int height, const std::string& title, bool popup);
void Configure(uint64_t window, int x, int y, int width, int height, const std::string& title);
// Maps the window and waits until the server shows it; with `takeFocus` it gets the keyboard.
void Map(uint64_t window, bool takeFocus);
void Destroy(uint64_t window);
// Gives the keyboard to the window.
void Focus(uint64_t window);
// Shows 0x00RRGGBB pixels, rows top-down.
void Put(uint64_t window, const uint32_t* pixels, int width, int height);
// Reads back what the server shows.
bool Capture(uint64_t window, int width, int height, std::vector<uint32_t>* pixels);
// Cursors: a named shape ("arrow", "wait", "sizeall"), or a picture (0 transparent, 1 black, 2 white).
void SetNamedCursor(const std::string& name);
void SetPictureCursor(const std::vector<uint8_t>& cells, int width, int height, int hotX, int hotY);
// Waits for the next event; false when the connection is gone. With `timeoutMs` >= 0 it waits at
// most that long and gives an event of kind Other (timedOut) when none came. A signal or a stop
// (platform/stop.h) ends the wait early with an event of kind Other.
bool Next(Event* event, int timeoutMs = -1);
// Drops the key presses and releases the server has sent so far, and a pending compose sequence.
void DropKeys();

// Dead keys and compose sequences, taken as desktop text fields take them: the compose table of a
// locale (its X Compose file, or the user's own ~/.XCompose or $XCOMPOSEFILE) fed with the key
// symbols of the key presses. A locale without a table composes nothing.
class Composer {
public:
    explicit Composer(const std::string& locale);
    ~Composer();
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;
    bool HasTable() const { return state_ != nullptr; }
    enum class Step { Pass, Swallow, Composed };
    // Pass: the key is no part of a sequence and acts as usual; Tab, Enter and Escape that fit no
    // sequence after a dead key end it and pass too. Swallow: it starts or continues a sequence, or
    // cancels one (another key that fits no sequence after a dead key), and does nothing.
    // Composed: it ends a sequence, whose text is in `utf8`.
    Step Feed(unsigned keysym, std::string* utf8);
    void Reset();

private:
    struct Free {
        void operator()(xkb_compose_state* state) const;
    };
    std::unique_ptr<xkb_compose_state, Free> state_;
};
// The locale whose compose table the keyboard uses: LC_ALL, LC_CTYPE or LANG, the first one set
// and not empty, else "C".
std::string ComposeLocale();

// A key press as the layer takes it: `keysym` and `text` (the first byte XLookupString wrote, 0
// for none) from the key map, the modifiers held. Fills the event of kind Key: the symbol, the
// modifiers and the character typed as its Windows-1252 byte (0 for none). Keys held with Ctrl or
// Alt are shortcuts and compose nothing (they end a pending sequence). False when the key does
// nothing at all: it is part of a compose sequence, or composes a text that is not one character of
// the encoding.
bool MapKey(Composer& composer, unsigned keysym, unsigned char text, bool shift, bool control, bool alt, Event* out);

// Takes the next event to handle off a queue of events in the order they came (the connection's,
// or a list in a test). A pointer motion takes along the motions of the same window that follow it
// directly, the last of them standing for the run: when the program is behind, only the latest
// position matters. A run ends at any other event, so no motion is handled before a press, a
// release or a key that came ahead of it. `Queue` has empty(), front() and pop_front();
// `motionWindow(event)` is the window of a motion, 0 for any other event.
template <class Queue, class MotionWindow>
auto TakeMerged(Queue& queue, MotionWindow motionWindow) {
    auto event = queue.front();
    queue.pop_front();
    const uint64_t window = motionWindow(event);
    while (window != 0 && !queue.empty() && motionWindow(queue.front()) == window) {
        event = queue.front();
        queue.pop_front();
    }
    return event;
}

}  // namespace x11
