// The window menu of captioned top-level windows (Alt+Space or a click on the caption's menu box:
// Move and Close), moving a window with the keyboard, and dragging a window by its caption.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/window_internal.h"

namespace ovwin {

namespace {

constexpr int kMenuItemHeight = 18;
constexpr int kMenuWidth = 120;
constexpr int kKeyMoveStep = 8;
enum : int { kItemMove = 0, kItemClose = 1 };
// Each item's second character is the letter that chooses it from the keyboard.
const char* const kMenuItems[] = {"&Move", "&Close"};

Window* g_menu = nullptr;       // the open window menu
Window* g_menuFor = nullptr;    // the window it belongs to
Window* g_keyMove = nullptr;    // a window being moved with the arrow keys
POINT g_keyMoveStart;           // where it stood (Escape puts it back)
Window* g_dragged = nullptr;    // a window being dragged by its caption
POINT g_grab;                   // the pointer's offset from the window's top-left corner

void MoveTopLevel(Window* top, int x, int y) {
    SetWindowPos(top, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

// g_menu is cleared before destruction begins, so IsLive(g_menu) is already false by then; capture
// is released only while the menu holds it.
void CloseMenu() {
    Window* menu = g_menu;
    g_menu = nullptr;
    if (GetCapture() == menu) ReleaseCapture();
    if (IsLive(menu)) DestroyWindow(menu);
}

// The owner is read first because CloseMenu ends the menu. Move records the starting position that
// Escape restores, and Close sends WM_CLOSE once the menu is gone.
void ChooseItem(int item) {
    Window* top = g_menuFor;
    CloseMenu();
    if (!IsLive(top)) return;
    if (item == kItemMove) {
        g_keyMove = top;
        g_keyMoveStart = POINT{top->rect.left, top->rect.top};
    } else if (item == kItemClose) {
        SendMessage(top, WM_CLOSE, 0, 0);
    }
}

// Returns the row under a point in the menu's client coordinates, or -1 outside the client area;
// the row is clamped to the last item, so y = 40 gives 40 / 18 = 2, then 1.
int ItemAt(const Window* menu, LPARAM where) {
    const int x = GET_X_LPARAM(where), y = GET_Y_LPARAM(where);
    if (!PointIn(ClientRect(menu), x, y)) return -1;
    return std::min(y / kMenuItemHeight, static_cast<int>(std::size(kMenuItems)) - 1);
}

LRESULT MenuProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            const RECT c = ClientRect(w);
            FillSolid(dc, c, kFace);
            SetBkMode(dc, TRANSPARENT);
            for (int i = 0; i < static_cast<int>(std::size(kMenuItems)); ++i) {
                RECT r{0, i * kMenuItemHeight, c.right, (i + 1) * kMenuItemHeight};
                const bool hot = i == w->hot;
                if (hot) FillSolid(dc, r, RGB(0, 0, 128));
                SetTextColor(dc, hot ? RGB(255, 255, 255) : RGB(0, 0, 0));
                r.left += 8;
                DrawText(dc, kMenuItems[i], -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
            EndPaint(w, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            // Only a change of row repaints; off the items the last hot row stays, so Enter still
            // chooses it.
            const int i = ItemAt(w, lParam);
            if (i >= 0 && i != w->hot) {
                w->hot = i;
                InvalidateRect(w, nullptr, false);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            // A press outside the items closes the menu; a press on an item waits for the release.
            if (ItemAt(w, lParam) < 0) CloseMenu();
            return 0;
        case WM_LBUTTONUP: {
            const int i = ItemAt(w, lParam);
            if (i >= 0) ChooseItem(i);
            return 0;
        }
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

}  // namespace

void OpenWindowMenu(Window* top) {
    // Only a live top-level window with a menu box gets a menu, and only one menu is open at a
    // time.
    if (!IsLive(top) || top->parent != nullptr || RectEmpty(WindowMenuBox(top)) || IsLive(g_menu)) return;
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.lpfnWndProc = MenuProc;
        wc.lpszClassName = "OvWindowMenu";
        registered = RegisterClass(wc);
    }
    // Below the caption's left end.
    const RECT bar = CaptionBar(top);
    // CaptionBar is relative to the window's corner, so adding rect.left and rect.top gives screen
    // coordinates; the menu opens one pixel below the caption.
    const int x = top->rect.left + bar.left, y = top->rect.top + bar.bottom + 1;
    const int height = static_cast<int>(std::size(kMenuItems)) * kMenuItemHeight + 2;
    Window* menu = CreateWindowEx(0, "OvWindowMenu", "", WS_POPUP | WS_BORDER, x, y, kMenuWidth, height, top, 0, nullptr, nullptr);
    if (menu == nullptr) return;
    menu->hot = 0;
    g_menu = menu;
    g_menuFor = top;
    ShowWindow(menu, SW_SHOW);
    // While the menu holds the capture, CaptionMouse starts no drag.
    SetCapture(menu);
}

// Keys go to an open menu, else to a keyboard move, and either one consumes every key (true); a
// key of 0 carries a typed character. With neither, a stale move target is cleared and false
// passes the key on.
bool WindowMenuKey(unsigned key, uint32_t character) {
    if (IsLive(g_menu)) {
        const int count = static_cast<int>(std::size(kMenuItems));
        switch (key) {
            // Rows wrap: with two items, Up from row 0 gives (0 + 2 - 1) % 2 = 1.
            case VK_UP: g_menu->hot = (g_menu->hot + count - 1) % count; break;
            case VK_DOWN: g_menu->hot = (g_menu->hot + 1) % count; break;
            case VK_RETURN: ChooseItem(g_menu->hot); return true;
            case VK_ESCAPE: CloseMenu(); return true;
            case 0: {
                // The low seven bits, lowercased, are matched against each item's letter; a
                // character that matches no item is still consumed.
                const char letter = static_cast<char>(std::tolower(static_cast<int>(character & 0x7F)));
                for (int i = 0; i < count; ++i)
                    if (std::tolower(static_cast<unsigned char>(kMenuItems[i][1])) == letter) {
                        ChooseItem(i);
                        return true;
                    }
                return true;
            }
            default: return true;  // the open menu takes every key
        }
        InvalidateRect(g_menu, nullptr, false);
        return true;
    }
    if (IsLive(g_keyMove)) {
        Window* top = g_keyMove;
        switch (key) {
            // Each arrow key moves the window 8 pixels; Enter keeps the new place and Escape
            // restores g_keyMoveStart, and both end the move.
            case VK_LEFT: MoveTopLevel(top, top->rect.left - kKeyMoveStep, top->rect.top); break;
            case VK_RIGHT: MoveTopLevel(top, top->rect.left + kKeyMoveStep, top->rect.top); break;
            case VK_UP: MoveTopLevel(top, top->rect.left, top->rect.top - kKeyMoveStep); break;
            case VK_DOWN: MoveTopLevel(top, top->rect.left, top->rect.top + kKeyMoveStep); break;
            case VK_RETURN: g_keyMove = nullptr; break;
            case VK_ESCAPE:
                MoveTopLevel(top, g_keyMoveStart.x, g_keyMoveStart.y);
                g_keyMove = nullptr;
                break;
            default: break;
        }
        return true;
    }
    g_keyMove = nullptr;
    return false;
}

bool CaptionDragActive() { return IsLive(g_dragged); }

// A drag in progress takes every event, whatever `top` is, and Up ends it; if the dragged window
// is gone, the drag ends and the event is not taken. A new drag needs a press in the caption of a
// live, enabled window while nothing holds the capture.
bool CaptionMouse(Window* top, MouseEvent event, POINT screen) {
    if (g_dragged != nullptr) {
        if (!IsLive(g_dragged)) {
            g_dragged = nullptr;
            return false;
        }
        if (event == MouseEvent::Up) g_dragged = nullptr;
        else MoveTopLevel(g_dragged, screen.x - g_grab.x, screen.y - g_grab.y);
        return true;
    }
    if (event != MouseEvent::Down || !IsLive(top) || GetCapture() != nullptr || (top->style & WS_DISABLED)) return false;
    const int x = screen.x - top->rect.left, y = screen.y - top->rect.top;
    if (!PointIn(CaptionBar(top), x, y)) return false;
    if (PointIn(WindowMenuBox(top), x, y)) {
        OpenWindowMenu(top);
        return true;
    }
    g_keyMove = nullptr;
    g_dragged = top;
    g_grab = POINT{x, y};
    return true;
}

}  // namespace ovwin
