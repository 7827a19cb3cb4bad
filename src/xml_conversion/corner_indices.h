// Corner indices: the text of a face line's index, from a rule made once per slot of a primitive's corners.
#pragma once

#include "text_io/always_inline.h"
#include "text_io/int_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirvek
{
namespace xml_conversion_detail
{

// The words of the text of a face line's indices, side by side so that one address reaches
// all the tables. 240 KB.
struct corner_text_tables
{
	// small_int_text's words with a slash after the digits where it has a space: the word of
	// an index followed by '/' in a corner
	std::array<std::uint64_t, 10000> slash;
	// small_int_text's words again, those of an index that ends a corner
	std::array<std::uint64_t, 10000> space;
	// the four digits of every value below 10^4, leading zeros included, as a word whose low
	// byte is the first digit (load_word's byte order), and a slash after them
	std::array<std::uint64_t, 10000> four_slash;
};

inline constexpr corner_text_tables corner_text = []
{
	corner_text_tables tables{};
	for (std::uint32_t v = 0; v < 10000; ++v)
	{
		const std::uint64_t word = small_int_text[v];
		const std::uint64_t after = 8 * ((word >> 56) + 1); // the shift of the byte after the digits
		tables.slash[v] = (word & ~(std::uint64_t(0xff) << after)) | std::uint64_t('/') << after;
		tables.space[v] = word;
		const std::uint64_t four = std::uint64_t('0' + v / 1000) | std::uint64_t('0' + v / 100 % 10) << 8 |
		                           std::uint64_t('0' + v / 10 % 10) << 16 | std::uint64_t('0' + v % 10) << 24;
		tables.four_slash[v] = four | std::uint64_t('/') << 32;
	}
	return tables;
}();

// Puts the index as written, index + offset modulo 2^32 as a signed 32-bit value (as OBJ
// readers take them), at p, which has room for max_int32_length + 1 bytes; returns the end of
// its digits (the bytes after them are not the text's).
MIRVEK_ALWAYS_INLINE inline char* put_index_at(char* p, std::uint64_t index, std::uint64_t offset)
{
	std::size_t n = format_int32(std::int32_t(std::uint32_t(index + offset)), p);
	return p + n;
}

// How the indices of one slot of a primitive's corners are written, as put_index_at writes
// index + offset, from a key: last - index for relative indices (all negative), the index
// itself for absolute ones. Either way the value's magnitude is base + key. A key below
// small_bound is a valid index whose text has at most four digits, the word small[key] of
// small_int_text; one below mid_bound a valid index of at most eight digits. The key of an
// index past last (wrapped, for relative ones) is below neither.
struct index_rule
{
	std::size_t slot = 0;     // of the index among a corner's values
	bool negative = false;    // made for relative indices
	std::uint64_t offset = 0; // added to the index
	std::int64_t last = -1;   // the last index of its source (-1: none)
	std::uint64_t base = 0;
	std::uint64_t small_bound = 0, mid_bound = 0;
	const std::uint64_t* small = corner_text.space.data(); // small_int_text's words from base on
};

// The rule of a slot (its place among a corner's values) whose valid indices, 0 to last
// (below 2^32, as indices are), are written with offset added; negative where they are
// relative indices, offset then being the source's first line less the kind's lines written
// (so that the value is below zero). Returns a rule with no key below its bounds where the
// text of a key would not be base + key: no valid index, or relative indices that would
// come to 0 or more.
inline index_rule index_rule_of(std::size_t slot, std::uint64_t offset, std::int64_t last, bool negative)
{
	index_rule rule;
	rule.slot = slot;
	rule.negative = negative;
	rule.offset = offset;
	rule.last = last;
	if (last < 0)
		return rule;
	// relative: index + offset = -(base + last - index) modulo 2^64, base = -offset - last
	const std::uint64_t base = negative ? 0 - offset - std::uint64_t(last) : offset;
	const std::uint64_t keys = std::uint64_t(last) + 1;
	if (negative && base == 0)
		return rule; // key 0 would be "-0"
	auto bound = [&](std::uint64_t magnitudes)
	{ return base >= magnitudes ? 0 : std::min(keys, magnitudes - base); };
	rule.base = base;
	rule.small_bound = bound(10000);
	rule.mid_bound = bound(100000000);
	if (rule.small_bound != 0)
		rule.small = corner_text.space.data() + base;
	return rule;
}

// Whether the rule is one of relative indices of base 1 (a rule with no valid index has base
// 0), as those of a source whose lines end its kind's lines so far, a geometry's own sources
// each written whole: its bounds are then 10^4 - 1 and 10^8 - 1 whatever its last index, for
// a key that does not wrap (from an index past last) is at most last.
inline bool base_one(const index_rule& rule)
{
	return rule.negative && rule.base == 1;
}

// The quotient of a value below 10^8 by 10^4, by one multiplication whose factor fits an
// instruction's 32-bit immediate: 2^40 / 10^4 rounded up, 109951163, makes value / 10^4 too
// large by value * 2224 / 2^40 (10^4 * 109951163 = 2^40 + 2224), under one step below 4.9 * 10^8.
MIRVEK_ALWAYS_INLINE inline std::uint32_t ten_thousands(std::uint32_t magnitude)
{
	return std::uint32_t((std::uint64_t(magnitude) * 109951163u) >> 40);
}

// Puts the text of a slot's index by its rule at p, as put_index_at(p, index, rule.offset)
// does, with a byte more of room (max_int32_length + 2: the words of five to eight digits are
// stored whole); returns the end of its digits, or nullptr when the index is
// past rule.last. negative: the rule was made for relative indices; one: base_one(rule)
// holds, and the bounds and the base are constants; after: 0, or a byte put after the digits
// ('/' or ' '), the end returned then being past it. text is corner_text, which a caller
// may pass from a pointer of its own so that one register reaches the tables.
template <bool negative, bool one = false, char after = 0>
MIRVEK_ALWAYS_INLINE inline char* put_rule_index(char* p, std::uint32_t index, const index_rule& rule,
                                                 const corner_text_tables& text = corner_text)
{
	static_assert(negative || !one);
	static_assert(after == 0 || after == '/' || after == ' ');
	const std::uint64_t key = negative ? std::uint64_t(rule.last) - index : index;
	const std::uint64_t small_bound = one ? 10000 - 1 : rule.small_bound;
	const std::uint64_t mid_bound = one ? 100000000 - 1 : rule.mid_bound;
	const std::uint64_t base = one ? 1 : rule.base;
	// where the words have the byte after the digits, it is stored with them
	constexpr bool in_word = one && after != 0;
	constexpr std::size_t sign = negative ? 1 : 0;
	if (key < small_bound) [[likely]]
	{
		// the word of base + key (with a slash after the digits where one puts one), stored
		// whole with its sign or a byte down without
		const std::uint64_t word = !one           ? rule.small[key]
		                           : after == '/' ? text.slash[key + 1]
		                                          : text.space[key + 1];
		store_word(p, negative ? word : word >> 8);
		p += (word >> 56) + sign;
		if constexpr (in_word)
			return p + 1;
		if constexpr (after != 0)
			*p++ = after;
		return p;
	}
	if (key < mid_bound) [[likely]]
	{
		// five to eight digits, as format_int32 writes them: the high part from the table of
		// small values, the low four from that of four digits
		const std::uint32_t magnitude = std::uint32_t(base + key); // below 10^8
		const std::uint32_t high = ten_thousands(magnitude), low = magnitude - 10000 * high;
		const std::uint64_t word = text.slash[high]; // its slash overwritten
		store_word(p, negative ? word : word >> 8);
		p += (word >> 56) + sign;
		// the low four, with a slash after them that stays where it is the byte after
		store_word(p, text.four_slash[low]);
		p += 4;
		if constexpr (after == '/')
			++p;
		else if constexpr (after != 0)
			*p++ = after;
		return p;
	}
	if constexpr (negative)
	{
		// last is below 2^32, so the key of an index past it wraps to 2^64 - 2^32 or more; the
		// value of one up to it is -(base + key), from the key alone, so that the index need
		// not be held through the paths above
		if (key >> 32 != 0)
			return nullptr;
		p = put_index_at(p, 0 - (base + key), 0);
	}
	else
	{
		if (std::int64_t(index) > rule.last)
			return nullptr;
		p = put_index_at(p, index, rule.offset);
	}
	if constexpr (after != 0)
		*p++ = after;
	return p;
}

} // namespace xml_conversion_detail
} // namespace mirvek
