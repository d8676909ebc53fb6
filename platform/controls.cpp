// The standard controls: buttons (push, default push, auto check box, group box, owner-drawn),
// static texts, horizontal scroll bars, drop-down list combo boxes and single-line edits.
#include <algorithm>
#include <cstring>

#include "platform/charset.h"
#include "platform/window_internal.h"

namespace ovwin {

namespace {

// WM_CREATE keeps the template height as dropHeight and trims the field to this height; OpenList
// subtracts it again to count list rows. For example, a template 100 high gives (100 - 20) / 14 =
// 5 rows at most.
constexpr int kComboHeight = 20;   // a closed drop-down list combo box, whatever its template height
// Also the hit-test unit: the open list turns a client y into a row as y / kItemHeight.
constexpr int kItemHeight = 14;    // one line of a combo box list
// Used when editLimit is zero or negative, as after EM_LIMITTEXT with 0; it bounds typing only,
// since WM_SETTEXT takes any length.
constexpr int kDefaultEditLimit = 30000;

// The button type bits of the style; BM_SETSTYLE rewrites only these bits, so the other style bits
// survive a type change.
unsigned Kind(const Window* w) { return w->style & BS_TYPEMASK; }

// Every WM_PAINT of these controls comes through here, so each draw function gets the paint DC and
// any clipping it adds ends with EndPaint.
void Paint(Window* w, void (*draw)(Window*, HDC)) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    draw(w, dc);
    EndPaint(w, &ps);
}

// Outside a dialog the style alone decides. Inside one, a focused push button of the same dialog
// takes the default look from all others; with focus elsewhere, such as on a check box, the button
// whose id matches the dialog's defaultId has it.
bool IsDefaultLook(const Window* w) {
    const Window* dialog = w->parent;
    if (dialog == nullptr || !dialog->isDialog) return Kind(w) == BS_DEFPUSHBUTTON;
    const Window* focus = GetFocus();
    if (focus != nullptr && focus->parent == dialog && IsPushButton(focus)) return focus == w;
    return w->id == dialog->defaultId;
}

// Text is drawn with a transparent background so the fill already painted shows through. Disabled
// text is drawn twice: once in the highlight colour one pixel down and right, then in gray at its
// own place, which gives an etched look.
void DrawText(HDC dc, Window* w, RECT r, unsigned format, bool enabled) {
    SetBkMode(dc, TRANSPARENT);
    if (!enabled) {
        SetTextColor(dc, kHighlight);
        RECT shadow{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        ::DrawText(dc, w->text.c_str(), -1, &shadow, format);
        SetTextColor(dc, kGrayText);
    } else {
        SetTextColor(dc, RGB(0, 0, 0));
    }
    ::DrawText(dc, w->text.c_str(), -1, &r, format);
}

// Each button kind paints its whole client area itself, apart from owner-drawn buttons, whose
// painting is left entirely to the parent.
void DrawButton(Window* w, HDC dc) {
    const RECT c = ClientRect(w);
    const bool enabled = IsWindowEnabled(w);
    const bool focused = GetFocus() == w;
    switch (Kind(w)) {
        case BS_OWNERDRAW: {
            DRAWITEMSTRUCT di;
            di.CtlID = static_cast<unsigned>(w->id);
            di.itemAction = ODA_DRAWENTIRE;
            // The state bits tell the parent how to draw: pressed maps to ODS_SELECTED, disabled
            // to ODS_DISABLED, keyboard focus to ODS_FOCUS.
            di.itemState = (w->pressed ? ODS_SELECTED : 0u) | (enabled ? 0u : ODS_DISABLED) | (focused ? ODS_FOCUS : 0u);
            di.hwndItem = w;
            di.hDC = dc;
            di.rcItem = c;
            // The structure lives on this stack, so it is valid only while the parent handles the
            // send.
            SendMessage(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&di));
            return;
        }
        case BS_GROUPBOX: {
            FillRect(dc, &c, ControlBackground(w, dc));
            // The frame's top edge runs through the middle of the caption's line height, so the
            // caption sits across it.
            const int th = GetTextHeight();
            const int y = th / 2;
            Draw3dBox(dc, RECT{c.left, y, c.right, c.bottom}, true);
            // Two nested boxes one pixel apart make up the frame's line.
            Draw3dBox(dc, RECT{c.left + 1, y + 1, c.right - 1, c.bottom - 1}, false);
            std::string shown;  // the caption without its mnemonic marks, to size the gap in the frame
            for (size_t i = 0; i < w->text.size(); ++i) {
                // An '&' followed by another character is dropped and the next character kept:
                // "&File" gives "File", "&&" gives one '&'. A trailing '&' is kept.
                if (w->text[i] == '&' && i + 1 < w->text.size()) ++i;
                shown.push_back(w->text[i]);
            }
            if (!shown.empty()) {
                // The gap is 2 pixels wider than the caption on each side of its start at left +
                // 8. For example, a caption 40 pixels wide clears 6 to 50 and is drawn from 8.
                const RECT gap{c.left + 6, 0, c.left + 10 + GetTextWidth(shown), th};
                FillRect(dc, &gap, ControlBackground(w, dc));
                RECT tr{c.left + 8, 0, c.right, th};
                DrawText(dc, w, tr, DT_LEFT | DT_SINGLELINE, enabled);
            }
            return;
        }
        case BS_AUTOCHECKBOX: {
            FillRect(dc, &c, ControlBackground(w, dc));
            const int box = 13;
            // The 13-pixel box sits at the left edge, centred vertically: with a client height of
            // 20 its top is at 3.
            const int top = (c.bottom - box) / 2;
            const RECT b{0, top, box, top + box};
            FillSolid(dc, b, enabled ? RGB(255, 255, 255) : kFace);
            Draw3dBox(dc, b, true);
            if (w->checked) {
                HDC d = dc;
                // The check mark is seven 1-pixel columns, each 3 high, from x 3 to 9. Their tops
                // go 5, 6, 7, 8 and back up 7, 6, 5, which makes a V whose lowest column is at x
                // 6.
                for (int i = 0; i < 7; ++i) {
                    const int x = 3 + i;
                    const int y = top + (i < 3 ? 5 + i : 9 - (i - 2));
                    FillSolid(d, RECT{x, y, x + 1, y + 3}, RGB(0, 0, 0));
                }
            }
            RECT tr{box + 4, 0, c.right, c.bottom};
            DrawText(dc, w, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
            if (focused) {
                // The focus frame hugs the caption plus 4 pixels but never reaches past the
                // client's right edge.
                const int tw = GetTextWidth(w->text) + 4;
                DrawFocusFrame(dc, RECT{box + 2, 0, std::min(c.right, box + 2 + tw), c.bottom});
            }
            return;
        }
        default: {
            const bool def = IsDefaultLook(w);
            FillSolid(dc, c, kFace);
            RECT r = c;
            // The default look adds an outer black frame, so everything inside shrinks by one
            // pixel.
            if (def) {
                FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            }
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            // Pressed: a flat gray inner frame replaces the two raised boxes, and the caption
            // below moves one pixel down and right.
            if (w->pressed) {
                FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
            } else {
                Draw3dBox(dc, r, false);
                Draw3dBox(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, false);
            }
            RECT tr = c;
            if (w->pressed) tr = RECT{tr.left + 1, tr.top + 1, tr.right + 1, tr.bottom + 1};
            DrawText(dc, w, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
            // The focus frame is inset 4 pixels from the client edges.
            if (focused) DrawFocusFrame(dc, RECT{c.left + 4, c.top + 4, c.right - 4, c.bottom - 4});
            return;
        }
    }
}

// Redraws an owner-drawn button outside WM_PAINT, on a DC of its own that is released afterwards.
// Only the pressed and focus bits go into the state here.
void SendDrawItem(Window* w, unsigned action) {
    HDC dc = GetDC(w);
    DRAWITEMSTRUCT di;
    di.CtlID = static_cast<unsigned>(w->id);
    di.itemAction = action;
    di.itemState = (w->pressed ? ODS_SELECTED : 0u) | (GetFocus() == w ? ODS_FOCUS : 0u);
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = ClientRect(w);
    SendMessage(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&di));
    ReleaseDC(w, dc);
}

// ---- Scroll bar geometry -------------------------------------------------------------------------
// Parts of a scroll bar that repeat while the button is held on them.
enum : int { kPartLeftArrow = 0, kPartRightArrow = 1, kPartPageLeft = 2, kPartPageRight = 3 };
// A held scroll bar part, list bar part or drag past an edit's edge first repeats after 400 ms,
// then re-arms every 50 ms.
constexpr int kRepeatFirstMs = 400;
constexpr int kRepeatNextMs = 50;

// The horizontal layout of a scroll bar, in client x; the vertical extent is always the whole
// client height.
struct BarGeometry {
    int arrow = 0;      // width of each arrow box
    int thumbLeft = 0;  // thumb box
    int thumbWidth = 0;
    int track = 0;      // pixels the thumb can travel
};

// The arrows are square (as wide as the bar is high) but at most a third of the width. The thumb
// is square too, limited to what is left between the arrows, and the track is the rest. For
// example, 100 by 16 with range 0..10 at 5: arrow 16, thumb 16, track 52, thumbLeft 16 + 5 * 52 /
// 10 = 42.
BarGeometry Geometry(const Window* w) {
    const RECT c = ClientRect(w);
    BarGeometry g;
    g.arrow = std::min(c.bottom, c.right / 3);
    g.thumbWidth = std::min(c.bottom, std::max(0, c.right - 2 * g.arrow));
    g.track = std::max(0, c.right - 2 * g.arrow - g.thumbWidth);
    const int span = w->scrollMax - w->scrollMin;
    // During a thumb drag the thumb follows trackPos; the real position only changes when the
    // parent sends SBM_SETPOS.
    const int pos = w->tracking ? w->trackPos : w->scrollPos;
    // The product is done in 64 bits so large ranges times the track width cannot overflow. With
    // an empty range the thumb rests at the left end.
    g.thumbLeft = g.arrow + (span > 0 ? static_cast<int>(static_cast<int64_t>(pos - w->scrollMin) * g.track / span) : 0);
    return g;
}

void DrawArrow(HDC dc, const RECT& box, bool left, bool enabled) {
    // Four 1-pixel columns 1, 3, 5 and 7 high, centred on cy. A left arrow's tip is at cx - 2 and
    // it widens to the right; a right arrow's tip is at cx + 1 and it widens to the left.
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        const int x = left ? cx - 2 + i : cx + 1 - i;
        FillSolid(dc, RECT{x, cy - i, x + 1, cy + i + 1}, enabled ? RGB(0, 0, 0) : kGrayText);
    }
}

// A scroll bar's trough: a checked light pattern.
void DrawTrough(HDC dc, const RECT& r) {
    // Pixels alternate by the parity of x + y, white and the face colour, set one at a time, so
    // the cost grows with the trough's area.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) SetPixel(dc, x, y, ((x + y) & 1) ? RGB(255, 255, 255) : kFace);
}

// An arrow box or thumb of a scroll bar: raised, or flat with a dark inner edge while held down.
void DrawBarBox(HDC dc, const RECT& r, bool held) {
    // The face fill and black outline come first; the inner edge is then drawn one pixel inside.
    FillSolid(dc, r, kFace);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (held) FrameRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    else Draw3dBox(dc, inner, false);
}

void DrawScrollBar(Window* w, HDC dc) {
    const RECT c = ClientRect(w);
    const BarGeometry g = Geometry(w);
    // Disabled also covers an empty range: the arrows draw gray and no thumb is drawn.
    const bool enabled = IsWindowEnabled(w) && w->scrollMax > w->scrollMin;
    // The trough; a page area held down is dark.
    DrawTrough(dc, c);
    // A held page area is shaded from the end of the left arrow up to the thumb, or from the thumb
    // to the start of the right arrow.
    if (w->heldPart == kPartPageLeft) FillSolid(dc, RECT{g.arrow, 0, g.thumbLeft, c.bottom}, kShadow);
    if (w->heldPart == kPartPageRight) FillSolid(dc, RECT{g.thumbLeft + g.thumbWidth, 0, c.right - g.arrow, c.bottom}, kShadow);
    auto box = [dc](const RECT& r, bool held) { DrawBarBox(dc, r, held); };
    const RECT leftBox{0, 0, g.arrow, c.bottom}, rightBox{c.right - g.arrow, 0, c.right, c.bottom};
    const bool leftHeld = w->heldPart == kPartLeftArrow, rightHeld = w->heldPart == kPartRightArrow;
    box(leftBox, leftHeld);
    box(rightBox, rightHeld);
    // A held arrow looks pressed: its mark moves one pixel down and right.
    DrawArrow(dc, leftHeld ? RECT{leftBox.left + 1, 1, leftBox.right + 1, c.bottom + 1} : leftBox, true, enabled);
    DrawArrow(dc, rightHeld ? RECT{rightBox.left + 1, 1, rightBox.right + 1, c.bottom + 1} : rightBox, false, enabled);
    // A thumb of zero width, which happens when the arrows take the whole width, is not drawn.
    if (enabled && g.thumbWidth > 0) {
        const RECT thumb{g.thumbLeft, 0, g.thumbLeft + g.thumbWidth, c.bottom};
        box(thumb, false);
        // The focus frame sits 2 pixels inside the thumb.
        if (GetFocus() == w) DrawFocusFrame(dc, RECT{thumb.left + 2, thumb.top + 2, thumb.right - 2, thumb.bottom - 2});
    }
}

// The bar never moves itself: it reports the action to its parent as WM_HSCROLL, with the code in
// the low word and pos in the high word, where only its low 16 bits fit, and itself as lParam.
void Scroll(Window* w, unsigned code, int pos) {
    SendMessage(w->parent, WM_HSCROLL, MAKEWPARAM(static_cast<uint16_t>(code), static_cast<uint16_t>(pos)),
                reinterpret_cast<LPARAM>(w));
}

// Any value other than the first three gives SB_PAGERIGHT, so callers pass only held parts 0 to 3.
unsigned PartCode(int part) {
    switch (part) {
        case kPartLeftArrow: return SB_LINELEFT;
        case kPartRightArrow: return SB_LINERIGHT;
        case kPartPageLeft: return SB_PAGELEFT;
        default: return SB_PAGERIGHT;
    }
}

// The inverse of Geometry: a thumb left edge becomes a position, rounded to the nearest one. With
// the 100 by 16 bar above, thumbLeft 42 gives an offset of 26 and (26 * 10 + 26) / 52 = 5.
// Clamping the offset makes a drag past either end give the range's end.
int PositionAt(const Window* w, int thumbLeft) {
    const BarGeometry g = Geometry(w);
    if (g.track <= 0) return w->scrollMin;
    const int offset = std::clamp(thumbLeft - g.arrow, 0, g.track);
    const int span = w->scrollMax - w->scrollMin;
    return w->scrollMin + static_cast<int>((static_cast<int64_t>(offset) * span + g.track / 2) / g.track);
}

// ---- Combo box ---------------------------------------------------------------------------------
// Compares two item texts ignoring case as the letter search does (the letters of the texts'
// encoding, platform/charset.h), byte values deciding the rest: negative, zero or positive.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = cp1252::ToLower(static_cast<unsigned char>(a[i])), y = cp1252::ToLower(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
    }
    // With one text a prefix of the other, the shorter sorts first: "ab" before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A null text adds an empty item. Unsorted boxes append. Sorted boxes insert after every item that
// compares less or equal, so equal texts keep the order they were added in.
int InsertItem(Window* w, const char* text) {
    ComboItem item{text != nullptr ? text : ""};
    int index = static_cast<int>(w->items.size());
    if (w->style & CBS_SORT) {
        index = 0;
        while (index < static_cast<int>(w->items.size()) &&
               CompareIgnoringCase(w->items[static_cast<size_t>(index)].text, item.text) <= 0)
            ++index;
    }
    w->items.insert(w->items.begin() + index, std::move(item));
    // Keeps the same item selected. For example, items A and C with C (1) selected: B goes in at 1
    // and the selection becomes 2. No selection (-1) is never shifted.
    if (w->selection >= index) ++w->selection;
    return index;
}

void DrawComboField(Window* w, HDC dc) {
    const RECT c = ClientRect(w);
    const bool enabled = IsWindowEnabled(w);
    FillSolid(dc, c, enabled ? RGB(255, 255, 255) : kFace);
    Draw3dBox(dc, c, true);
    // The drop button is at most 16 wide and 4 less than the field's height; in a 20-high field it
    // runs from right - 18 to right - 2.
    const int button = std::min(c.bottom - 4, 16);
    const RECT b{c.right - 2 - button, 2, c.right - 2, c.bottom - 2};
    FillSolid(dc, b, kFace);
    Draw3dBox(dc, b, w->dropped);
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2 - 1;
    // A downward triangle: rows 7, 5, 3 and 1 pixels wide, stepping down from cy.
    for (int i = 0; i < 4; ++i) FillSolid(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, enabled ? RGB(0, 0, 0) : kGrayText);
    const RECT t{3, 3, b.left - 1, c.bottom - 3};
    // While the list is open, its highlight stands in for the focus look of the field.
    const bool focused = GetFocus() == w && !w->dropped;
    if (w->selection >= 0 && w->selection < static_cast<int>(w->items.size())) {
        if (focused) FillSolid(dc, t, RGB(0, 0, 128));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, !enabled ? kGrayText : focused ? RGB(255, 255, 255) : RGB(0, 0, 0));
        const std::string& s = w->items[static_cast<size_t>(w->selection)].text;
        RECT tr{t.left + 2, t.top, t.right, t.bottom};
        // Clips long texts short of the drop button. The clip stays on the paint DC until
        // EndPaint, which also bounds the focus frame drawn after it.
        IntersectClipRect(dc, t.left, t.top, t.right, t.bottom);
        TextOut(dc, tr.left, tr.top + (tr.bottom - tr.top - GetTextHeight()) / 2, s.c_str(), static_cast<int>(s.size()));
    }
    // The mark shows where the keyboard is with an item shown or none (a list just filled, or
    // whose item was removed).
    if (focused) DrawFocusFrame(dc, t);
}

// Returns at once when no list is open, so WM_KILLFOCUS, WM_DESTROY and the keys can all call it
// freely. The combo is marked closed before the popup is destroyed, so any message sent during the
// destroy sees no list.
void CloseList(Window* combo, bool notifySelection, int chosen) {
    if (!combo->dropped) return;
    combo->dropped = false;
    Window* list = combo->dropList;
    combo->dropList = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    if (IsLive(list)) DestroyWindow(list);
    InvalidateRect(combo, nullptr, false);
    // A close without a choice, or with chosen below 0, leaves the selection as it was and
    // notifies nothing.
    if (!notifySelection || chosen < 0) return;
    if (chosen != combo->selection) {
        combo->selection = chosen;
        // CBN_SELCHANGE goes only for a different item, and its handler may destroy the combo; the
        // liveness check below guards against that.
        Notify(combo, CBN_SELCHANGE);
    }
    // The list closed on a choice (a click on an item, Enter, F4): the owner may act on the item
    // even when it was already selected.
    if (IsLive(combo)) Notify(combo, CBN_SELENDOK);
}

// The open list: rows of kItemHeight; with more items than rows, a vertical scroll bar of
// kListBarWidth at its right (arrows, page areas, thumb) and the mouse wheel scroll it.
constexpr int kListBarWidth = 16;
constexpr int kWheelRows = 3;

// Rows the list's client height holds, at least one. Without an owner the list counts no items.
// The top row can go up to count - rows. For example, 10 items in a client 70 high: 5 rows, top at
// most 5, so a bar shows.
int ListRows(const Window* list) { return std::max(1, ClientRect(list).bottom / kItemHeight); }
int ListCount(const Window* list) { return list->comboOwner != nullptr ? static_cast<int>(list->comboOwner->items.size()) : 0; }
int ListTopMax(const Window* list) { return std::max(0, ListCount(list) - ListRows(list)); }
bool ListHasBar(const Window* list) { return ListTopMax(list) > 0; }

struct ListBar {
    RECT up, down;     // the arrow boxes
    RECT thumb;
    int track = 0;     // pixels the thumb can travel
};

// The arrows are square up to kListBarWidth, or a third of the height. The thumb's height is space
// * rows / count, at least 8 or the whole space if smaller. For example, height 70 with 5 rows of
// 10 items: arrow 16, space 38, thumb 19, track 19; at top 5 the thumb runs from 35 to 54,
// touching the down arrow.
ListBar ListBarGeometry(const Window* list) {
    const RECT c = ClientRect(list);
    ListBar b;
    const int left = c.right - kListBarWidth;
    const int arrow = std::min(kListBarWidth, c.bottom / 3);
    b.up = RECT{left, 0, c.right, arrow};
    b.down = RECT{left, c.bottom - arrow, c.right, c.bottom};
    const int space = std::max(0, c.bottom - 2 * arrow);
    const int count = std::max(1, ListCount(list));
    const int thumbHeight = std::clamp(space * ListRows(list) / count, std::min(space, 8), space);
    b.track = space - thumbHeight;
    const int topMax = ListTopMax(list);
    const int y = arrow + (topMax > 0 ? b.track * list->scrollPos / topMax : 0);
    b.thumb = RECT{left, y, c.right, y + thumbHeight};
    return b;
}

void ScrollListTo(Window* list, int top) {
    // Clamped to 0..topMax; an unchanged top row causes no repaint.
    top = std::clamp(top, 0, ListTopMax(list));
    if (top == list->scrollPos) return;
    list->scrollPos = top;
    InvalidateRect(list, nullptr, false);
}

// Keeps the list's highlighted row in view.
void ShowHotRow(Window* list) {
    const int rows = ListRows(list);
    // A hot row of -1 asks for top -1, which clamps to 0.
    if (list->hot < list->scrollPos) ScrollListTo(list, list->hot);
    else if (list->hot >= list->scrollPos + rows) ScrollListTo(list, list->hot - rows + 1);
}

enum : int { kListUp = 0, kListDown = 1, kListPageUp = 2, kListPageDown = 3 };

void StepListPart(Window* list, int part) {
    const int rows = ListRows(list);
    // Arrows step one row, page parts a full page of rows.
    const int step = part == kListUp ? -1 : part == kListDown ? 1 : part == kListPageUp ? -rows : rows;
    ScrollListTo(list, list->scrollPos + step);
}

void DrawListBar(Window* list, HDC dc) {
    const ListBar b = ListBarGeometry(list);
    const RECT c = ClientRect(list);
    // The trough fills the bar's strip between the two arrow boxes.
    const RECT trough{b.up.left, b.up.bottom, c.right, b.down.top};
    DrawTrough(dc, trough);
    if (list->heldPart == kListPageUp) FillSolid(dc, RECT{trough.left, trough.top, trough.right, b.thumb.top}, kShadow);
    if (list->heldPart == kListPageDown) FillSolid(dc, RECT{trough.left, b.thumb.bottom, trough.right, trough.bottom}, kShadow);
    auto box = [dc](const RECT& r, bool held) { DrawBarBox(dc, r, held); };
    box(b.up, list->heldPart == kListUp);
    box(b.down, list->heldPart == kListDown);
    box(b.thumb, false);
    // Triangles pointing up and down; a held arrow's mark moves one pixel down and right.
    for (int part : {kListUp, kListDown}) {
        const RECT& r = part == kListUp ? b.up : b.down;
        const int shift = list->heldPart == part ? 1 : 0;
        const int cx = (r.left + r.right) / 2 + shift, cy = (r.top + r.bottom) / 2 + shift;
        for (int i = 0; i < 4; ++i) {
            // Rows 1, 3, 5 and 7 pixels wide from cy - 2 down for the up arrow (tip at the top),
            // from cy + 1 up for the down arrow (tip at the bottom).
            const int y = part == kListUp ? cy - 2 + i : cy + 1 - i;
            FillSolid(dc, RECT{cx - i, y, cx + i + 1, y + 1}, RGB(0, 0, 0));
        }
    }
}

// The order matters: CBN_DROPDOWN goes first so the owner can fill or change the items. Its
// handler may destroy the combo, open the list itself or empty it, hence the second check.
void OpenList(Window* combo) {
    if (combo->dropped || combo->items.empty()) return;
    Notify(combo, CBN_DROPDOWN);
    if (!IsLive(combo) || combo->dropped || combo->items.empty()) return;
    const RECT c = ClientRect(combo);
    POINT p{0, c.bottom};
    ClientToScreen(combo, &p);
    // For example, dropHeight 100 and 8 items: visible 5, rows 5. With item 6 selected the top row
    // is clamp(6 - 5 + 1, 0, 3) = 2, so the selected item is the last row shown.
    const int visible = std::max(1, (combo->dropHeight - kComboHeight) / kItemHeight);
    const int rows = std::min(static_cast<int>(combo->items.size()), visible);
    // A popup under the field in screen coordinates, as wide as the field, with an extra 2 pixels
    // of height beside the rows, owned by the combo's top-level window.
    Window* list = CreateWindowEx(0, "ComboLBox", "", WS_POPUP | WS_BORDER, p.x, p.y, c.right, rows * kItemHeight + 2,
                                  TopLevelOf(combo), 0, nullptr, nullptr);
    // If the popup cannot be made, the combo stays closed.
    if (list == nullptr) return;
    list->comboOwner = combo;
    list->hot = combo->selection;
    list->scrollPos = std::clamp(combo->selection - rows + 1, 0, std::max(0, static_cast<int>(combo->items.size()) - rows));
    combo->dropList = list;
    combo->dropped = true;
    ShowWindow(list, SW_SHOW);
    // With the capture the list gets every mouse message, so a click anywhere outside its items
    // and bar closes it.
    SetCapture(list);
    InvalidateRect(combo, nullptr, false);
}

// The item the keyboard is on: the highlighted row of the open list, else the selection.
int KeyboardItem(const Window* combo) { return combo->dropped ? combo->dropList->hot : combo->selection; }

// Moves the keyboard to item `index`: in the open list the highlight moves (the choice is made when
// the list closes); in the closed box the selection changes and the owner hears of it.
void MoveToItem(Window* combo, int index) {
    if (combo->dropped) {
        Window* list = combo->dropList;
        list->hot = index;
        ShowHotRow(list);
        InvalidateRect(list, nullptr, false);
        return;
    }
    // Choosing the item already selected is silent.
    if (index == combo->selection) return;
    combo->selection = index;
    InvalidateRect(combo, nullptr, false);
    Notify(combo, CBN_SELCHANGE);
}

// Moves the keyboard `delta` items on. With no item selected the keyboard stands just before the
// first item: Down selects the first, Page Down the last of the first page, End the last; the
// moves back select the first.
void StepSelection(Window* combo, int delta) {
    const int count = static_cast<int>(combo->items.size());
    if (count == 0) return;
    const int from = KeyboardItem(combo);
    MoveToItem(combo, std::clamp(from < 0 ? delta - 1 : from + delta, 0, count - 1));
}

// A typed character: the next item after the current one whose text starts with it, ignoring case
// (for the letters of the texts' encoding, platform/charset.h), going round past the last item.
// Nothing when no item starts with it.
void SelectByLetter(Window* combo, unsigned char letter) {
    const int count = static_cast<int>(combo->items.size());
    const int from = KeyboardItem(combo);
    for (int k = 1; k <= count; ++k) {
        const int i = ((from < 0 ? -1 : from) + k) % count;
        const std::string& text = combo->items[static_cast<size_t>(i)].text;
        if (!text.empty() && cp1252::ToLower(static_cast<unsigned char>(text[0])) == cp1252::ToLower(letter)) {
            MoveToItem(combo, i);
            return;
        }
    }
}

// ---- Edit ------------------------------------------------------------------------------------
// A single-line edit keeps a caret and an anchor (character positions; the selection lies between
// them) and the pixels of its text scrolled out at the left, so that the caret stays in view.
constexpr int kEditTextLeft = 4;   // the text's left edge at scroll 0
// Keeps this many client pixels out of the text's view, which is client width - 10.
constexpr int kEditTextSpare = 10; // client width not used by the text

int EditLength(const Window* w) { return static_cast<int>(w->text.size()); }
// Anchor and caret may lie either way round; these give the selection in text order.
int SelectionStart(const Window* w) { return std::min(w->editAnchor, w->editCaret); }
int SelectionEnd(const Window* w) { return std::max(w->editAnchor, w->editCaret); }
// Pixels from the text's start to the character position `at`.
int TextX(const Window* w, int at) { return GetTextWidth(std::string_view(w->text).substr(0, static_cast<size_t>(at))); }

// The character position nearest to client x (between two characters: the nearer boundary).
int PositionAtX(const Window* w, int x) {
    // Client x becomes text x by adding the scroll. Each character is measured on its own, and i
    // is returned when the target lies before the character's middle; doubling avoids half pixels.
    // For example, with 6-pixel characters, a target of 8 gives 1 and 10 gives 2.
    const int target = x - kEditTextLeft + w->editScroll;
    int left = 0;
    for (int i = 0; i < EditLength(w); ++i) {
        const int advance = GetTextWidth(std::string_view(w->text).substr(static_cast<size_t>(i), 1));
        if (2 * target < 2 * left + advance) return i;
        left += advance;
    }
    return EditLength(w);
}

// Start of the word before / after position `at` (Ctrl with the arrow keys).
int WordLeft(const Window* w, int at) {
    while (at > 0 && w->text[static_cast<size_t>(at - 1)] == ' ') --at;
    while (at > 0 && w->text[static_cast<size_t>(at - 1)] != ' ') --at;
    return at;
}
int WordRight(const Window* w, int at) {
    while (at < EditLength(w) && w->text[static_cast<size_t>(at)] != ' ') ++at;
    while (at < EditLength(w) && w->text[static_cast<size_t>(at)] == ' ') ++at;
    return at;
}

// Scrolls the text so that the caret is in view, with no blank after the text's end while any of
// it is scrolled out; repaints.
void KeepCaretInView(Window* w) {
    // For example: view 90, caret at 150 pixels, scroll 0, so the scroll becomes 60. The clamp
    // then keeps it within 0..(text width - view), so after the text shrinks below the view the
    // scroll returns to 0.
    const int view = std::max(1, ClientRect(w).right - kEditTextSpare);
    const int caret = TextX(w, w->editCaret);
    if (caret < w->editScroll) w->editScroll = caret;
    else if (caret > w->editScroll + view) w->editScroll = caret - view;
    w->editScroll = std::clamp(w->editScroll, 0, std::max(0, GetTextWidth(w->text) - view));
    InvalidateRect(w, nullptr, false);
}

// Moves the caret; `extend` keeps the anchor (a selection grows or shrinks), else the selection goes.
void MoveCaret(Window* w, int to, bool extend) {
    // Clamped to the text, so stepping past either end leaves the caret at that end.
    w->editCaret = std::clamp(to, 0, EditLength(w));
    if (!extend) w->editAnchor = w->editCaret;
    KeepCaretInView(w);
}

// Every change of the text goes through here: the view is updated before the owner hears
// EN_CHANGE, so its handler reads a consistent control.
void EditChanged(Window* w) {
    KeepCaretInView(w);
    Notify(w, EN_CHANGE);
}

// Replaces the selection with `text` (empty: deletes it); the caret follows the text put in.
void ReplaceSelection(Window* w, std::string_view text) {
    const int from = SelectionStart(w);
    // Erased, then inserted: one replace() call draws a false -Wrestrict warning from GCC 12 at -O3.
    w->text.erase(static_cast<size_t>(from), static_cast<size_t>(SelectionEnd(w) - from));
    w->text.insert(static_cast<size_t>(from), text);
    // Afterwards nothing is selected and the caret stands after the inserted text.
    w->editCaret = w->editAnchor = from + static_cast<int>(text.size());
    EditChanged(w);
}

// A drag's caret follows the pointer (its last x in trackPos). Past an edge of the text's view it
// goes at least one character beyond what shows, so that the text scrolls and a drag reaches either
// end of a long text. True when the pointer is past an edge and the caret moved: held there, the
// text scrolls on.
bool DragCaret(Window* w) {
    // right is the client x where the text's view ends.
    const int x = w->trackPos, right = ClientRect(w).right - kEditTextSpare + kEditTextLeft;
    int to = PositionAtX(w, x);
    // Past the left edge the caret goes at least to one character before the first one shown, so
    // MoveCaret scrolls it into view; past the right edge, one character after the last one shown.
    if (x < kEditTextLeft) to = std::min(to, PositionAtX(w, kEditTextLeft) - 1);
    else if (x > right) to = std::max(to, PositionAtX(w, right) + 1);
    to = std::clamp(to, 0, EditLength(w));
    // At either end of the text the caret cannot move, so false comes back and the repeat stops.
    if (to == w->editCaret) return false;
    MoveCaret(w, to, true);
    return x < kEditTextLeft || x > right;
}

// The text is drawn in three runs, before, inside and after the selection, each starting at its
// own measured x. Without focus both bounds are 0, so the whole text goes out as one run in the
// normal ink.
void DrawEdit(Window* w, HDC dc) {
    const RECT c = ClientRect(w);
    const bool enabled = IsWindowEnabled(w);
    FillSolid(dc, c, enabled ? RGB(255, 255, 255) : kFace);
    Draw3dBox(dc, c, true);
    const bool focused = GetFocus() == w;
    const int th = GetTextHeight();
    const int x = kEditTextLeft - w->editScroll, y = (c.bottom - th) / 2;
    // Keeps text scrolled out at either side from painting over the 2-pixel frame.
    IntersectClipRect(dc, 2, 2, c.right - 2, c.bottom - 2);
    SetBkMode(dc, TRANSPARENT);
    // The selection shows while the edit has the focus: white on dark blue; the caret shows where
    // nothing is selected.
    const int from = focused ? SelectionStart(w) : 0, to = focused ? SelectionEnd(w) : 0;
    auto part = [&](int a, int b, COLORREF color) {
        SetTextColor(dc, color);
        TextOut(dc, x + TextX(w, a), y, w->text.c_str() + a, b - a);
    };
    const COLORREF ink = enabled ? RGB(0, 0, 0) : kGrayText;
    part(0, from, ink);
    if (from < to) {
        FillSolid(dc, RECT{x + TextX(w, from), y, x + TextX(w, to), y + th}, RGB(0, 0, 128));
        part(from, to, RGB(255, 255, 255));
    }
    part(to, EditLength(w), ink);
    if (focused && from == to) {
        const int caret = x + TextX(w, w->editCaret);
        // The caret is a 1-pixel black line, shown only with the focus and nothing selected.
        FillSolid(dc, RECT{caret, y, caret + 1, y + th}, RGB(0, 0, 0));
    }
}

}  // namespace

bool IsPushButton(const Window* w) {
    // A BUTTON whose type is plain or default push; other kinds, such as check boxes, are not.
    return IsClass(w, "BUTTON") && (Kind(w) == BS_PUSHBUTTON || Kind(w) == BS_DEFPUSHBUTTON);
}

// Control notifications reach the parent as WM_COMMAND: id in the low word, code in the high word,
// the control as lParam. Nothing is sent once the control is destroyed or when it has no parent.
void Notify(Window* control, unsigned code) {
    if (!IsLive(control) || control->parent == nullptr) return;
    SendMessage(control->parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(control->id), static_cast<uint16_t>(code)),
                reinterpret_cast<LPARAM>(control));
}

// A click made by code, as with BM_CLICK. Disabled controls and group boxes ignore it. A check box
// flips before BN_CLICKED, so the parent reads the new state. An owner-drawn button is drawn
// pressed and then released; the parent's draw handler may destroy it, which the liveness check
// covers.
void ClickControl(Window* control) {
    if (!IsLive(control) || !IsWindowEnabled(control)) return;
    if (IsClass(control, "BUTTON")) {
        if (Kind(control) == BS_GROUPBOX) return;
        if (Kind(control) == BS_AUTOCHECKBOX) {
            control->checked = control->checked ? 0 : 1;
            InvalidateRect(control, nullptr, false);
        }
        if (Kind(control) == BS_OWNERDRAW) {
            control->pressed = true;
            SendDrawItem(control, ODA_SELECT);
            if (!IsLive(control)) return;
            control->pressed = false;
            SendDrawItem(control, ODA_SELECT);
        }
    }
    Notify(control, BN_CLICKED);
}

LRESULT ButtonProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(w, DrawButton); return 0;
        // Painting fills the whole client area, so erasing first is skipped.
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: InvalidateRect(w, nullptr, false); return 0;
        // The capture keeps the moves and the release coming to the button after the pointer
        // leaves it; the button looks pressed until then.
        case WM_LBUTTONDOWN:
            if (Kind(w) == BS_GROUPBOX) return 0;
            SetFocus(w);
            w->pressed = true;
            w->tracking = true;
            SetCapture(w);
            if (Kind(w) == BS_OWNERDRAW) SendDrawItem(w, ODA_SELECT);
            else InvalidateRect(w, nullptr, false);
            return 0;
        case WM_MOUSEMOVE:
            if (w->tracking) {
                const bool inside = PointIn(ClientRect(w), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                // The pressed look follows whether the pointer is inside, redrawn only when that
                // changes.
                if (inside != w->pressed) {
                    w->pressed = inside;
                    if (Kind(w) == BS_OWNERDRAW) SendDrawItem(w, ODA_SELECT);
                    else InvalidateRect(w, nullptr, false);
                }
            }
            return 0;
        case WM_LBUTTONUP: {
            // A release without an earlier press on this button is ignored.
            if (!w->tracking) return 0;
            w->tracking = false;
            ReleaseCapture();
            const bool inside = PointIn(ClientRect(w), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const bool wasPressed = w->pressed;
            w->pressed = false;
            // An owner-drawn button hears ODA_SELECT only when it was shown pressed.
            if (Kind(w) == BS_OWNERDRAW && wasPressed) SendDrawItem(w, ODA_SELECT);
            InvalidateRect(w, nullptr, false);
            // Releasing outside the button cancels the click: no toggle and no BN_CLICKED.
            if (inside) {
                if (Kind(w) == BS_AUTOCHECKBOX) {
                    w->checked = w->checked ? 0 : 1;
                    InvalidateRect(w, nullptr, false);
                }
                Notify(w, BN_CLICKED);
            }
            return 0;
        }
        case BM_GETCHECK: return w->checked;
        case BM_SETCHECK:
            // Any nonzero wParam checks the box; the state is stored as 0 or 1.
            w->checked = wParam != 0 ? 1 : 0;
            InvalidateRect(w, nullptr, false);
            return 0;
        case BM_SETSTYLE:
            // Only the type bits change, so a push button can become the default push button and
            // back; lParam nonzero asks for a repaint.
            w->style = (w->style & ~BS_TYPEMASK) | (static_cast<uint32_t>(wParam) & BS_TYPEMASK);
            if (lParam != 0) InvalidateRect(w, nullptr, false);
            return 0;
        case BM_CLICK: ClickControl(w); return 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

LRESULT StaticProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(w, [](Window* s, HDC dc) {
                const RECT c = ClientRect(s);
                FillRect(dc, &c, ControlBackground(s, dc));
                RECT r = c;
                // The low four style bits equal to SS_CENTER centre the text; any other value
                // left-aligns it. Either way the text wraps at word breaks.
                DrawText(dc, s, r, ((s->style & 0xF) == SS_CENTER ? DT_CENTER : DT_LEFT) | DT_WORDBREAK, IsWindowEnabled(s));
            });
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_ENABLE: InvalidateRect(w, nullptr, true); return 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

LRESULT ScrollBarProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(w, DrawScrollBar); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: InvalidateRect(w, nullptr, false); return 0;
        case SBM_SETRANGE:
            // The minimum comes from wParam and the maximum from lParam. The position is clamped
            // into the range whichever way round it is given: with 10..0 a position of 20 becomes
            // 10. No repaint follows.
            w->scrollMin = static_cast<int>(static_cast<intptr_t>(wParam));
            w->scrollMax = static_cast<int>(lParam);
            w->scrollPos = std::clamp(w->scrollPos, std::min(w->scrollMin, w->scrollMax), std::max(w->scrollMin, w->scrollMax));
            return 1;
        case SBM_GETRANGE:
            // Each bound is written only through a nonzero pointer.
            if (wParam != 0) *reinterpret_cast<int*>(wParam) = w->scrollMin;
            if (lParam != 0) *reinterpret_cast<int*>(lParam) = w->scrollMax;
            return 1;
        case SBM_SETPOS: {
            const int previous = w->scrollPos;
            // The new position is clamped like SBM_SETRANGE does; the old one is returned, and
            // lParam nonzero asks for a repaint.
            w->scrollPos = std::clamp(static_cast<int>(static_cast<intptr_t>(wParam)), std::min(w->scrollMin, w->scrollMax),
                                      std::max(w->scrollMin, w->scrollMax));
            if (lParam != 0) InvalidateRect(w, nullptr, false);
            return previous;
        }
        case SBM_GETPOS: return w->scrollPos;
        case WM_KEYDOWN: {
            unsigned code = 0xFFFF;
            switch (wParam) {
                case VK_LEFT:
                case VK_UP: code = SB_LINELEFT; break;
                case VK_RIGHT:
                case VK_DOWN: code = SB_LINERIGHT; break;
                case VK_PRIOR: code = SB_PAGELEFT; break;
                case VK_NEXT: code = SB_PAGERIGHT; break;
                case VK_HOME: code = SB_LEFT; break;
                case VK_END: code = SB_RIGHT; break;
                default: break;
            }
            // Each key sends its action and then SB_ENDSCROLL, the latter only if the parent's
            // handling of the first left the bar alive.
            if (code != 0xFFFF) {
                Scroll(w, code, 0);
                if (IsLive(w)) Scroll(w, SB_ENDSCROLL, 0);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            // Only a bar with WS_TABSTOP takes the focus from a click.
            if (w->style & WS_TABSTOP) SetFocus(w);
            const int x = GET_X_LPARAM(lParam);
            const BarGeometry g = Geometry(w);
            const RECT c = ClientRect(w);
            SetCapture(w);
            // Arrows are tested first, then the page areas on either side of the thumb; -1 means
            // the thumb itself.
            w->heldPart = x < g.arrow ? kPartLeftArrow
                          : x >= c.right - g.arrow ? kPartRightArrow
                          : x < g.thumbLeft ? kPartPageLeft
                          : x >= g.thumbLeft + g.thumbWidth ? kPartPageRight
                                                            : -1;
            w->trackGrab = x;  // where the button went down: a page area repeats until the thumb reaches it
            if (w->heldPart >= 0) {
                InvalidateRect(w, nullptr, false);
                // The held part acts at once; the repeat starts only if the parent's handling left
                // the bar alive and still holding a part.
                Scroll(w, PartCode(w->heldPart), 0);
                if (IsLive(w) && w->heldPart >= 0) ArmRepeat(w, kRepeatFirstMs);
            } else {
                w->tracking = true;
                w->trackPos = w->scrollPos;
                // From here on trackGrab is the pointer's offset inside the thumb, so the thumb
                // keeps the spot where it was grabbed.
                w->trackGrab = x - g.thumbLeft;
            }
            return 0;
        }
        case WM_TIMER: {
            // The held part repeats while the pointer stays on it (a page area: until the thumb
            // reaches the pointer).
            if (w->heldPart < 0 || GetCapture() != w) return 0;
            const BarGeometry g = Geometry(w);
            const int x = w->trackGrab;
            const int right = ClientRect(w).right;
            // A page area is tested against the thumb, which moves only as the parent sets new
            // positions. For example, held right of the thumb at x 80: each tick pages until the
            // thumb covers 80, then ticks continue without scrolling.
            const bool stillThere = w->heldPart == kPartPageLeft    ? x < g.thumbLeft
                                    : w->heldPart == kPartPageRight ? x >= g.thumbLeft + g.thumbWidth
                                    : w->heldPart == kPartLeftArrow ? x >= 0 && x < g.arrow
                                                                    : x >= right - g.arrow && x < right;
            if (stillThere) Scroll(w, PartCode(w->heldPart), 0);
            // The repeat re-arms whether or not it scrolled, so it resumes if the pointer comes
            // back onto the held part.
            if (IsLive(w) && w->heldPart >= 0) ArmRepeat(w, kRepeatNextMs);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (w->tracking) {
                // Pointer x minus the grab offset is the thumb's left edge, turned into a
                // position. SB_THUMBTRACK goes only when the position changes, and the thumb is
                // redrawn at trackPos.
                const int pos = PositionAt(w, GET_X_LPARAM(lParam) - w->trackGrab);
                if (pos != w->trackPos) {
                    w->trackPos = pos;
                    InvalidateRect(w, nullptr, false);
                    Scroll(w, SB_THUMBTRACK, pos);
                }
            } else if (w->heldPart >= 0) {
                // The pointer's x, for the next tick's test.
                w->trackGrab = GET_X_LPARAM(lParam);
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == w) ReleaseCapture();
            DisarmRepeat(w);
            w->heldPart = -1;
            if (w->tracking) {
                w->tracking = false;
                // The drag ends with SB_THUMBPOSITION at the last tracked position. Geometry then
                // follows scrollPos again, so the thumb stays put only if the parent sets that
                // position.
                Scroll(w, SB_THUMBPOSITION, w->trackPos);
            }
            if (IsLive(w)) {
                InvalidateRect(w, nullptr, false);
                Scroll(w, SB_ENDSCROLL, 0);
            }
            return 0;
        case WM_DESTROY: DisarmRepeat(w); return 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

LRESULT ComboProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    // Read once, before any message changes the items.
    const int count = static_cast<int>(w->items.size());
    switch (message) {
        case WM_CREATE:
            // The template's height becomes the open list's size budget; the field itself is cut
            // to kComboHeight.
            w->dropHeight = w->rect.bottom - w->rect.top;
            w->rect.bottom = w->rect.top + kComboHeight;
            return 0;
        case WM_PAINT: Paint(w, DrawComboField); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_ENABLE: InvalidateRect(w, nullptr, false); return 0;
        case WM_KILLFOCUS:
            // Losing the focus closes the list without a choice.
            CloseList(w, false, -1);
            InvalidateRect(w, nullptr, false);
            return 0;
        case WM_DESTROY: CloseList(w, false, -1); return 0;
        case WM_LBUTTONDOWN:
            // A click on the field toggles the list; closing this way chooses nothing.
            SetFocus(w);
            if (w->dropped) CloseList(w, false, -1);
            else OpenList(w);
            return 0;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_UP:
                case VK_LEFT: StepSelection(w, -1); break;
                case VK_DOWN:
                case VK_RIGHT: StepSelection(w, 1); break;
                case VK_HOME: StepSelection(w, -count); break;
                case VK_END: StepSelection(w, count); break;
                // With the list open, Page Up and Page Down move a page of rows; with it closed,
                // one item.
                case VK_PRIOR: StepSelection(w, w->dropped ? -ListRows(w->dropList) : -1); break;
                case VK_NEXT: StepSelection(w, w->dropped ? ListRows(w->dropList) : 1); break;
                case VK_F4:
                    // F4 toggles the list, and closing with it chooses the highlighted item.
                    if (w->dropped) CloseList(w, true, w->dropList->hot);
                    else OpenList(w);
                    break;
                // With the list closed, Enter does nothing, since CloseList returns at once.
                case VK_RETURN: CloseList(w, true, w->dropped ? w->dropList->hot : -1); break;
                case VK_ESCAPE: CloseList(w, false, -1); break;
                default: break;
            }
            return 0;
        case WM_CHAR:
            // Printable characters up to 0xFF, except space and DEL, go to the letter search.
            if (wParam > 0x20 && wParam <= 0xFF && wParam != 0x7F) SelectByLetter(w, static_cast<unsigned char>(wParam));
            return 0;
        case CB_ADDSTRING: {
            // Returns where the item went, which for a sorted box may be before items already
            // there.
            const int index = InsertItem(w, reinterpret_cast<const char*>(lParam));
            InvalidateRect(w, nullptr, false);
            return index;
        }
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return w->selection;
        case CB_SETCURSEL: {
            const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
            InvalidateRect(w, nullptr, false);
            // An index outside the list clears the selection and returns CB_ERR. No CBN_SELCHANGE
            // is sent in either case.
            if (index < 0 || index >= count) {
                w->selection = -1;
                return CB_ERR;
            }
            w->selection = index;
            return index;
        }
        case CB_GETLBTEXT: {
            const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
            if (index < 0 || index >= count || lParam == 0) return CB_ERR;
            const std::string& s = w->items[static_cast<size_t>(index)].text;
            // Copies the text with its terminating zero into the caller's buffer, which must hold
            // CB_GETLBTEXTLEN + 1 bytes. The length returned leaves out the zero.
            std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
            return static_cast<LRESULT>(s.size());
        }
        case CB_GETLBTEXTLEN: {
            const auto index = static_cast<int>(static_cast<intptr_t>(wParam));
            if (index < 0 || index >= count) return CB_ERR;
            return static_cast<LRESULT>(w->items[static_cast<size_t>(index)].text.size());
        }
        case CB_FINDSTRINGEXACT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            if (text == nullptr) return CB_ERR;
            const auto start = static_cast<int>(static_cast<intptr_t>(wParam));
            for (int k = 1; k <= count; ++k) {
                // Starts after item start and wraps round; a negative start begins at item 0. The
                // whole text is compared, ignoring case. With no items the loop never runs and
                // CB_ERR comes back.
                const int i = ((start < 0 ? -1 : start) + k) % count;
                if (CompareIgnoringCase(w->items[static_cast<size_t>(i)].text, text) == 0) return i;
            }
            return CB_ERR;
        }
        case CB_RESETCONTENT:
            // The list is closed before the items go, so an open list never shows a cleared box.
            CloseList(w, false, -1);
            w->items.clear();
            w->selection = -1;
            InvalidateRect(w, nullptr, false);
            return 1;
        case CB_SHOWDROPDOWN:
            if (wParam != 0) OpenList(w);
            else CloseList(w, false, -1);
            return 1;
        case CB_GETDROPPEDSTATE: return w->dropped ? 1 : 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

// bar is worked out once per message from the item count and the rows the list holds.
LRESULT ComboListProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    Window* combo = w->comboOwner;
    const bool bar = ListHasBar(w);
    auto itemAt = [&](LPARAM l) -> int {
        const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        RECT items = ClientRect(w);
        if (bar) items.right -= kListBarWidth;
        if (!PointIn(items, x, y) || combo == nullptr) return -1;
        // Rows count from the top row shown; points in the bar strip, outside the client area or
        // below the last item give -1.
        const int i = w->scrollPos + y / kItemHeight;
        return i < static_cast<int>(combo->items.size()) ? i : -1;
    };
    // The scroll bar part under a point, -1 for none (the thumb is kListPageDown + 1).
    auto partAt = [&](LPARAM l) -> int {
        if (!bar) return -1;
        const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        const ListBar b = ListBarGeometry(w);
        if (!PointIn(RECT{b.up.left, 0, b.up.right, ClientRect(w).bottom}, x, y)) return -1;
        if (y < b.up.bottom) return kListUp;
        if (y >= b.down.top) return kListDown;
        if (y < b.thumb.top) return kListPageUp;
        if (y >= b.thumb.bottom) return kListPageDown;
        return kListPageDown + 1;
    };
    switch (message) {
        case WM_PAINT:
            Paint(w, [](Window* list, HDC dc) {
                RECT c = ClientRect(list);
                const bool withBar = ListHasBar(list);
                if (withBar) c.right -= kListBarWidth;
                FillSolid(dc, c, RGB(255, 255, 255));
                const Window* box = list->comboOwner;
                if (box == nullptr) return;
                SetBkMode(dc, TRANSPARENT);
                // Rows are drawn until the client's bottom or the last item. Each row's clip is
                // saved and restored so it does not narrow the next row's.
                for (int row = 0; row * kItemHeight < c.bottom; ++row) {
                    const int i = list->scrollPos + row;
                    if (i >= static_cast<int>(box->items.size())) break;
                    const RECT r{0, row * kItemHeight, c.right, (row + 1) * kItemHeight};
                    const bool hot = i == list->hot;
                    if (hot) FillSolid(dc, r, RGB(0, 0, 128));
                    SetTextColor(dc, hot ? RGB(255, 255, 255) : RGB(0, 0, 0));
                    const std::string& s = box->items[static_cast<size_t>(i)].text;
                    SaveDC(dc);
                    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
                    TextOut(dc, 3, r.top, s.c_str(), static_cast<int>(s.size()));
                    RestoreDC(dc, -1);
                }
                // The bar is drawn last, into the strip kept free of items.
                if (withBar) DrawListBar(list, dc);
            });
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            if (w->tracking) {
                // Dragging the thumb: the top row follows the pointer.
                const ListBar b = ListBarGeometry(w);
                // The thumb's grab offset and the top arrow are taken off the pointer's y, and the
                // offset is turned into a top row, rounded. For example, track 19, topMax 5,
                // offset 10: (50 + 9) / 19 = 3.
                const int offset = GET_Y_LPARAM(lParam) - w->trackGrab - b.up.bottom;
                if (b.track > 0) ScrollListTo(w, (offset * ListTopMax(w) + b.track / 2) / b.track);
                return 0;
            }
            if (w->heldPart >= 0) {
                w->trackPos = GET_Y_LPARAM(lParam);  // where the pointer is, for the repeat
                return 0;
            }
            // Hovering moves the highlight; leaving the items keeps the last highlighted row.
            const int i = itemAt(lParam);
            if (i >= 0 && i != w->hot) {
                w->hot = i;
                InvalidateRect(w, nullptr, false);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const int part = partAt(lParam);
            // Pressing on the thumb starts a drag that keeps the grab point within the thumb.
            if (part == kListPageDown + 1) {
                w->tracking = true;
                w->trackGrab = GET_Y_LPARAM(lParam) - ListBarGeometry(w).thumb.top;
                return 0;
            }
            // An arrow or page area steps once at once, then repeats while held.
            if (part >= 0) {
                w->heldPart = part;
                w->trackPos = GET_Y_LPARAM(lParam);
                StepListPart(w, part);
                ArmRepeat(w, kRepeatFirstMs);
                InvalidateRect(w, nullptr, false);
                return 0;
            }
            // A press on a row does nothing until the release; a press anywhere else closes the
            // list without a choice.
            if (itemAt(lParam) < 0 && IsLive(combo)) CloseList(combo, false, -1);
            return 0;
        }
        case WM_TIMER: {
            if (w->heldPart < 0) return 0;
            // The held part repeats while the pointer stays on it.
            const ListBar b = ListBarGeometry(w);
            const int y = w->trackPos;
            // Arrows are tested against their boxes and page areas against the thumb, which moves
            // as the list scrolls. The repeat re-arms either way, so it resumes if the pointer
            // comes back.
            const bool stillThere = w->heldPart == kListUp       ? y < b.up.bottom
                                    : w->heldPart == kListDown   ? y >= b.down.top
                                    : w->heldPart == kListPageUp ? y >= b.up.bottom && y < b.thumb.top
                                                                 : y >= b.thumb.bottom && y < b.down.top;
            if (stillThere) StepListPart(w, w->heldPart);
            ArmRepeat(w, kRepeatNextMs);
            return 0;
        }
        case WM_LBUTTONUP: {
            // Releasing after a bar action never chooses an item.
            if (w->tracking || w->heldPart >= 0) {
                w->tracking = false;
                w->heldPart = -1;
                DisarmRepeat(w);
                InvalidateRect(w, nullptr, false);
                return 0;
            }
            const int i = itemAt(lParam);
            // A release on a row chooses it. CloseList destroys this list, so nothing here runs
            // after it.
            if (i >= 0 && IsLive(combo)) CloseList(combo, true, i);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // The signed wheel delta is 120 per notch, and forward scrolls up: -240 gives 2
            // notches, so 6 rows down. A delta smaller than one notch scrolls nothing.
            const int notches = -static_cast<int16_t>(HIWORD(wParam)) / 120;
            ScrollListTo(w, w->scrollPos + notches * kWheelRows);
            return 0;
        }
        case WM_DESTROY: DisarmRepeat(w); return 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

LRESULT EditProc(WindowHandle w, unsigned message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(w, DrawEdit); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_ENABLE: InvalidateRect(w, nullptr, false); return 0;
        case WM_KILLFOCUS:
            // Without the focus the selection and caret are not drawn, hence the repaint.
            InvalidateRect(w, nullptr, false);
            Notify(w, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
            // The caret goes where the button went down (with Shift: the selection reaches there);
            // a drag selects.
            SetFocus(w);
            // Shift comes from the mouse key flags in wParam, not from lParam as for keys.
            MoveCaret(w, PositionAtX(w, GET_X_LPARAM(lParam)), (wParam & MK_SHIFT) != 0);
            w->tracking = true;
            SetCapture(w);
            return 0;
        case WM_MOUSEMOVE:
            if (!w->tracking) return 0;
            w->trackPos = GET_X_LPARAM(lParam);
            // Past an edge the timer keeps the text scrolling while the button stays down.
            if (DragCaret(w)) ArmRepeat(w, kRepeatNextMs);
            return 0;
        case WM_TIMER:
            // The button held past an edge: the text scrolls on by a character at a time.
            if (w->tracking && DragCaret(w)) ArmRepeat(w, kRepeatNextMs);
            return 0;
        case WM_LBUTTONUP:
            // A release with no drag in progress does nothing.
            if (!w->tracking) return 0;
            w->tracking = false;
            DisarmRepeat(w);
            if (GetCapture() == w) ReleaseCapture();
            return 0;
        // A limit of 0 falls back to kDefaultEditLimit when typing.
        case EM_LIMITTEXT: w->editLimit = static_cast<int>(wParam); return 0;
        case EM_GETSEL: {
            const auto from = static_cast<uint32_t>(SelectionStart(w)), to = static_cast<uint32_t>(SelectionEnd(w));
            // Each bound is written only through a nonzero pointer. The return packs the start
            // into the low word and the end into the high word.
            if (wParam != 0) *reinterpret_cast<uint32_t*>(wParam) = from;
            if (lParam != 0) *reinterpret_cast<uint32_t*>(lParam) = to;
            return static_cast<LRESULT>(MAKELPARAM(static_cast<int32_t>(from), static_cast<int32_t>(to)));
        }
        case EM_SETSEL: {
            // A start of -1 drops the selection; an end of -1 (or past the text) is the text's end.
            const auto start = static_cast<int>(static_cast<intptr_t>(wParam));
            // For example, (0, -1) selects everything: anchor at 0, caret at the end. (2, 5) puts
            // the anchor at 2 and the caret at 5. A start of -1 leaves the caret where it is and
            // collapses the selection onto it.
            const int end = lParam < 0 || lParam > EditLength(w) ? EditLength(w) : static_cast<int>(lParam);
            if (start >= 0) w->editAnchor = std::min(start, EditLength(w));
            MoveCaret(w, start < 0 ? w->editCaret : end, start >= 0);
            return 0;
        }
        case WM_SETTEXT:
            // A null lParam empties the text. The caret goes to the end with nothing selected, and
            // EN_CHANGE follows.
            w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
            w->editCaret = w->editAnchor = EditLength(w);
            EditChanged(w);
            return 1;
        case WM_KEYDOWN: {
            // lParam: 1 with Shift, 2 with Ctrl (the dialog manager's key flags).
            const bool shift = (lParam & 1) != 0, ctrl = (lParam & 2) != 0;
            // Whether anything is selected, taken before the key acts.
            const bool selection = w->editAnchor != w->editCaret;
            switch (wParam) {
                case VK_LEFT:
                    // Left with a selection and no modifier collapses it to its start; otherwise
                    // the caret steps one character or, with Ctrl, one word, and Shift extends the
                    // selection.
                    if (!shift && !ctrl && selection) MoveCaret(w, SelectionStart(w), false);
                    else MoveCaret(w, ctrl ? WordLeft(w, w->editCaret) : w->editCaret - 1, shift);
                    break;
                case VK_RIGHT:
                    // Right mirrors Left: a selection collapses to its end, else the caret steps
                    // one character or word.
                    if (!shift && !ctrl && selection) MoveCaret(w, SelectionEnd(w), false);
                    else MoveCaret(w, ctrl ? WordRight(w, w->editCaret) : w->editCaret + 1, shift);
                    break;
                case VK_HOME: MoveCaret(w, 0, shift); break;
                case VK_END: MoveCaret(w, EditLength(w), shift); break;
                case VK_BACK:
                case VK_DELETE:
                    // Without a selection, the character before (Backspace) or after (Delete) the caret.
                    if (!selection) {
                        // Backspace at 0 and Delete at the end have nothing to remove.
                        if (wParam == VK_BACK ? w->editCaret == 0 : w->editCaret == EditLength(w)) break;
                        // Sets the anchor one character away, so ReplaceSelection removes just
                        // that character.
                        w->editAnchor = w->editCaret + (wParam == VK_BACK ? -1 : 1);
                    }
                    ReplaceSelection(w, {});
                    break;
                default: break;
            }
            return 0;
        }
        case WM_CHAR: {
            const auto c = static_cast<unsigned char>(wParam);
            if (c == 0x01) {  // Ctrl+A
                // Selects the whole text through the control's own EM_SETSEL.
                SendMessage(w, EM_SETSEL, 0, -1);
                return 0;
            }
            // Other control characters and DEL are ignored here; Backspace works through
            // WM_KEYDOWN.
            if (c < 0x20 || c == 0x7F) return 0;
            if ((w->style & ES_NUMBER) && (c < '0' || c > '9')) return 0;  // a number field takes digits only
            // Typing replaces the selection; a character that would pass the limit is refused.
            const int limit = w->editLimit > 0 ? w->editLimit : kDefaultEditLimit;
            // What remains after the selection is replaced must be shorter than the limit. For
            // example, with limit 5 and "abcde": 2 characters selected leaves 3, so typing is
            // allowed; none selected leaves 5, so it is refused.
            if (EditLength(w) - (SelectionEnd(w) - SelectionStart(w)) >= limit) return 0;
            const char typed = static_cast<char>(c);
            ReplaceSelection(w, std::string_view(&typed, 1));
            return 0;
        }
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

// Registers the window procedures of these controls, the open list's and the dialog's class, once:
// the static flag turns later calls into no-ops.
void RegisterSystemClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    const struct {
        const char* name;
        WNDPROC proc;
    } classes[] = {
        {"BUTTON", ButtonProc}, {"STATIC", StaticProc}, {"SCROLLBAR", ScrollBarProc}, {"COMBOBOX", ComboProc},
        {"ComboLBox", ComboListProc}, {"EDIT", EditProc}, {"#32770", DialogWindowProc},
    };
    for (const auto& c : classes) {
        WNDCLASS wc;
        // Only the procedure and the class name are filled in for each class.
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClass(wc);
    }
}

}  // namespace ovwin
