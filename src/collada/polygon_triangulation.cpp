// Polygon triangulation: holes joined to the outer ring by bridges, then ear clipping, after
// David Eberly, "Triangulation by Ear Clipping" (Geometric Tools).
//
// The rings are projected onto the plane of the outer ring's Newell normal, mirrored where
// needed so that the outer ring runs counter-clockwise; holes are made to run clockwise.
// Each hole, the one reaching furthest to the right first, is joined to the polygon built
// so far by a bridge from its rightmost point to a point that this one sees, walked there
// and back, so that one ring remains, with each bridge's ends twice. Then corners are cut
// off one at a time: an ear is a strictly convex corner whose triangle holds no point that
// could block it; corners that enclose nothing (repeated points, the tips of spikes) are
// dropped as they appear. Orientations are exact, so that collinear and repeated points are
// judged alike wherever they are met.
#include "collada/polygon_triangulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace mirvek
{
namespace
{

struct vec2
{
	double x, y;
	bool operator==(const vec2&) const = default;
};

// The rounding error of u v: u v - (u v rounded) exactly, by Dekker's product over
// Veltkamp's split of each factor into halves of 26 bits, in plain double arithmetic. (A
// library fma would do it in one step, but not every C library's fma is exact: MinGW's
// gave wrong signs under Wine.)
double product_error(double u, double v)
{
	constexpr double split = 134217729.0; // 2^27 + 1
	const double cu = split * u, u_high = cu - (cu - u), u_low = u - u_high;
	const double cv = split * v, v_high = cv - (cv - v), v_low = v - v_high;
	const double p = u * v;
	return ((u_high * v_high - p) + u_high * v_low + u_low * v_high) + u_low * v_low;
}

// The exact sign of u0 v0 + u1 v1 + ...: each product split exactly into two doubles, all
// added into an expansion of non-overlapping parts, smallest first (Shewchuk's Two-Sum and
// Grow-Expansion); its sign is that of its largest part.
int exact_sign(const std::array<std::array<double, 2>, 6>& products)
{
	std::array<double, 12> parts{};
	std::size_t count = 0;
	for (const auto& [u, v] : products)
		for (double value : {u * v, product_error(u, v)})
		{
			for (std::size_t i = 0; i < count; ++i)
			{
				const double sum = value + parts[i], b_part = sum - value;
				parts[i] = (value - (sum - b_part)) + (parts[i] - b_part);
				value = sum;
			}
			parts[count++] = value;
		}
	for (std::size_t i = count; i-- > 0;)
		if (parts[i] != 0)
			return parts[i] > 0 ? 1 : -1;
	return 0;
}

// 1 where a, b, c turn counter-clockwise, -1 clockwise, 0 on a line; exact while products
// of coordinates neither overflow nor underflow. The bound is Shewchuk's for this sum.
int orient(vec2 a, vec2 b, vec2 c)
{
	const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
	const double value = left - right, bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
	if (value > bound || -value > bound)
		return value > 0 ? 1 : -1;
	return exact_sign({{{a.x, b.y}, {-a.y, b.x}, {b.x, c.y}, {-b.y, c.x}, {c.x, a.y}, {-c.y, a.x}}});
}

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

struct node
{
	std::uint32_t point = 0, prev = 0, next = 0;
	bool reflex = false; // the corner is not strictly convex (false for a node cut off: no blocker)
	bool ear = false;
};

// The rings as linked nodes over the projected points
struct polygon
{
	std::vector<vec2> xy; // by point index
	std::vector<node> nodes;
	std::uint32_t count = 0;             // nodes in the ring that the bridges made
	std::vector<std::uint32_t> blockers; // the reflex ones, and some that no longer are
	std::vector<std::uint32_t>* triangles = nullptr;

	vec2 at(std::uint32_t n) const
	{
		return xy[nodes[n].point];
	}
	std::uint32_t next(std::uint32_t n) const
	{
		return nodes[n].next;
	}
	int corner(std::uint32_t n) const
	{
		return orient(at(nodes[n].prev), at(n), at(next(n)));
	}
	void link(std::uint32_t a, std::uint32_t b)
	{
		nodes[a].next = b;
		nodes[b].prev = a;
	}
};

// Links points first .. first + size - 1 into a ring, made to run clockwise for a hole;
// returns its first node, or none where the points enclose no area.
std::uint32_t add_ring(polygon& poly, std::uint32_t first, std::uint32_t size, bool hole)
{
	double area = 0; // twice the signed area, taken about the first point
	const vec2 o = poly.xy[first];
	for (std::uint32_t i = first + 1; i + 1 < first + size; ++i)
		area +=
		    (poly.xy[i].x - o.x) * (poly.xy[i + 1].y - o.y) - (poly.xy[i].y - o.y) * (poly.xy[i + 1].x - o.x);
	const std::uint32_t start = std::uint32_t(poly.nodes.size());
	for (std::uint32_t i = 0; area != 0 && i < size; ++i)
		poly.nodes.push_back({.point = hole && area > 0 ? first + size - 1 - i : first + i});
	for (std::uint32_t i = 0; area != 0 && i < size; ++i)
		poly.link(start + i, start + (i + 1) % size);
	return area != 0 ? start : none;
}

// Whether the corner at n opens towards t (on its edges counts)
bool corner_contains(const polygon& poly, std::uint32_t n, vec2 t)
{
	const vec2 a = poly.at(poly.nodes[n].prev), b = poly.at(n), c = poly.at(poly.next(n));
	const bool left_of_in = orient(a, b, t) >= 0, left_of_out = orient(b, c, t) >= 0;
	return orient(a, b, c) >= 0 ? left_of_in && left_of_out : left_of_in || left_of_out;
}

// Whether the segment from m to node v crosses no edge of the ring through start and passes
// through no point of it
bool sees(const polygon& poly, std::uint32_t start, vec2 m, std::uint32_t v)
{
	const vec2 t = poly.at(v);
	for (std::uint32_t k = 0, p = start; k < poly.count; ++k, p = poly.next(p))
	{
		const vec2 a = poly.at(p), b = poly.at(poly.next(p));
		if (orient(m, t, a) * orient(m, t, b) <= 0 && orient(a, b, m) * orient(a, b, t) < 0)
			return false;
	}
	return true;
}

// The node of the ring through start that hole node m can be joined to by a segment that
// crosses no edge; none where the ray from m to the right meets no edge from inside.
std::uint32_t find_bridge(const polygon& poly, std::uint32_t start, std::uint32_t m)
{
	// the ray's nearest hit on an edge going up (the inside on its left): at an end, that
	// end is seen; inside the edge, its right end unless that is hidden
	const vec2 mp = poly.at(m);
	double hit_x = std::numeric_limits<double>::infinity();
	std::uint32_t hit = none;
	bool inside_edge = false;
	for (std::uint32_t i = 0, p = start, q = poly.next(p); i < poly.count; ++i, p = q, q = poly.next(q))
	{
		const vec2 a = poly.at(p), b = poly.at(q);
		const bool between = a.y < mp.y && mp.y < b.y;
		const double x = between ? a.x + (mp.y - a.y) * (b.x - a.x) / (b.y - a.y) : a.y == mp.y ? a.x : b.x;
		if (a.y <= mp.y && mp.y <= b.y && a.y < b.y && x >= mp.x && x < hit_x)
		{
			hit_x = x;
			hit = between ? (a.x > b.x ? p : q) : a.y == mp.y ? p : q;
			inside_edge = between;
		}
	}
	if (hit == none)
		return none;

	// Points in the triangle of m, the hit and that end hide it; then the bridge goes to the
	// one of them nearest in angle to the ray (of equals, the nearest to m).
	const vec2 i{hit_x, mp.y}, end = poly.at(hit);
	std::pair<double, double> best{std::numeric_limits<double>::infinity(), 0}; // slope, then distance
	for (std::uint32_t k = 0, p = start; inside_edge && k < poly.count; ++k, p = poly.next(p))
	{
		const vec2 v = poly.at(p);
		const int s1 = orient(mp, i, v), s2 = orient(i, end, v), s3 = orient(end, mp, v);
		const std::pair<double, double> key{std::abs(v.y - mp.y) / (v.x - mp.x), v.x - mp.x};
		if (v.x > mp.x && !(v == end) && !((s1 < 0 || s2 < 0 || s3 < 0) && (s1 > 0 || s2 > 0 || s3 > 0)) &&
		    key < best)
		{
			best = key;
			hit = p;
		}
	}

	// Of the nodes at that position (the ends of earlier bridges), one whose corner opens towards m
	const vec2 h = poly.at(hit);
	for (std::uint32_t k = 0, p = start; k < poly.count && !corner_contains(poly, hit, mp);
	     ++k, p = poly.next(p))
		hit = poly.at(p) == h && corner_contains(poly, p, mp) ? p : hit;
	if (sees(poly, start, mp, hit))
		return hit;

	// Rounding can hide a point that lies on the hit edge or the ray: then the nearest point
	// seen, of the 32 nearest to the right whose corners open towards m (a bound on the time)
	std::vector<std::pair<double, std::uint32_t>> near;
	for (std::uint32_t k = 0, p = start; k < poly.count; ++k, p = poly.next(p))
		if (poly.at(p).x > mp.x && corner_contains(poly, p, mp)) // to the right: clear of the hole
			near.emplace_back(std::hypot(poly.at(p).x - mp.x, poly.at(p).y - mp.y), p);
	const std::size_t kept = std::min<std::size_t>(near.size(), 32);
	std::partial_sort(near.begin(), near.begin() + std::ptrdiff_t(kept), near.end());
	near.resize(kept);
	for (const auto& [distance, p] : near)
		if (sees(poly, start, mp, p))
			return p;
	return hit;
}

// Walks from b to hole node m, round the hole and back to b, over copies of m and b.
void splice_hole(polygon& poly, std::uint32_t b, std::uint32_t m)
{
	const std::uint32_t b_next = poly.next(b), m_prev = poly.nodes[m].prev;
	const std::uint32_t m_copy = std::uint32_t(poly.nodes.size()), b_copy = m_copy + 1;
	poly.nodes.push_back({.point = poly.nodes[m].point});
	poly.nodes.push_back({.point = poly.nodes[b].point});
	poly.link(b, m);
	poly.link(m_prev, m_copy);
	poly.link(m_copy, b_copy);
	poly.link(b_copy, b_next);
}

// Whether node n is the tip of a spike, its neighbours on one ray from it or at its position:
// a corner that encloses nothing, and can go
bool spike(const polygon& poly, std::uint32_t n)
{
	const vec2 a = poly.at(poly.nodes[n].prev), b = poly.at(n), c = poly.at(poly.next(n));
	return orient(a, b, c) == 0 && (a.x - b.x) * (c.x - b.x) + (a.y - b.y) * (c.y - b.y) >= 0;
}

void unlink(polygon& poly, std::uint32_t n)
{
	poly.nodes[n].reflex = false; // no longer a blocker
	poly.link(poly.nodes[n].prev, poly.next(n));
	--poly.count;
}

// Takes the tips of spikes out of the ring through n, down to a triangle; returns a node still in it.
std::uint32_t drop_spikes(polygon& poly, std::uint32_t n)
{
	for (std::uint32_t unchanged = 0; poly.count > 3 && unchanged < poly.count;)
		if (spike(poly, n))
		{
			unlink(poly, std::exchange(n, poly.nodes[n].prev)); // whose neighbours may be tips now
			unchanged = 0;
		}
		else
		{
			n = poly.next(n);
			++unchanged;
		}
	return n;
}

// Brings the reflex mark of n up to date, listing n as a blocker where it becomes one.
void refresh(polygon& poly, std::uint32_t n)
{
	if (!std::exchange(poly.nodes[n].reflex, poly.corner(n) <= 0) && poly.nodes[n].reflex)
		poly.blockers.push_back(n);
}

// Whether the ring, at node k on corner x of the counter-clockwise triangle x, y, w, turns
// into the triangle
bool enters(const polygon& poly, std::uint32_t k, vec2 x, vec2 y, vec2 w)
{
	const vec2 p = poly.at(poly.nodes[k].prev), q = poly.at(poly.next(k));
	return (orient(x, y, p) > 0 && orient(w, x, p) > 0) || (orient(x, y, q) > 0 && orient(w, x, q) > 0);
}

// Whether the corner at n can be cut off: strictly convex, and no reflex node in its
// triangle or on its boundary, nor on one of its corners (where a bridge ends or rings
// touch) with the ring turning into it. In a simple polygon, a triangle that holds a point
// holds a reflex one.
bool is_ear(const polygon& poly, std::uint32_t n)
{
	const vec2 a = poly.at(poly.nodes[n].prev), b = poly.at(n), c = poly.at(poly.next(n));
	if (orient(a, b, c) <= 0)
		return false;
	const double low_x = std::min({a.x, b.x, c.x}), high_x = std::max({a.x, b.x, c.x});
	const double low_y = std::min({a.y, b.y, c.y}), high_y = std::max({a.y, b.y, c.y});
	for (const std::uint32_t k : poly.blockers)
	{
		const vec2 p = poly.at(k);
		if (!poly.nodes[k].reflex || p.x < low_x || p.x > high_x || p.y < low_y || p.y > high_y)
			continue;
		if (p == a   ? enters(poly, k, a, b, c)
		    : p == b ? enters(poly, k, b, c, a)
		    : p == c ? enters(poly, k, c, a, b)
		             : orient(a, b, p) >= 0 && orient(b, c, p) >= 0 && orient(c, a, p) >= 0)
			return false;
	}
	return true;
}

void emit(polygon& poly, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
	poly.triangles->insert(poly.triangles->end(),
	                       {poly.nodes[a].point, poly.nodes[b].point, poly.nodes[c].point});
}

// Takes node n out of the ring, appending its triangle where wanted, then the neighbours
// left as tips of spikes, and judges the neighbours anew; returns the one after.
std::uint32_t cut(polygon& poly, std::uint32_t n, bool with_triangle)
{
	std::uint32_t before = poly.nodes[n].prev, after = poly.next(n);
	if (with_triangle)
		emit(poly, before, n, after);
	unlink(poly, n);
	while (poly.count > 3 && (spike(poly, before) || spike(poly, after)))
		if (spike(poly, before))
			unlink(poly, std::exchange(before, poly.nodes[before].prev));
		else
			unlink(poly, std::exchange(after, poly.next(after)));
	refresh(poly, before);
	refresh(poly, after);
	poly.nodes[before].ear = is_ear(poly, before);
	poly.nodes[after].ear = is_ear(poly, after);
	return after;
}

// Cuts ears off the ring through n until a triangle is left. The ear marks are exact for a
// simple polygon: cutting an ear changes only its neighbours'. Where a full round finds no
// ear (the rings cross), the rest goes out as a fan and the face is degenerate. Each cut
// tests two corners, and each test goes over the reflex nodes: quadratic time.
triangulation_status clip_ears(polygon& poly, std::uint32_t n)
{
	for (std::uint32_t i = 0, k = n; i < poly.count; ++i, k = poly.next(k))
		refresh(poly, k);
	for (std::uint32_t i = 0, k = n; i < poly.count; ++i, k = poly.next(k))
		poly.nodes[k].ear = is_ear(poly, k);
	for (std::uint32_t round = 0; poly.count > 3;)
	{
		if (poly.nodes[n].ear)
		{
			n = cut(poly, n, true);
			round = 0;
			continue;
		}
		n = poly.next(n);
		if (++round < poly.count)
			continue;
		for (std::uint32_t b = poly.next(n); poly.next(b) != n; b = poly.next(b))
			if (orient(poly.at(n), poly.at(b), poly.at(poly.next(b))) != 0)
				emit(poly, n, b, poly.next(b));
		return triangulation_status::degenerate;
	}
	if (poly.corner(n) > 0)
		emit(poly, poly.nodes[n].prev, n, poly.next(n));
	return poly.corner(n) < 0 ? triangulation_status::degenerate : triangulation_status::ok;
}

} // namespace

triangulation_status triangulate_polygon(std::span<const point3> points,
                                         std::span<const std::uint32_t> ring_sizes,
                                         std::vector<std::uint32_t>& triangles)
{
	if (points.size() > max_triangulated_points)
		return triangulation_status::too_large;
	if (ring_sizes.empty() || ring_sizes[0] < 3 ||
	    std::accumulate(ring_sizes.begin(), ring_sizes.end(), std::size_t(0)) != points.size())
		return triangulation_status::degenerate;
	for (const point3& p : points)
		if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
			return triangulation_status::degenerate;

	// The outer ring's Newell normal, about its first point, and how far the ring reaches from
	// that point along an axis. Then the normal's largest axis is dropped, the other two kept
	// in cyclic order, so that the outer ring runs counter-clockwise where that component is
	// positive; the first mirrored otherwise.
	const std::uint32_t outer = ring_sizes[0];
	const point3& o = points[0];
	std::array<double, 3> normal{};
	double reach = 0;
	for (std::uint32_t i = 0; i < outer; ++i)
	{
		const point3 &p = points[i], &q = points[(i + 1) % outer];
		normal[0] += (p.y - q.y) * ((p.z - o.z) + (q.z - o.z));
		normal[1] += (p.z - q.z) * ((p.x - o.x) + (q.x - o.x));
		normal[2] += (p.x - q.x) * ((p.y - o.y) + (q.y - o.y));
		reach = std::max({reach, std::abs(p.x - o.x), std::abs(p.y - o.y), std::abs(p.z - o.z)});
	}
	if (!(std::hypot(normal[0], normal[1], normal[2]) > 1e-12 * reach * reach))
		return triangulation_status::degenerate;
	std::size_t axis = 0;
	for (std::size_t k = 1; k < 3; ++k)
		axis = std::abs(normal[k]) > std::abs(normal[axis]) ? k : axis;
	const double mirror = normal[axis] < 0 ? -1.0 : 1.0;
	polygon poly;
	for (const point3& p : points)
	{
		const std::array<double, 3> c{p.x, p.y, p.z};
		poly.xy.push_back({mirror * c[(axis + 1) % 3], c[(axis + 2) % 3]});
	}

	// The holes with area, made to run clockwise; bridged the one reaching furthest right first
	const std::uint32_t start = add_ring(poly, 0, outer, false);
	if (start == none)
		return triangulation_status::degenerate;
	poly.count = outer;
	std::vector<std::tuple<double, std::uint32_t, std::uint32_t>> holes; // rightmost x, its node, size
	for (std::uint32_t k = 1, first = outer; k < ring_sizes.size(); first += ring_sizes[k++])
		if (const std::uint32_t hole = ring_sizes[k] >= 3 ? add_ring(poly, first, ring_sizes[k], true) : none;
		    hole != none)
		{
			std::uint32_t m = hole;
			for (std::uint32_t i = hole + 1; i < hole + ring_sizes[k]; ++i)
				m = poly.at(i).x > poly.at(m).x ? i : m;
			holes.emplace_back(poly.at(m).x, m, ring_sizes[k]);
		}
	std::sort(holes.begin(), holes.end(), std::greater<>());
	bool all_inside = true;
	for (const auto& [right, m, size] : holes)
		if (const std::uint32_t b = find_bridge(poly, start, m); b != none)
		{
			splice_hole(poly, b, m);
			poly.count += size + 2;
		}
		else
			all_inside = false;

	const std::uint32_t n = drop_spikes(poly, start);
	poly.triangles = &triangles;
	const triangulation_status status = clip_ears(poly, n);
	return all_inside ? status : triangulation_status::degenerate;
}

} // namespace mirvek
