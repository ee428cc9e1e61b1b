// The door glyph's outline as numbers: scaled from its 16-unit grid, rounded
// corners where the two lines meet, the leaf only on the open door.
#include "window/door.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kEps = 1e-9;

struct Counts {
    int moves = 0, lines = 0, arcs = 0;
};

Counts countOps(const DoorGlyph& g) {
    Counts c;
    for (const auto& op : g.outline) {
        c.moves += std::holds_alternative<DoorGlyph::MoveTo>(op);
        c.lines += std::holds_alternative<DoorGlyph::LineTo>(op);
        c.arcs += std::holds_alternative<DoorGlyph::Arc>(op);
    }
    return c;
}

// The point where an arc ends.
std::pair<double, double> arcEnd(const DoorGlyph::Arc& a) {
    return {a.cx + a.r * std::cos(a.a2), a.cy + a.r * std::sin(a.a2)};
}

TEST(Door, ScaledFromItsGrid) {
    // At 32 points everything is twice the grid.
    DoorGlyph closed = doorGlyph(false, 32);
    EXPECT_NEAR(closed.lineWidth, 2.7, kEps);
    EXPECT_NEAR(closed.knobR, 1.7, kEps);
    EXPECT_NEAR(closed.knobX, 19.8, kEps);
    EXPECT_NEAR(closed.knobY, 16.8, kEps);

    DoorGlyph open = doorGlyph(true, 16);
    EXPECT_NEAR(open.lineWidth, 1.35, kEps);
    EXPECT_NEAR(open.knobR, 0.85, kEps);
    EXPECT_NEAR(open.knobX, 7.1, kEps);
    EXPECT_NEAR(open.knobY, 9.0, kEps);

    // Frame and threshold; the open door adds its leaf as a third stroke.
    Counts c = countOps(closed);
    EXPECT_EQ(c.moves, 2);
    EXPECT_EQ(c.arcs, 2);
    Counts o = countOps(open);
    EXPECT_EQ(o.moves, 3);
    EXPECT_EQ(o.lines, c.lines + 3);
    auto leafEnd = std::get<DoorGlyph::LineTo>(open.outline.back());
    EXPECT_NEAR(leafEnd.x, 4, kEps);
    EXPECT_NEAR(leafEnd.y, 14, kEps);
}

TEST(Door, TopCornersAreQuarterCircles) {
    // At 32 points the corners have radius 2.4, centred inside the frame,
    // and run from the post to the lintel without a step.
    DoorGlyph g = doorGlyph(false, 32);
    std::vector<DoorGlyph::Arc> arcs;
    for (const auto& op : g.outline)
        if (auto* a = std::get_if<DoorGlyph::Arc>(&op))
            arcs.push_back(*a);
    ASSERT_EQ(arcs.size(), 2u);

    struct Want {
        double cx, cy, endX, endY;
    } want[] = {{10.4, 6.4, 10.4, 4}, {21.6, 6.4, 24, 6.4}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(arcs[i].r, 2.4, kEps);
        EXPECT_NEAR(arcs[i].cx, want[i].cx, kEps);
        EXPECT_NEAR(arcs[i].cy, want[i].cy, kEps);
        auto [ex, ey] = arcEnd(arcs[i]);
        EXPECT_NEAR(ex, want[i].endX, 1e-9);
        EXPECT_NEAR(ey, want[i].endY, 1e-9);
        // Both turn clockwise on screen: rising angles in y-down coordinates,
        // a quarter turn each.
        EXPECT_FALSE(arcs[i].negative);
        double sweep = arcs[i].a2 - arcs[i].a1;
        if (sweep < 0)
            sweep += 2 * M_PI;
        EXPECT_NEAR(sweep, M_PI / 2, 1e-9);
    }
}

TEST(Door, ArcToWithoutACornerIsALine) {
    struct Case {
        double x0, y0, x1, y1, x2, y2, r;
    } cases[] = {
        {0, 0, 0, 0, 5, 5, 1},   // starts at the corner
        {0, 0, 5, 5, 5, 5, 1},   // ends at the corner
        {0, 0, 5, 0, 10, 0, 1},  // straight on
        {0, 0, 5, 0, 0, 0, 1},   // straight back
        {0, 0, 5, 0, 5, 5, 0},   // no radius
    };
    for (const auto& c : cases) {
        std::vector<DoorGlyph::Op> ops;
        appendArcTo(ops, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.r);
        ASSERT_EQ(ops.size(), 1u);
        auto* line = std::get_if<DoorGlyph::LineTo>(&ops[0]);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->x, c.x1);
        EXPECT_EQ(line->y, c.y1);
    }
}

TEST(Door, ArcToTurningTheOtherWay) {
    // Right along y = 0, then up (negative y): an anticlockwise turn on
    // screen, touching both lines at distance r from the corner.
    std::vector<DoorGlyph::Op> ops;
    appendArcTo(ops, 0, 0, 10, 0, 10, -10, 2);
    ASSERT_EQ(ops.size(), 2u);
    auto line = std::get<DoorGlyph::LineTo>(ops[0]);
    EXPECT_NEAR(line.x, 8, kEps);
    EXPECT_NEAR(line.y, 0, kEps);
    auto arc = std::get<DoorGlyph::Arc>(ops[1]);
    EXPECT_TRUE(arc.negative);
    EXPECT_NEAR(arc.cx, 8, kEps);
    EXPECT_NEAR(arc.cy, -2, kEps);
    auto [ex, ey] = arcEnd(arc);
    EXPECT_NEAR(ex, 10, 1e-9);
    EXPECT_NEAR(ey, -2, 1e-9);
}

}  // namespace
