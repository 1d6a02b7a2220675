/*
 * Finds places for parts on a board's cell grid and records who holds each cell. placeNearest
 * makes a turned copy of the footprint for each turn allowed, then walks square rings outwards
 * from the target and asks BoardArea::fits about each candidate. BoardArea keeps two arrays over
 * the outline's bounding box: which cells lie inside, fixed at construction through insidePolygon,
 * and their owners, changed by occupy. The search reserves nothing, so occupy must be called with
 * its result before the next search, or two parts may be given the same cells.
 */
#include "tools/boards/Placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vo808::tools {

namespace {

constexpr double slackMm = 0.25;
constexpr double halfCellMm = gridMm / 2.0;

} // namespace

CellRect cellsCovering(const std::vector<Cell>& pads, double x0, double y0, double x1, double y1)
{
    // Cell i spans (i - 1/2, i + 1/2) grid steps; it is covered when the shrunk
    // body reaches into it.
    const auto first = [](double a) {
        // The small term keeps a body that reaches exactly to the slack out of the next cell
        // despite rounding. A body starting at -1.52 mm gives floor(-1 + 1e-9) + 1 = 0, while one
        // starting at -1.6 mm gives -1.
        return static_cast<int>(std::floor((a + slackMm - halfCellMm) / gridMm + 1e-9)) + 1;
    };
    const auto last = [](double b) {
        return static_cast<int>(std::ceil((b - slackMm + halfCellMm) / gridMm - 1e-9)) - 1;
    };
    CellRect rect{first(x0), first(y0), last(x1), last(y1)};
    for (const Cell& pad : pads)
    {
        // A pad outside the body still needs its cell, so the rectangle grows to hold it.
        rect.x0 = std::min(rect.x0, pad.x);
        rect.y0 = std::min(rect.y0, pad.y);
        rect.x1 = std::max(rect.x1, pad.x);
        rect.y1 = std::max(rect.y1, pad.y);
    }
    return rect;
}

Footprint turned(const Footprint& footprint, int quarterTurns)
{
    Footprint out = footprint;
    // The second remainder brings negative turns into 0..3: -1 becomes 3.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    // One quarter turn clockwise on a y-down screen: (x, y) -> (-y, x).
    const auto turn = [turns](Cell c) {
        for (int i = 0; i < turns; ++i)
            c = Cell{-c.y, c.x};
        return c;
    };
    for (Cell& pad : out.pads)
        pad = turn(pad);
    const Cell a = turn({footprint.cells.x0, footprint.cells.y0});
    const Cell b = turn({footprint.cells.x1, footprint.cells.y1});
    // Turning moves the corners out of order, so they are sorted again. Cells (0,0)..(4,1) turned
    // once give corners (0,0) and (-1,4), hence x -1..0 and y 0..4; loops over the cells rely on
    // x0 <= x1 and y0 <= y1.
    out.cells = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (turns % 2 == 1)
        for (int& kind : out.kinds)
            kind = kind == PadOvalX ? PadOvalY : kind == PadOvalY ? PadOvalX : kind;
    return out;
}

Point padCentre(const Footprint& footprint, Cell at)
{
    double x = 0.0;
    double y = 0.0;
    for (const Cell& pad : footprint.pads)
    {
        x += pad.x + at.x;
        y += pad.y + at.y;
    }
    // At least 1, so that a footprint without pads gives (0, 0) instead of a division by zero.
    const double n = static_cast<double>(std::max<std::size_t>(footprint.pads.size(), 1));
    return {x / n * gridMm, y / n * gridMm};
}

// Tests each edge for the point lying on it, then counts how many edges a ray towards larger x
// crosses: an odd count means inside.
bool insidePolygon(const std::vector<Cell>& polygon, double x, double y)
{
    const std::size_t n = polygon.size();
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const double xi = polygon[i].x, yi = polygon[i].y, xj = polygon[j].x, yj = polygon[j].y;
        // On the edge counts as inside.
        const double cross = (xj - xi) * (y - yi) - (yj - yi) * (x - xi);
        if (std::abs(cross) < 1e-9 && x >= std::min(xi, xj) - 1e-9 && x <= std::max(xi, xj) + 1e-9
            && y >= std::min(yi, yj) - 1e-9 && y <= std::max(yi, yj) + 1e-9)
            return true;
        // Comparing both ends with the same strict test counts a vertex shared by two edges
        // consistently, and it skips horizontal edges, whose yj - yi would divide by zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

BoardArea::BoardArea(const std::vector<Cell>& outline)
{
    if (outline.size() < 3)
        throw std::runtime_error("a board outline needs three points");
    int xMin = std::numeric_limits<int>::max(), yMin = xMin, xMax = std::numeric_limits<int>::min(), yMax = xMax;
    for (const Cell& c : outline)
    {
        xMin = std::min(xMin, c.x);
        yMin = std::min(yMin, c.y);
        xMax = std::max(xMax, c.x);
        yMax = std::max(yMax, c.y);
    }
    x0 = xMin;
    y0 = yMin;
    // Both ends count: x from 0 to 10 makes 11 columns. For a rectangular outline of 0..10 by
    // 0..6, the usable cells come out as 1..9 by 1..5.
    width = xMax - xMin + 1;
    height = yMax - yMin + 1;
    inside.assign(static_cast<std::size_t>(width * height), 0);
    owners.assign(static_cast<std::size_t>(width * height), -1);
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
        {
            // The outline's edges run between grid points, so the square's corners
            // and its centre decide for the whole square.
            const bool in = insidePolygon(outline, x - 1, y - 1) && insidePolygon(outline, x + 1, y - 1)
                            && insidePolygon(outline, x - 1, y + 1) && insidePolygon(outline, x + 1, y + 1)
                            && insidePolygon(outline, x, y);
            inside[static_cast<std::size_t>(index({x, y}))] = in ? 1 : 0;
        }
}

bool BoardArea::usable(Cell cell) const
{
    // The bounds test must come first, since index gives a meaningless position for a cell outside
    // the box.
    return inBounds(cell) && inside[static_cast<std::size_t>(index(cell))] != 0
           && owners[static_cast<std::size_t>(index(cell))] < 0;
}

int BoardArea::owner(Cell cell) const
{
    return inBounds(cell) ? owners[static_cast<std::size_t>(index(cell))] : -1;
}

bool BoardArea::fits(const Footprint& footprint, Cell at, int clearance) const
{
    for (int y = footprint.cells.y0; y <= footprint.cells.y1; ++y)
        for (int x = footprint.cells.x0; x <= footprint.cells.x1; ++x)
            if (!usable({x + at.x, y + at.y}))
                return false;
    // Looks at the part's rectangle widened by clearance on each side. Cells off the board report
    // -1 and do not block, so clearance is kept from other parts but not from the board's edge.
    for (int y = footprint.cells.y0 - clearance; y <= footprint.cells.y1 + clearance; ++y)
        for (int x = footprint.cells.x0 - clearance; x <= footprint.cells.x1 + clearance; ++x)
        {
            const int holder = owner({x + at.x, y + at.y});
            if (holder >= 0 && holder < freePadOwner)
                return false;
        }
    return true;
}

// Overwrites without checking bounds or earlier owners, so call it only for a place that fits has
// accepted. The owner must not be negative, or the cells still read as free.
void BoardArea::occupy(const Footprint& footprint, Cell at, int owner)
{
    for (int y = footprint.cells.y0; y <= footprint.cells.y1; ++y)
        for (int x = footprint.cells.x0; x <= footprint.cells.x1; ++x)
            owners[static_cast<std::size_t>(index({x + at.x, y + at.y}))] = owner;
}

std::optional<Placement> placeNearest(const BoardArea& area, const Footprint& footprint, Point target,
                                      const std::vector<int>& turnOrder, const PlacementCheck& check, int clearance,
                                      int maxRing)
{
    std::vector<Footprint> shapes;
    std::vector<Cell> centreOffsets; // from the footprint's origin to its pads' centre cell
    for (int turn : turnOrder)
    {
        // A part that may not turn keeps only turn 0 from the list; if that leaves nothing, it is
        // tried as drawn.
        if (!footprint.turns && turn != 0)
            continue;
        shapes.push_back(turned(footprint, turn));
        const Point c = padCentre(shapes.back(), {0, 0});
        centreOffsets.push_back(
            {static_cast<int>(std::lround(c.x / gridMm)), static_cast<int>(std::lround(c.y / gridMm))});
    }
    if (shapes.empty())
        shapes.push_back(footprint), centreOffsets.push_back({0, 0});

    const Cell centre{static_cast<int>(std::lround(target.x / gridMm)),
                      static_cast<int>(std::lround(target.y / gridMm))};
    // The largest distance from the target's cell to a side of the board, plus one, so the rings
    // cover the whole board even when the target lies outside it.
    const int reach =
        std::max({centre.x - area.minX(), area.maxX() - centre.x, centre.y - area.minY(), area.maxY() - centre.y}) + 1;
    const int lastRing = maxRing < 0 ? reach : std::min(reach, maxRing);
    for (int ring = 0; ring <= lastRing; ++ring)
    {
        std::optional<Placement> best;
        std::size_t bestShape = 0;
        double bestDistance = 0.0;
        for (int dy = -ring; dy <= ring; ++dy)
            for (int dx = -ring; dx <= ring; ++dx)
            {
                // Only the ring's border is new; its inner cells belonged to earlier rings.
                if (std::max(std::abs(dx), std::abs(dy)) != ring)
                    continue;
                for (std::size_t s = 0; s < shapes.size(); ++s)
                {
                    // Shapes stand in order of preference, so once one fits in this ring, later
                    // ones cannot win and are not tried.
                    if (best && s > bestShape)
                        break;
                    // Puts the pads' centre, not the origin, on the ring's cell. With pads at
                    // (0,0) and (4,0) the offset is (2,0), so a target cell of (5,2) puts the
                    // origin at (3,2).
                    const Cell at{centre.x + dx - centreOffsets[s].x, centre.y + dy - centreOffsets[s].y};
                    if (!area.fits(shapes[s], at, clearance) || (check && !check(shapes[s], at)))
                        continue;
                    const Point c = padCentre(shapes[s], at);
                    const double d = (c.x - target.x) * (c.x - target.x) + (c.y - target.y) * (c.y - target.y);
                    // An earlier turn wins even when it lies farther away. Distances are squared,
                    // which keeps their order, and those within 1e-9 count as equal, so rounding
                    // does not decide between symmetric places; y and then x do.
                    const bool better = !best || s < bestShape || d < bestDistance - 1e-9
                                        || (std::abs(d - bestDistance) <= 1e-9
                                            && (at.y < best->at.y || (at.y == best->at.y && at.x < best->at.x)));
                    if (better)
                    {
                        best = Placement{shapes[s], at};
                        bestShape = s;
                        bestDistance = d;
                    }
                }
            }
        // Returned only after the whole ring is searched, since a later cell in it may hold a
        // preferred turn or a nearer centre.
        if (best)
            return best;
    }
    return std::nullopt;
}

} // namespace vo808::tools
