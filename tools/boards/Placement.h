#pragma once

// Placing parts on a board drawn on the 2.54 mm grid. Every pad lies on a grid
// point; every part owns a rectangle of grid cells (its pads and its body) that no
// other part may share, so pads of different parts are at least one grid step apart
// and bodies do not cover each other. The search and its tie-breaks use integer
// grid arithmetic and fixed orders only, so the same inputs always give the same
// board.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vo808::tools {

inline constexpr double gridMm = 2.54;

struct Cell
{
    int x = 0;
    int y = 0;
    bool operator==(const Cell&) const = default;
};

// Grid cells x0..x1, y0..y1, inclusive.
struct CellRect
{
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// The pad shapes of the board document.
enum PadKind : int
{
    PadRound = 0,
    PadOvalX = 1,
    PadOvalY = 2,
    PadJumper = 3
};

struct Footprint
{
    std::vector<Cell> pads; // in pin order
    std::vector<int> kinds; // one PadKind per pad
    CellRect cells;         // what the part occupies, pads included
    bool turns = true;      // may be turned in quarter turns
};

// The cells that a body spanning x0..x1, y0..y1 (millimetres, footprint-local)
// covers, beyond a slack of 0.25 mm that a body may reach into its neighbour's
// cell; the pads' own cells are added.
CellRect cellsCovering(const std::vector<Cell>& pads, double x0, double y0, double x1, double y1);

// The footprint turned by quarter turns clockwise on the screen (y down) about its
// origin; oval pads swap their direction on odd turns.
Footprint turned(const Footprint& footprint, int quarterTurns);

// The centre of a footprint's pads, in millimetres, when its origin sits on cell at.
struct Point
{
    double x = 0.0;
    double y = 0.0;
};
Point padCentre(const Footprint& footprint, Cell at);

// One board's usable cells and who holds each.
class BoardArea
{
public:
    // outline: the board's polygon, vertices on grid points (grid units). A cell is
    // usable when the square one grid step around it lies inside the outline, so a
    // pad stays 2.54 mm and a body 1.27 mm inside the edge.
    explicit BoardArea(const std::vector<Cell>& outline);

    bool usable(Cell cell) const;
    int owner(Cell cell) const; // -1 free or outside
    // Whether the footprint's cells are usable and no other part holds a cell within
    // clearance steps of them (free pads may sit in that gap).
    bool fits(const Footprint& footprint, Cell at, int clearance = 0) const;
    // owner >= freePadOwner marks a free pad, which keeps no clearance.
    void occupy(const Footprint& footprint, Cell at, int owner);
    static constexpr int freePadOwner = 1000000;

    int minX() const { return x0; }
    int minY() const { return y0; }
    int maxX() const { return x0 + width - 1; }
    int maxY() const { return y0 + height - 1; }

private:
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> inside;
    std::vector<int> owners;
    int index(Cell cell) const { return (cell.y - y0) * width + (cell.x - x0); }
    bool inBounds(Cell cell) const
    {
        return cell.x >= x0 && cell.y >= y0 && cell.x < x0 + width && cell.y < y0 + height;
    }
};

struct Placement
{
    Footprint footprint; // turned as placed
    Cell at;
};

// Extra condition a placement must meet (pad centre in millimetres, turned footprint).
using PlacementCheck = std::function<bool(const Footprint&, Cell)>;

// The free place nearest to target (millimetres): rings of cells around the
// target, nearest ring first; within the first ring that holds a fit, the earliest
// of the turns listed wins, then the pad centre nearest to the target, then the
// smaller y, then the smaller x. Nothing when the board has no room within maxRing
// rings (-1: the whole board).
std::optional<Placement> placeNearest(const BoardArea& area, const Footprint& footprint, Point target,
                                      const std::vector<int>& turnOrder, const PlacementCheck& check, int clearance = 0,
                                      int maxRing = -1);

// Whether a point (grid units, may be fractional) lies inside or on the polygon.
bool insidePolygon(const std::vector<Cell>& polygon, double x, double y);

} // namespace vo808::tools
