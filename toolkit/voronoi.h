// Voronoi cells over a filter area: seeds on a staggered, jittered grid, each given a convex polygon
// cut from the area rectangle by the perpendicular bisectors toward its nearest neighbours (at most
// twelve, from a band of about three seed rows each way). Coordinates are 32-bit floats relative to
// the area's top-left corner.
//
// Module state, used from the host's thread only: the seed list, the seed count, the neighbour
// arrays and the bisector of the current cut.
#pragma once

#include <cstdint>

#include "shell/host_records.h"

// One node serves as a seed or as a polygon vertex. For a seed, `link` is the head vertex of its
// polygon ring; for a vertex, the previous vertex of the ring (`next` is the following one).
struct VoronoiNode {
    float x;
    float y;
    VoronoiNode* next;
    VoronoiNode* link;
    int32_t id;  // seeds 1..SeedCount, the two corner sentinels -1; unset for vertices
};

inline constexpr int32_t kMaxNeighbours = 12;
inline constexpr int32_t kVoronoiFixedMemory = 4620;

// Results of the building steps.
inline constexpr int32_t kVoronoiDone = 0;
inline constexpr int32_t kVoronoiStopped = 1;
inline constexpr int32_t kVoronoiNoMemory = 22;    // BuildVoronoiCells, PlaceSeeds
inline constexpr int32_t kVoronoiCellMemory = 20;  // the cell and node steps

// The list: sentinel (0, 0), sentinel (W-1, H-1), then the seeds in placement order.
extern VoronoiNode* SeedList;
extern int32_t SeedCount;
extern int32_t SeedColumns;
extern int32_t NeighbourCount;
extern float* NeighbourDistances;        // kMaxNeighbours entries, ascending
extern VoronoiNode** NeighbourSeeds;     // kMaxNeighbours entries
extern float BisectorA, BisectorB, BisectorC;
extern int32_t SeedsFreed, PolygonsFreed;  // 1: nothing of that kind to free

// Places the seeds over rect (top, left, bottom, right; bottom and right exclusive) and builds every
// cell. 0 done, 1 stopped by the user, 22 out of memory.
int32_t BuildVoronoiCells(int32_t cellSize, const Rect16* rect, int32_t* seedCount);
int32_t PlaceSeeds(int32_t cellSize, VoronoiNode** list, const Rect16* rect, int32_t* count);
int32_t BuildCellPolygons(VoronoiNode* first);
int32_t BuildCellPolygon(VoronoiNode* firstSeed, float x0, float y0, float x1, float y1, VoronoiNode* seed);
void FindNearestSeeds(VoronoiNode* firstSeed, VoronoiNode* seed);
// Cuts the ring at *head by the bisector of seed a and seed b, keeping a's side. 0 or 20. A ring with
// no vertex strictly on a's side (b on a itself) is left unchanged.
int32_t ClipPolygonByBisector(VoronoiNode** head, float ax, float ay, float bx, float by);
int32_t CutPolygon(VoronoiNode* p, VoronoiNode* q);
void IntersectNextEdge(VoronoiNode* v);
void IntersectPrevEdge(VoronoiNode* v);
double BisectorValue(double x, double y);
double BisectorValueNegated(double x, double y);

int32_t NewVertex(VoronoiNode** out);
int32_t NewRectPolygon(float x0, float y0, float x1, float y1, VoronoiNode** out);
int32_t AppendSeed(VoronoiNode** list, float x, float y, int32_t id);
void FreeVertex(VoronoiNode* node);
void FreeVertexList(VoronoiNode* node);
void FreeVertexRing(VoronoiNode* head);
void FreeSeedList(VoronoiNode* list);
int32_t CountSeeds(const VoronoiNode* node);
// Vertices of a ring.
int32_t RingSize(const VoronoiNode* head);

int32_t AllocNeighbourArrays();
void FreeNeighbourArrays();
void SetNeighbourCount(int32_t k);
int32_t GetSeedCount();

int32_t RandomJitter(int32_t b);
int32_t ClampInt(int32_t v, int32_t lo, int32_t hi);

void ResetVoronoiState();
void FreeVoronoiCells();
int32_t VoronoiFixedMemory();
