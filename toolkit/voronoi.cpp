// Voronoi cells: seed placement, nearest-neighbour search and bisector clipping of the cell polygons.
#include "toolkit/voronoi.h"

#include <algorithm>

#include "shell/runtime.h"

VoronoiNode* SeedList = nullptr;
int32_t SeedCount = 0;
int32_t SeedColumns = 0;
int32_t NeighbourCount = 0;
float* NeighbourDistances = nullptr;
VoronoiNode** NeighbourSeeds = nullptr;
float BisectorA = 0.0f, BisectorB = 0.0f, BisectorC = 0.0f;
int32_t SeedsFreed = 1, PolygonsFreed = 1;

namespace {

// The last node appended to `g_tailOf` (AppendSeed starts its walk to the end there) and the node
// where the previous neighbour search started its band (ids only grow while the cells are built in
// list order, so the next band starts at or after it). Both are hints into a live list; they are
// forgotten whenever a list is freed.
VoronoiNode* g_tailOf = nullptr;
VoronoiNode* g_tail = nullptr;
VoronoiNode* g_bandFirst = nullptr;
VoronoiNode* g_bandNode = nullptr;

// A new list could be allocated where a freed one was; a matching g_tailOf or g_bandFirst would
// then send the walks into freed nodes.
void ForgetListHints() {
    g_tailOf = g_tail = nullptr;
    g_bandFirst = g_bandNode = nullptr;
}

// Only next and link are cleared, so corner sentinels and fresh vertices start with a null ring.
VoronoiNode* NewNode() {
    auto* node = static_cast<VoronoiNode*>(AllocBuffer(sizeof(VoronoiNode)));
    if (node != nullptr) {
        node->next = nullptr;
        node->link = nullptr;
    }
    return node;
}

// Seed-row progress: one step per image row covered (at most n for this row) while fewer than
// `height` rows have been counted.
void StepRowsCovered(int32_t n, int32_t height, int32_t* counted) {
    // Called once per seed row with n twice the cell size, so the steps over all rows add up to at
    // most height.
    for (int32_t k = 0; k < n && *counted < height; ++k) {
        StepProgress();
        ++*counted;
    }
}

// Moves w onto the bisector along the edge from the inside vertex v.
void MoveOntoBisector(const VoronoiNode* v, VoronoiNode* w) {
    const double fv = BisectorValue(v->x, v->y);
    const double fw = BisectorValue(w->x, w->y);
    // k is where the bisector value interpolates to zero: with value 4x - 8, v at x = 0 and w at x
    // = 3 give fv = -8, fw = 4, k = 1/3, and w moves to x = 2.
    const double k = fw / (fw - fv);
    w->x = static_cast<float>(k * v->x + (1.0 - k) * w->x);
    w->y = static_cast<float>(k * v->y + (1.0 - k) * w->y);
}

}  // namespace

// ---- Nodes -------------------------------------------------------------------------------------

int32_t NewVertex(VoronoiNode** out) {
    *out = NewNode();
    return *out == nullptr ? kVoronoiCellMemory : 0;
}

int32_t NewRectPolygon(float x0, float y0, float x1, float y1, VoronoiNode** out) {
    *out = nullptr;
    // Corners run clockwise on screen from (x0, y0); next goes forward and link, index (i + 3) %
    // 4, back to the previous corner.
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    VoronoiNode* ring[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (NewVertex(&ring[i]) != 0) {
            // A failed allocation releases the corners already made, so no partial ring is left
            // and *out stays null.
            for (int j = 0; j < i; ++j) FreeVertex(ring[j]);
            return kVoronoiCellMemory;
        }
        ring[i]->x = xs[i];
        ring[i]->y = ys[i];
    }
    for (int i = 0; i < 4; ++i) {
        ring[i]->next = ring[(i + 1) % 4];
        ring[i]->link = ring[(i + 3) % 4];
    }
    *out = ring[0];
    return 0;
}

int32_t AppendSeed(VoronoiNode** list, float x, float y, int32_t id) {
    VoronoiNode* node = NewNode();
    if (node == nullptr) return kVoronoiCellMemory;
    node->x = x;
    node->y = y;
    node->id = id;
    if (*list == nullptr) {
        *list = node;
    } else {
        // The hint counts only for the same head, and the walk still goes on to the true end of
        // the list.
        VoronoiNode* end = g_tailOf == *list && g_tail != nullptr ? g_tail : *list;
        while (end->next != nullptr) end = end->next;
        end->next = node;
    }
    g_tailOf = *list;
    g_tail = node;
    return 0;
}

void FreeVertex(VoronoiNode* node) { FreeBuffer(node); }

void FreeVertexList(VoronoiNode* node) {
    ForgetListHints();
    while (node != nullptr) {
        VoronoiNode* next = node->next;
        FreeVertex(node);
        node = next;
    }
}

void FreeVertexRing(VoronoiNode* head) {
    if (head == nullptr) return;
    VoronoiNode* rest = head->next;
    // Opening the ring makes the walk end after head, which is freed last; a one-vertex ring frees
    // just head.
    head->next = nullptr;  // open the ring into a chain ending at head
    while (rest != nullptr) {
        VoronoiNode* next = rest->next;
        FreeVertex(rest);
        rest = next;
    }
}

void FreeSeedList(VoronoiNode* list) {
    ForgetListHints();
    while (list != nullptr) {
        VoronoiNode* next = list->next;
        // Corner sentinels and seeds whose cell was not yet built have a null link, which
        // FreeVertexRing skips.
        FreeVertexRing(list->link);
        FreeVertex(list);
        list = next;
    }
}

int32_t CountSeeds(const VoronoiNode* node) {
    int32_t n = 0;
    for (; node != nullptr; node = node->next) ++n;
    return n;
}

int32_t RingSize(const VoronoiNode* head) {
    if (head == nullptr) return 0;
    int32_t n = 1;
    for (const VoronoiNode* v = head->next; v != head; v = v->next) ++n;
    return n;
}

// ---- State ---------------------------------------------------------------------------------------

int32_t AllocNeighbourArrays() {
    NeighbourDistances = static_cast<float*>(AllocBuffer(kMaxNeighbours * sizeof(float)));
    if (NeighbourDistances == nullptr) return kVoronoiCellMemory;
    NeighbourSeeds = static_cast<VoronoiNode**>(AllocBuffer(kMaxNeighbours * sizeof(VoronoiNode*)));
    // On the second failure the first array is released, so the pair is either both allocated or
    // both null.
    if (NeighbourSeeds == nullptr) {
        FreeBuffer(NeighbourDistances);
        NeighbourDistances = nullptr;
        return kVoronoiCellMemory;
    }
    return 0;
}

void FreeNeighbourArrays() {
    FreeBuffer(NeighbourDistances);
    FreeBuffer(NeighbourSeeds);
    NeighbourDistances = nullptr;
    NeighbourSeeds = nullptr;
}

void SetNeighbourCount(int32_t k) { NeighbourCount = k; }

int32_t GetSeedCount() { return SeedCount; }

void ResetVoronoiState() {
    SeedsFreed = 1;
    PolygonsFreed = 1;
    // The pointers are dropped without being freed and both kinds are marked freed, so a later
    // FreeVoronoiCells releases no seed or ring.
    NeighbourDistances = nullptr;
    NeighbourSeeds = nullptr;
    SeedList = nullptr;
    ForgetListHints();
}

void FreeVoronoiCells() {
    // Both flags clear means seeds with rings, freed together; seeds alone go as a plain list.
    // PlaceSeeds clears SeedsFreed before BuildCellPolygon clears PolygonsFreed.
    if (PolygonsFreed == 0 && SeedsFreed == 0) {
        FreeSeedList(SeedList);
        SeedList = nullptr;
        PolygonsFreed = 1;
        SeedsFreed = 1;
    } else if (SeedsFreed == 0) {
        FreeVertexList(SeedList);
        SeedList = nullptr;
        SeedsFreed = 1;
    }
    FreeNeighbourArrays();
}

int32_t VoronoiFixedMemory() { return kVoronoiFixedMemory; }

// ---- Seeds ---------------------------------------------------------------------------------------

int32_t RandomJitter(int32_t b) {
    const int32_t r = ModuleRand();
    // The magnitude is r % b, below b for non-negative r, and the sign comes from whether the draw
    // exceeds 16383; b must be positive.
    return r > 16383 ? r % b : -(r % b);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

int32_t PlaceSeeds(int32_t cellSize, VoronoiNode** list, const Rect16* rect, int32_t* count) {
    const int32_t c = cellSize;
    const int32_t width = rect->right - rect->left;
    const int32_t height = rect->bottom - rect->top;
    const int32_t n = 2 * c;
    const int32_t b = n / 3;
    // Width 100, height 60, cellSize 10: n = 20, b = 6, and both margins are (99 % 20) / 2 = 9 and
    // (59 % 20) / 2 = 9, which centres the grid.
    const int32_t marginX = ((width - 1) % n) / 2;
    const int32_t marginY = ((height - 1) % n) / 2;

    *list = nullptr;
    *count = SeedCount = 0;
    if (AppendSeed(list, 0.0f, 0.0f, -1) != 0) return kVoronoiNoMemory;
    // Cleared as soon as the first sentinel exists, so FreeVoronoiCells can free a list left
    // partial by a later failure.
    SeedsFreed = 0;
    if (AppendSeed(list, static_cast<float>(width - 1), static_cast<float>(height - 1), -1) != 0)
        return kVoronoiNoMemory;
    SeedColumns = (width - 1 - marginX) / n + 1;

    int32_t placed = 0;
    int32_t counted = 0;
    const auto end = [&](int32_t result) {
        *count = SeedCount = placed;
        return result;
    };
    bool oddRow = true;  // the first, third, ... seed row starts half a spacing in
    for (int32_t l = marginY; l < height; l += n, oddRow = !oddRow) {
        // In the example, rows lie at y 9, 29 and 49; the first and third start at x 19 (19..99),
        // the second at 9 (9..89): 15 seeds with ids 1..15 before jitter.
        for (int32_t m = oddRow ? c + marginX : marginX; m < width; m += n) {
            const int32_t x = ClampInt(m + RandomJitter(b), 0, width - 1);
            const int32_t y = ClampInt(l + RandomJitter(b), 0, height - 1);
            if (AppendSeed(list, static_cast<float>(x), static_cast<float>(y), placed + 1) != 0)
                return end(kVoronoiNoMemory);
            ++placed;
        }
        StepRowsCovered(n, height, &counted);
        StepProgress();
        if (ReportProgress() == 1) return end(kVoronoiStopped);
    }
    // At least two seeds are ensured, so every cell has a neighbour and NeighbourCount is at least
    // 1.
    if (placed == 0) {
        if (AppendSeed(list, static_cast<float>(width / 4), static_cast<float>(height / 4), 1) != 0)
            return end(kVoronoiNoMemory);
        placed = 1;
    }
    if (placed == 1) {
        if (AppendSeed(list, static_cast<float>(3 * width / 4), static_cast<float>(3 * height / 4), 2) != 0)
            return end(kVoronoiNoMemory);
        placed = 2;
    }
    StepRowsCovered(n, height, &counted);
    return end(kVoronoiDone);
}

// ---- Cells ---------------------------------------------------------------------------------------

double BisectorValue(double x, double y) {
    return static_cast<double>(BisectorA) * x + static_cast<double>(BisectorB) * y + static_cast<double>(BisectorC);
}

double BisectorValueNegated(double x, double y) { return -BisectorValue(x, y); }

void IntersectNextEdge(VoronoiNode* v) { MoveOntoBisector(v, v->next); }

void IntersectPrevEdge(VoronoiNode* v) { MoveOntoBisector(v, v->link); }

int32_t CutPolygon(VoronoiNode* p, VoronoiNode* q) {
    VoronoiNode* s = p->next;
    VoronoiNode* t = q->link;
    if (s == t) {
        // A vertex exactly on the bisector is already the cut, so the ring is left alone.
        if (BisectorValue(s->x, s->y) == 0.0) return 0;
        VoronoiNode* added = nullptr;
        if (NewVertex(&added) != 0) return kVoronoiCellMemory;
        // The copy of s goes between p and s; moving p's next onto edge p-s and q's previous, s
        // itself, onto edge q-s turns the one corner into two.
        added->x = s->x;
        added->y = s->y;
        added->link = p;
        added->next = s;
        p->next = added;
        s->link = added;
        IntersectNextEdge(p);
        IntersectPrevEdge(q);
        return 0;
    }
    // Vertices strictly between s and t lie outside and are freed; s and t survive and are moved
    // onto the bisector along their inside edges.
    for (VoronoiNode* v = s->next; v != t;) {
        VoronoiNode* next = v->next;
        FreeVertex(v);
        v = next;
    }
    s->next = t;
    t->link = s;
    IntersectNextEdge(p);
    IntersectPrevEdge(q);
    return 0;
}

int32_t ClipPolygonByBisector(VoronoiNode** head, float ax, float ay, float bx, float by) {
    // A, B and C put zero on the midpoint of a and b: for a = (0, 0), b = (4, 0) the value is 4x -
    // 8, zero at x = 2 and -8 at a.
    BisectorA = bx - ax;
    BisectorB = by - ay;
    BisectorC = static_cast<float>(-0.5 * ((static_cast<double>(ax) + bx) * BisectorA +
                                           (static_cast<double>(ay) + by) * BisectorB));
    // At a the value is -(A² + B²) / 2, so inside means the negated value is positive; when b
    // equals a every value is 0 and no vertex counts as inside.
    const bool negate = BisectorValue(ax, ay) <= 0.0;
    const auto inside = [negate](const VoronoiNode* v) {
        return (negate ? BisectorValueNegated(v->x, v->y) : BisectorValue(v->x, v->y)) > 0.0;
    };

    // The first inside vertex; a ring without one (the neighbour on the seed itself) stays as it is.
    VoronoiNode* v = *head;
    while (!inside(v)) {
        v = v->next;
        if (v == *head) return 0;
    }
    // The ring is convex, so its outside vertices form one run: s is its first vertex, p the
    // inside vertex before it, q the first inside vertex after it.
    VoronoiNode* s = v->next;
    while (s != v && inside(s)) s = s->next;
    if (s == v) return 0;  // every vertex inside
    VoronoiNode* p = s->link;
    VoronoiNode* q = s->next;
    while (!inside(q)) q = q->next;
    *head = p;
    return CutPolygon(p, q);
}

void FindNearestSeeds(VoronoiNode* firstSeed, VoronoiNode* seed) {
    const int32_t id = seed->id;
    // About three seed rows either side: with SeedColumns 5, seed 20 searches ids 5..35, cut down
    // to SeedCount.
    const int32_t lo = std::max(id - 3 * SeedColumns, 1);
    const int32_t hi = std::min(id + 3 * SeedColumns, SeedCount);
    const auto sx = static_cast<int32_t>(seed->x);
    const auto sy = static_cast<int32_t>(seed->y);

    // Seeds carry ascending ids in list order: the band lo..hi is one run of the list, found from
    // the previous search's start when the band has not moved back.
    VoronoiNode* p = g_bandFirst == firstSeed && g_bandNode != nullptr && g_bandNode->id <= lo ? g_bandNode : firstSeed;
    while (p != nullptr && p->id < lo) p = p->next;
    g_bandFirst = firstSeed;
    g_bandNode = p;

    const int32_t k = NeighbourCount;
    for (; p != nullptr && p->id <= hi; p = p->next) {
        if (p == seed) continue;
        const int32_t dx = static_cast<int32_t>(p->x) - sx;
        const int32_t dy = static_cast<int32_t>(p->y) - sy;
        const int64_t e = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
        // Candidates at or beyond the current k-th distance are skipped; since e is then below the
        // last distance, the scan for at stops by slot k - 1.
        if (k <= 0 || e >= static_cast<int64_t>(NeighbourDistances[k - 1])) continue;
        int32_t at = 0;
        while (static_cast<int64_t>(NeighbourDistances[at]) <= e) ++at;
        // Shifts the farther entries down one slot, dropping the last, so both arrays stay sorted
        // ascending.
        for (int32_t j = k - 1; j > at; --j) {
            NeighbourDistances[j] = NeighbourDistances[j - 1];
            NeighbourSeeds[j] = NeighbourSeeds[j - 1];
        }
        NeighbourDistances[at] = static_cast<float>(e);
        NeighbourSeeds[at] = p;
    }
}

int32_t BuildCellPolygon(VoronoiNode* firstSeed, float x0, float y0, float x1, float y1, VoronoiNode* seed) {
    // The cell starts as the whole area, from the first corner sentinel to the second.
    if (NewRectPolygon(x0, y0, x1, y1, &seed->link) != 0) return kVoronoiCellMemory;
    PolygonsFreed = 0;
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float diagonal = dx * dx + dy * dy;
    for (int32_t j = 0; j < NeighbourCount; ++j) {
        // The squared diagonal marks an empty slot, since no seed inside the area is farther away.
        NeighbourDistances[j] = diagonal;
        NeighbourSeeds[j] = nullptr;
    }
    FindNearestSeeds(firstSeed, seed);
    // Nearest first; a null slot means fewer than NeighbourCount candidates were found.
    for (int32_t j = 0; j < NeighbourCount && NeighbourSeeds[j] != nullptr; ++j) {
        const VoronoiNode* other = NeighbourSeeds[j];
        const int32_t r = ClipPolygonByBisector(&seed->link, seed->x, seed->y, other->x, other->y);
        if (r != 0) return r;
    }
    return 0;
}

int32_t BuildCellPolygons(VoronoiNode* first) {
    const VoronoiNode* corner0 = first;
    const VoronoiNode* corner1 = first->next;
    if (AllocNeighbourArrays() != 0) return kVoronoiCellMemory;
    VoronoiNode* firstSeed = corner1->next;
    for (VoronoiNode* seed = firstSeed; seed != nullptr; seed = seed->next) {
        const int32_t r = BuildCellPolygon(firstSeed, corner0->x, corner0->y, corner1->x, corner1->y, seed);
        StepProgressSpan();
        // The stop request is checked before the cell result, so stopping wins over an allocation
        // failure in the same cell.
        if (ReportProgress() == 1) return kVoronoiStopped;
        if (r != 0) return r;
    }
    return 0;
}

int32_t BuildVoronoiCells(int32_t cellSize, const Rect16* rect, int32_t* seedCount) {
    const int32_t placed = PlaceSeeds(cellSize, &SeedList, rect, seedCount);
    // PlaceSeeds gives 0, 1 or 22, so any failure other than a stop is reported as 22.
    if (placed != 0) return placed == kVoronoiStopped ? kVoronoiStopped : kVoronoiNoMemory;
    SetNeighbourCount(std::min(SeedCount - 1, kMaxNeighbours));
    BeginProgressSpan(SeedCount, rect->bottom - rect->top);
    const int32_t built = BuildCellPolygons(SeedList);
    if (built == 0 || built == kVoronoiStopped) return built;
    // Cell and node failures, 20, are reported as 22.
    return kVoronoiNoMemory;
}
