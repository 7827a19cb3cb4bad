// Polygon triangulation: tabled and grid-traced faces, hairline turns, empty and oversized faces.
#include "collada/polygon_triangulation.h"
#include "triangulation_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace mirvek;
using namespace mirvek::triangulation_checks;

namespace
{

ring square(double x0, double y0, double x1, double y1)
{
	return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

ring reversed(ring r)
{
	std::reverse(r.begin(), r.end());
	return r;
}

ring flat(std::initializer_list<std::array<double, 2>> xy)
{
	ring r;
	for (const auto& [x, y] : xy)
		r.push_back({x, y, 0});
	return r;
}

// The cosine and sine of an angle by their series, in plain double arithmetic, so that every
// platform turns a face to the very same points: the C libraries' cos and sin differ in their
// last bits (Windows' from glibc's), and a face whose rings touch may then cross on one alone.
void cos_sin(double angle, double& c, double& s)
{
	c = s = 0;
	double term = 1; // angle^n / n!
	for (int n = 0; n < 40; ++n)
	{
		double& sum = n % 2 == 0 ? c : s;
		sum += (n % 4 < 2) ? term : -term;
		term = term * angle / (n + 1);
	}
}

// The face turned about the axis (1, 2, 3) by the angle and moved far from the origin
std::vector<ring> tilted(std::vector<ring> rings, double angle = 0.7)
{
	const point3 k = scaled({1, 2, 3}, 1 / std::sqrt(14.0));
	double c, s;
	cos_sin(angle, c, s);
	for (ring& r : rings)
		for (point3& p : r)
		{
			// Rodrigues: p cos + (k x p) sin + k (k . p)(1 - cos)
			const point3 kp = cross(k, p);
			const double along = dot(k, p) * (1 - c);
			p = {p.x * c + kp.x * s + k.x * along + 1000, p.y * c + kp.y * s + k.y * along - 500,
			     p.z * c + kp.z * s + k.z * along + 250};
		}
	return rings;
}

// The face stood up in the plane x = 0, seen from -x
std::vector<ring> wall(std::vector<ring> rings)
{
	for (ring& r : rings)
		for (point3& p : r)
			p = {0, p.y, p.x};
	return rings;
}

// The exact sign of the turn a, b, c, for coordinates that are whole multiples of 2^-53
// below 2^5
int exact_turn(point3 a, point3 b, point3 c)
{
	__extension__ using wide = __int128;
	auto whole = [](double d) { return wide(std::int64_t(std::ldexp(d, 53))); };
	const wide ax = whole(a.x), ay = whole(a.y);
	const wide turn = (whole(b.x) - ax) * (whole(c.y) - ay) - (whole(b.y) - ay) * (whole(c.x) - ax);
	return (turn > 0) - (turn < 0);
}

// For a face in the plane z = 0: every triangle turns counter-clockwise, exactly (no
// triangle without area, none wound the wrong way by a hair)
void expect_exact_turns(const flat_face& face, const std::vector<std::uint32_t>& triangles)
{
	if (std::any_of(face.points.begin(), face.points.end(), [](const point3& p) { return p.z != 0; }))
		return;
	const int outer_turn =
	    newell(ring(face.points.begin(), face.points.begin() + face.sizes[0])).z > 0 ? 1 : -1;
	for (std::size_t t = 0; t < triangles.size(); t += 3)
		EXPECT_EQ(exact_turn(face.points[triangles[t]], face.points[triangles[t + 1]],
		                     face.points[triangles[t + 2]]),
		          outer_turn)
		    << "triangle " << t / 3;
}

// A face traced round a random 4-connected set of grid cells (grown from the middle to two
// thirds of the grid): its outline along the cells' edges, with a point at every grid
// point on it, the outer ring counter-clockwise and the holes clockwise. Where two cells of
// the set meet only at a corner the outline goes on either way at random, so that rings
// touch there, each other or themselves. Empty where the outline splits into two outer rings.
std::vector<ring> traced_face(std::mt19937_64& random, int width, int height)
{
	std::vector<char> filled(std::size_t(width * height));
	auto in_set = [&](int x, int y)
	{ return x >= 0 && y >= 0 && x < width && y < height && filled[std::size_t(x + width * y)]; };
	std::vector<std::array<int, 2>> cells{{width / 2, height / 2}};
	filled[std::size_t(width / 2 + width * (height / 2))] = 1;
	while (3 * cells.size() < 2 * filled.size())
	{
		const auto [x, y] = cells[random() % cells.size()];
		const int way = int(random() % 4), to_x = x + (way == 0) - (way == 1),
		          to_y = y + (way == 2) - (way == 3);
		if (to_x >= 0 && to_y >= 0 && to_x < width && to_y < height && !in_set(to_x, to_y))
		{
			filled[std::size_t(to_x + width * to_y)] = 1;
			cells.push_back({to_x, to_y});
		}
	}
	std::multimap<std::array<int, 2>, std::array<int, 2>> edges; // the set on their left, by their start
	for (const auto& [x, y] : cells)
	{
		if (!in_set(x, y - 1))
			edges.insert({{x, y}, {x + 1, y}});
		if (!in_set(x + 1, y))
			edges.insert({{x + 1, y}, {x + 1, y + 1}});
		if (!in_set(x, y + 1))
			edges.insert({{x + 1, y + 1}, {x, y + 1}});
		if (!in_set(x - 1, y))
			edges.insert({{x, y + 1}, {x, y}});
	}
	std::vector<ring> rings;
	int outer_rings = 0;
	while (!edges.empty())
	{
		const std::array<int, 2> start = edges.begin()->first;
		std::array<int, 2> at = edges.begin()->second;
		edges.erase(edges.begin());
		ring r{{double(start[0]), double(start[1]), 0}};
		for (; at != start; r.push_back({double(at[0]), double(at[1]), 0}))
		{
			const auto [first, last] = edges.equal_range(at);
			const auto way = std::next(first, std::distance(first, last) > 1 ? long(random() % 2) : 0);
			at = way->second;
			edges.erase(way);
		}
		const bool outer = newell(r).z > 0;
		outer_rings += outer;
		rings.insert(outer ? rings.begin() : rings.end(), r);
	}
	return outer_rings == 1 ? rings : std::vector<ring>{};
}

struct face_row
{
	std::string name;
	std::vector<ring> rings;
	std::size_t triangles; // n points and h holes give n + 2h - 2 (fewer where points repeat or rings touch)
};

std::vector<face_row> face_rows()
{
	const ring outer = square(0, 0, 4, 4), hole = square(1, 1, 3, 3);
	const ring notched = flat({{0, 0}, {10, 0}, {10, 10}, {7, 10}, {6, 5.5}, {5, 10}, {0, 10}});
	const ring below_notch = flat({{2, 4}, {4, 4}, {3, 6}, {2, 6}});
	const ring wedge = flat({{0, 0}, {10, 5}, {0, 10}});
	return {
	    {"square", {outer}, 2},
	    {"square with a square hole", {outer, hole}, 8},
	    {"concave L", {flat({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}})}, 4},
	    {"concave U", {flat({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}})}, 6},
	    // listed left first: the right one is bridged first, and the left one to it
	    {"two holes in a row", {square(0, 0, 12, 4), square(1, 1, 3, 3), square(5, 1, 7, 3)}, 14},
	    {"two holes on a tilted plane far from the origin",
	     tilted({square(0, 0, 12, 4), square(1, 1, 3, 3), square(5, 1, 7, 3)}), 14},
	    // the Newell normal points to -x: the projection is mirrored
	    {"standing in the plane x = 0", wall({outer, hole}), 8},
	    {"clockwise outer ring, counter-clockwise hole", {reversed(outer), reversed(hole)}, 8},
	    {"hole wound as the outer ring", {outer, reversed(hole)}, 8},
	    {"clockwise outer ring and hole on a tilted plane", tilted({reversed(outer), hole}), 8},
	    // the points midway along the sides are flat corners: they block ears, and stay corners
	    {"points on straight stretches",
	     {flat({{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}}),
	      flat({{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 1}})},
	     14},
	    // a repeated point and the first point again at the end are passed over: 4 points left
	    {"repeated points", {flat({{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})}, 2},
	    {"repeated points on a hole", {outer, flat({{1, 1}, {1, 1}, {3, 1}, {3, 3}, {1, 3}})}, 8},
	    // the ray from (4, 4) hits the right side, whose top end the notch hides: the bridge
	    // goes to the notch's reflex point (6, 5.5) instead
	    {"a notch hides the hit edge's end", {notched, below_notch}, 11},
	    // the ray from (6, 5) hits the outer corner (12, 5) itself
	    {"a hole level with an outer corner",
	     {flat({{0, 0}, {10, 0}, {12, 5}, {10, 10}, {0, 10}}), flat({{4, 4}, {6, 5}, {4, 6}})},
	     8},
	    // the first hole is bridged to (10, 5) from below; the second's ray meets (10, 5)
	    // again, where the bridge from it must leave from the copy above the first bridge
	    {"two holes bridged to one corner",
	     {wedge, flat({{6.5, 3.5}, {7.5, 4}, {6.5, 4.5}}), flat({{3, 4.5}, {4, 5}, {3, 5.5}})},
	     11},
	    // the hole's rightmost point lies on the outer ring's right side
	    {"a hole touching a side of the outer ring",
	     {square(0, 0, 10, 10), flat({{10, 5}, {6, 3}, {6, 7}})},
	     6},
	    // the second hole's ray meets the first hole's side at a point of it, and the bridge runs
	    // along that side to its end: one corner fewer than for holes apart
	    {"a hole touching a side of another",
	     {square(0, 0, 10, 10), flat({{8, 2}, {6, 2}, {6, 8}, {8, 8}}), flat({{6, 5}, {2, 3}, {2, 7}})},
	     12},
	    // a ring that walks to its hole and back over the same points
	    {"a keyhole",
	     {flat({{8, 0}, {8, 5}, {4, 5}, {2, 4}, {2, 6}, {4, 5}, {8, 5}, {8, 10}, {0, 10}, {0, 0}})},
	     8},
	    // every point twice, the outer ring's and the hole's
	    {"every point repeated",
	     {flat({{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 4}}),
	      flat({{1, 1}, {1, 1}, {1, 3}, {1, 3}, {3, 3}, {3, 3}, {3, 1}, {3, 1}})},
	     8},
	    // the bridge has no length: its ends are the same point
	    {"a hole touching the outer ring at a corner", {outer, flat({{2, 1}, {4, 0}, {3, 2}})}, 5},
	};
}

} // namespace

TEST(triangulation, faces)
{
	for (const face_row& row : face_rows())
	{
		SCOPED_TRACE(row.name);
		const flat_face face = flatten(row.rings);
		std::vector<std::uint32_t> triangles;
		ASSERT_EQ(triangulate_polygon(face.points, face.sizes, triangles), triangulation_status::ok);
		EXPECT_EQ(triangles.size() / 3, row.triangles);
		expect_covers(row.rings, triangles);
		expect_exact_turns(face, triangles);
	}
}

// Faces traced round grid cells: straight stretches everywhere, rays from holes that run
// along edges and through points, rings touching; half of them turned into space, where
// rounding bends the straight stretches a little.
TEST(triangulation, traced_faces)
{
	for (std::uint64_t seed = 1; seed <= 6000; ++seed)
	{
		std::mt19937_64 random(seed);
		std::vector<ring> rings = traced_face(random, 2 + int(seed % 16), 2 + int(seed / 16 % 16));
		if (rings.empty())
			continue;
		if (seed % 2)
			rings = tilted(rings);
		SCOPED_TRACE("seed " + std::to_string(seed));
		const flat_face face = flatten(rings);
		std::vector<std::uint32_t> triangles;
		ASSERT_EQ(triangulate_polygon(face.points, face.sizes, triangles), triangulation_status::ok);
		expect_covers(rings, triangles);
		expect_exact_turns(face, triangles);
	}
}

// Rings that touch along a side, on tilted planes: rounding moves the touching point off the
// side, a little in or out, so the rings may cross. Then the face is degenerate, but where
// it is ok its triangles cover it.
TEST(triangulation, touching_sides_tilted)
{
	const std::vector<std::vector<ring>> faces = {
	    {square(0, 0, 10, 10), flat({{10, 5}, {6, 3}, {6, 7}})},
	    {square(0, 0, 10, 10), flat({{10, 5}, {6, 3}, {6, 7}}), flat({{6, 5}, {2, 3}, {2, 7}})},
	    {square(0, 0, 10, 10), flat({{8, 2}, {6, 2}, {6, 8}, {8, 8}}), flat({{6, 5}, {2, 3}, {2, 7}})},
	};
	for (const std::vector<ring>& rings : faces)
		for (int turn = 1; turn <= 40; ++turn)
		{
			SCOPED_TRACE("turn " + std::to_string(turn));
			const std::vector<ring> turned = tilted(rings, 0.1 * turn);
			const flat_face face = flatten(turned);
			std::vector<std::uint32_t> triangles;
			if (triangulate_polygon(face.points, face.sizes, triangles) == triangulation_status::ok)
				expect_covers(turned, triangles);
		}
}

// A corner that turns by 1e-14, where the products of its coordinate differences round the
// other way (after Kettner et al., "Classroom examples of robustness problems"): (12, 12)
// is reflex, and no triangle may turn against the ring.
TEST(triangulation, exact_turns)
{
	const double u = std::ldexp(1.0, -53);
	const ring r = flat({{12, 12}, {24, 24}, {0, 24}, {0.5 + 48 * u, 0.5 + 41 * u}});
	std::vector<std::uint32_t> triangles;
	ASSERT_EQ(triangulate_polygon(r, std::vector<std::uint32_t>{4}, triangles), triangulation_status::ok);
	EXPECT_EQ(triangles.size() / 3, 2u);
	for (std::size_t t = 0; t < triangles.size(); t += 3)
		EXPECT_EQ(exact_turn(r[triangles[t]], r[triangles[t + 1]], r[triangles[t + 2]]), 1)
		    << "triangle " << t / 3;
}

// A comb of many teeth: half the corners reflex, the ears only at the tips and roots
TEST(triangulation, comb)
{
	ring comb = flat({{0, 0}});
	constexpr int teeth = 800;
	for (int i = 0; i < teeth; ++i)
		comb.insert(comb.end(), {{i + 0.0, 1, 0}, {i + 0.0, 10, 0}, {i + 0.5, 10, 0}, {i + 0.5, 1, 0}});
	comb.push_back({teeth, 0, 0});
	std::reverse(comb.begin() + 1, comb.end()); // counter-clockwise
	std::vector<std::uint32_t> triangles;
	ASSERT_EQ(triangulate_polygon(comb, std::vector<std::uint32_t>{std::uint32_t(comb.size())}, triangles),
	          triangulation_status::ok);
	EXPECT_EQ(triangles.size() / 3, comb.size() - 2);
	expect_covers({comb}, triangles);
}

TEST(triangulation, faces_without_area)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const struct
	{
		std::string name;
		std::vector<point3> points;
		std::vector<std::uint32_t> sizes;
	} rows[] = {
	    {"no rings", {}, {}},
	    {"two points", {{0, 0, 0}, {1, 0, 0}}, {2}},
	    {"three points on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {3}},
	    {"points on a line in space", {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {-1, -2, -3}}, {4}},
	    {"one point four times", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {4}},
	    {"a sliver 1e-13 wide", {{0, 0, 0}, {1, 0, 0}, {1, 1e-13, 0}}, {3}},
	    {"ring sizes that add up to more than the points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3, 3}},
	    {"ring sizes that leave points over", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {3}},
	    {"a coordinate not a number", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}, {3}},
	    {"an infinite coordinate",
	     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0.5, 0}, {0.5, 0.5, std::numeric_limits<double>::infinity()}},
	     {3, 2}},
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		std::vector<std::uint32_t> triangles{7, 8, 9}; // appended to, never cleared
		EXPECT_EQ(triangulate_polygon(row.points, row.sizes, triangles), triangulation_status::degenerate);
		EXPECT_EQ(triangles, (std::vector<std::uint32_t>{7, 8, 9}));
	}
}

// Holes that are no holes: left out, or reported, and the rest still covers the outer ring
TEST(triangulation, holes_left_out)
{
	const ring outer = square(0, 0, 4, 4);
	const struct
	{
		std::string name;
		ring hole;
		triangulation_status status;
	} rows[] = {
	    {"a hole of two points", flat({{1, 1}, {2, 2}}), triangulation_status::ok},
	    {"a hole on a line", flat({{1, 1}, {2, 2}, {3, 3}}), triangulation_status::ok},
	    {"a hole outside the outer ring", square(5, 1, 6, 2), triangulation_status::degenerate},
	};
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		const flat_face face = flatten({outer, row.hole});
		std::vector<std::uint32_t> triangles;
		EXPECT_EQ(triangulate_polygon(face.points, face.sizes, triangles), row.status);
		EXPECT_EQ(triangles.size() / 3, 2u);
		expect_covers({outer}, triangles);
	}
}

// Rings that cross: whatever comes out, it comes out, and every index is a point
TEST(triangulation, crossing_rings_end)
{
	const std::vector<std::vector<ring>> faces = {
	    {flat({{0, 0}, {4, 4}, {4, 0}, {0, 4}})},                         // a bow tie
	    {square(0, 0, 4, 4), square(3, 1, 6, 3)},                         // a hole across the boundary
	    {square(0, 0, 4, 4), square(1, 1, 3, 3), square(2, 2, 3.5, 3.5)}, // holes that overlap
	    {flat({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, -2}, {1, -2}, {1, 4}, {0, 4}})},
	};
	for (const std::vector<ring>& rings : faces)
	{
		const flat_face face = flatten(rings);
		std::vector<std::uint32_t> triangles;
		triangulate_polygon(face.points, face.sizes, triangles);
		EXPECT_EQ(triangles.size() % 3, 0u);
		EXPECT_LE(triangles.size() / 3, face.points.size() + 2 * rings.size());
		for (const std::uint32_t index : triangles)
			EXPECT_LT(index, face.points.size());
	}
}

// At the limit a face is cut; one point more and nothing is appended
TEST(triangulation, size_limit)
{
	ring circle;
	for (std::size_t i = 0; i < max_triangulated_points; ++i)
	{
		const double angle = 2 * std::numbers::pi * double(i) / double(max_triangulated_points);
		circle.push_back({std::cos(angle), std::sin(angle), 0});
	}
	std::vector<std::uint32_t> triangles;
	ASSERT_EQ(
	    triangulate_polygon(circle, std::vector<std::uint32_t>{std::uint32_t(circle.size())}, triangles),
	    triangulation_status::ok);
	EXPECT_EQ(triangles.size() / 3, circle.size() - 2);

	circle.push_back({1, 0, 0});
	triangles.clear();
	EXPECT_EQ(
	    triangulate_polygon(circle, std::vector<std::uint32_t>{std::uint32_t(circle.size())}, triangles),
	    triangulation_status::too_large);
	EXPECT_TRUE(triangles.empty());
}
