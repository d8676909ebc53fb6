// The keyboard mapping of the X11 backend without a display: key symbols, as the key map gives
// them, through the compose tables of a locale to the key events and characters the layer takes.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/x11_display.h"

namespace {

struct Key {
    unsigned sym;
    bool control = false;
    unsigned char text = 0;  // what the key map writes for the key (Ctrl+A: 1)
};

// What each key does, one word a key: "-" nothing at all, "key" a key event that types nothing,
// else the character typed (UTF-8).
std::string Typed(x11::Composer& composer, const std::vector<Key>& keys) {
    std::string out;
    for (const Key& k : keys) {
        x11::Event e;
        const bool acts = x11::MapKey(composer, k.sym, k.text, false, k.control, false, &e);
        if (acts) {
            EXPECT_EQ(e.kind, x11::Event::Kind::Key);
        }
        out += out.empty() ? "" : " ";
        out += !acts ? "-" : e.character == 0 ? "key" : cp1252::ToUtf8(std::string(1, static_cast<char>(e.character)));
    }
    return out;
}

TEST(Keyboard, DeadKeysAndComposeSequencesTypeTheEncodingsCharacters) {
    const struct {
        std::vector<Key> keys;
        const char* typed;
    } cases[] = {
        {{{XK_C}, {XK_a}, {XK_f}, {XK_dead_acute}, {XK_e}}, "C a f - é"},
        {{{XK_dead_diaeresis}, {XK_a}}, "- ä"},
        {{{XK_dead_acute}, {XK_space}}, "- '"},
        {{{XK_dead_acute}, {XK_dead_acute}}, "- ´"},
        // Shift for a capital leaves the sequence open.
        {{{XK_dead_acute}, {XK_Shift_L}, {XK_E}}, "- key É"},
        // Compose key sequences, into the encoding's bytes 0x80-0x9F.
        {{{XK_Multi_key}, {XK_o}, {XK_e}}, "- - œ"},
        {{{XK_Multi_key}, {XK_equal}, {XK_e}, {XK_x}}, "- - € x"},
        // A character the encoding cannot hold (ā) types nothing, and the next key types as usual.
        {{{XK_dead_macron}, {XK_a}, {XK_b}}, "- - b"},
        // A key that fits no sequence cancels it and is swallowed with it.
        {{{XK_dead_acute}, {XK_q}, {XK_e}}, "- - e"},
        // Tab, Enter and Escape end a sequence and act: they move on in a dialog or end it.
        {{{XK_dead_acute}, {XK_Escape}, {XK_e}}, "- key e"},
        {{{XK_dead_acute}, {XK_Tab}, {XK_e}}, "- key e"},
        {{{XK_dead_diaeresis}, {XK_Shift_L}, {XK_ISO_Left_Tab}}, "- key key"},
        {{{XK_dead_grave}, {XK_Return}}, "- key"},
        {{{XK_dead_acute}, {XK_KP_Enter}}, "- key"},
        {{{XK_Multi_key}, {XK_o}, {XK_Escape}, {XK_e}}, "- - key e"},
        // A shortcut (Ctrl+A) ends a pending sequence and acts as usual.
        {{{XK_dead_acute}, {XK_a, true, 1}, {XK_e}}, "- \x01 e"},
    };
    x11::Composer composer("en_US.UTF-8");
    ASSERT_TRUE(composer.HasTable());
    for (const auto& c : cases) {
        EXPECT_EQ(Typed(composer, c.keys), c.typed);
        composer.Reset();
    }
    // The C locale has its own (Latin-1) table; a locale without one composes nothing.
    x11::Composer plain("C");
    EXPECT_EQ(Typed(plain, {{XK_dead_acute}, {XK_e}}), "- é");
    x11::Composer none("xx_XX.NOSUCH");
    EXPECT_FALSE(none.HasTable());
    EXPECT_EQ(Typed(none, {{XK_dead_acute}, {XK_e}}), "key e");
}

TEST(Keyboard, TheComposeLocaleIsTheFirstOfLcAllLcCtypeAndLangThatIsSet) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(names[i])) saved[i] = v;
    const struct {
        const char* values[3];  // null: unset
        const char* locale;
    } cases[] = {
        {{"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"}, "de_DE.UTF-8"},
        {{"", "fr_FR.UTF-8", "en_US.UTF-8"}, "fr_FR.UTF-8"},
        {{nullptr, nullptr, "en_US.UTF-8"}, "en_US.UTF-8"},
        {{nullptr, "", ""}, "C"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            if (c.values[i] != nullptr) setenv(names[i], c.values[i], 1);
            else unsetenv(names[i]);
        }
        EXPECT_EQ(x11::ComposeLocale(), c.locale);
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
        else unsetenv(names[i]);
    }
}

}  // namespace
