// Primitive decoding: the triangles of <tristrips> and <trifans>, a corner at a time, for every reader of
// index lists.
#pragma once

#include "collada_names.h"

#include <cstdint>

namespace mirvek
{

// What a strip or fan keeps of the corners before the next: for a strip the two before it,
// for a fan its first corner and the one before. corner_type is whatever a reader keeps of
// a corner (a vertex index, or a corner's indices of every input).
template <typename corner_type>
struct strip_corners
{
	corner_type held[2] = {};
};

// Takes a kind (tristrips or trifans), k, the place of corner c in its <p> (from 0; each
// <p> is one strip or fan), and held as this left it after the <p>'s corners before c.
// Returns true when c ends a triangle, with its three corners in triangle in the order that
// faces it the way the first triangle faces: triangle j of a strip is corners j, j+1, j+2
// with the first two swapped for odd j, triangle j of a fan is corners 0, j+1, j+2. The
// first two corners of a <p> end none.
template <typename corner_type>
inline bool strip_triangle(primitive_kind kind, std::uint64_t k, strip_corners<corner_type>& held,
                           const corner_type& c, corner_type triangle[3])
{
	if (k < 2)
	{
		held.held[k] = c;
		return false;
	}
	// triangle k - 2: odd exactly when k is
	const bool swapped = kind == primitive_kind::tristrips && (k & 1) == 1;
	triangle[0] = held.held[swapped ? 1 : 0];
	triangle[1] = held.held[swapped ? 0 : 1];
	triangle[2] = c;
	if (kind == primitive_kind::tristrips)
		held.held[0] = held.held[1];
	held.held[1] = c;
	return true;
}

} // namespace mirvek
