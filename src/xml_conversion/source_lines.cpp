// Source lines: a source's values through its accessor, as v, vt or vn lines.
#include "conversion_run.h"

#include "text_io/value_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirvek
{
namespace xml_conversion_detail
{

// How a source's values make lines of min_components to max_components values; false, with a
// report, when they cannot.
bool layout_of(conversion_run& r, const source_record& s, int min_components, int max_components,
               source_layout& layout, const std::string& what)
{
	std::string label = what + " " + quoted(s.id);
	const accessor_record& a = s.accessor;
	if (!a.present)
	{
		report(r, label + " has no <accessor>");
		return false;
	}
	bool other_file;
	std::string_view array_id = referenced_id(a.source, other_file);
	if (other_file)
	{
		report(r, label + ": its accessor reads another file (" + a.source + "), which is not read");
		return false;
	}
	const array_record* array = nullptr;
	if (s.array >= 0 && r.model->arrays[std::size_t(s.array)].id == array_id)
		array = &r.model->arrays[std::size_t(s.array)];
	else if (auto found = r.arrays.find(array_id); found != r.arrays.end())
		array = &r.model->arrays[std::size_t(found->second)];
	if (!array)
	{
		report(r, label + ": its accessor reads " + quoted(a.source) +
		              ", which is no <float_array> of the document");
		return false;
	}
	for (const count_attribute* c : {&a.count, &a.offset, &a.stride})
		if (c->present && !c->valid)
		{
			report(r, label + ": its accessor has a count, offset or stride that is not a number");
			return false;
		}
	layout.text = &array->text;
	layout.offset = a.offset.value;
	layout.stride = a.stride.present ? a.stride.value : 1;
	std::uint64_t params = a.params;
	if (layout.stride < params || layout.stride == 0)
	{
		report(r, label + ": its accessor's stride " + std::to_string(layout.stride) + " is less than its " +
		              std::to_string(params) + " params");
		return false;
	}
	// only the first 64 slots can hold a value: those past them (a stride of any size) are skipped
	layout.actions.assign(std::size_t(std::min<std::uint64_t>(layout.stride, max_action_slots)), 0);
	int named = 0;
	std::size_t last = 0;
	for (std::size_t i = 0; i < a.params && i < 64; ++i)
		if (((a.named >> i) & 1) != 0 && named < max_components)
		{
			if (named == 0)
				layout.first_named = int(i);
			layout.actions[i] |= write_value;
			last = i;
			++named;
		}
	if (named == 0)
	{
		report(r, label + ": its accessor names no values (no <param> with a name)");
		return false;
	}
	layout.actions[0] |= begin_line;
	layout.actions[last] |= end_line;
	layout.pad = named < min_components ? min_components - named : 0;

	std::uint64_t tokens = array->text.tokens;
	if (array->count.present && (!array->count.valid || array->count.value != tokens))
	{
		report(r, label + ": its <float_array>'s count " +
		              (array->count.valid ? std::to_string(array->count.value)
		                                  : std::string("is not a number, and it")) +
		              " says otherwise than the " + std::to_string(tokens) +
		              " values it holds; those are read");
	}
	std::uint64_t wanted = a.count.present ? a.count.value : 0;
	std::uint64_t held = 0;
	if (tokens > layout.offset + last)
		held = (tokens - layout.offset - last - 1) / layout.stride + 1;
	if (!a.count.present)
		wanted = held;
	layout.count = std::min(wanted, held);
	if (held < wanted)
		report(r, label + ": its accessor reads " + std::to_string(wanted) +
		              " items, but its array holds values for " + std::to_string(held) +
		              "; those are written");
	return true;
}

namespace
{

// Writes a line of a placed source: its values (the components read, padded with zeros)
// through the placement, positions by its matrix and normals by its normal matrix made
// unit length; a fourth position value is written as read.
char* put_placed_line(char* p, const placement& place, source_use use, const double* values, int n)
{
	double x = n > 0 ? values[0] : 0, y = n > 1 ? values[1] : 0, z = n > 2 ? values[2] : 0;
	double out[3];
	if (use == source_use::position)
	{
		const auto& m = place.positions.m;
		for (int i = 0; i < 3; ++i)
			out[i] = m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3];
	}
	else
	{
		const double* m = place.normals;
		for (int i = 0; i < 3; ++i)
			out[i] = m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z;
		double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
		if (length > 0 && std::isfinite(length))
			for (double& v : out)
				v /= length;
	}
	for (double v : out)
		p = put_computed_value(p, v);
	if (use == source_use::position && n > 3)
		p = put_value(p, values[3]);
	return p;
}

// Puts a value's text (a piece put_copy wrote, its space included) negated where asked, as
// put_computed_value would write the negated value: a sign added or taken away, and a zero
// of either sign "0.000000".
char* put_swapped_value(char* p, const char* text, std::size_t size, bool negate)
{
	bool negative = text[0] == '-';
	bool zero = size == 9 + (negative ? 1 : 0) && std::memcmp(text + (negative ? 1 : 0), "0.000000 ", 9) == 0;
	if (zero)
		return put_text(p, "0.000000 ", 9);
	if (negate && negative)
		return put_text(p, text + 1, size - 1);
	if (negate)
		*p++ = '-';
	return put_text(p, text, size);
}

// A line's start ("v ", "vt ", "vn ": prefix_size bytes, fewer than 8) as a word that one
// 8-byte store puts in place, zeros after it; after_line_end: with the line end before it.
std::uint64_t line_start_word(const char* prefix, std::size_t prefix_size, bool after_line_end)
{
	char bytes[8] = {'\n'};
	const std::size_t lead = after_line_end ? 1 : 0;
	std::memcpy(bytes + lead, prefix, prefix_size);
	std::uint64_t word;
	std::memcpy(&word, bytes, 8);
	return word;
}

// The lines of the usual source: every slot a value, nothing before the first item, no
// padding; count lines of stride values, each begun with the prefix (prefix_size bytes,
// fewer than 8), from the range that in reads. Returns the lines. Always inlined, so that
// the wide one (its windows read by read_token_run_avx2) is built for the processor that
// runs it.
template <bool wide>
MIRVEK_ALWAYS_INLINE inline std::uint64_t write_plain_lines(conversion_run& r, input_scanner& in,
                                                            std::uint64_t count, std::uint64_t stride,
                                                            const char* prefix, std::size_t prefix_size)
{
	// Each line's end is put with the next line's start, as one word: a run begins with
	// the start of a line it may not write, which is taken back where it wrote none.
	// Values are counted by the lines ended, and one by one only in the last run, which
	// may hand out more than the lines take.
	const std::uint64_t prefix_word = line_start_word(prefix, prefix_size, false);
	const std::uint64_t values = count * stride;
	const std::uint64_t break_word = line_start_word(prefix, prefix_size, true);
	std::uint64_t lines = 0, left = stride; // values still to come on the line
	char* q = nullptr;
	// a run's handler over copies of the cursor and the counts, so that the run keeps
	// them in registers (a handler that the last run's also calls would keep them in
	// memory); they are taken back after the run
	auto run_of = [&](auto&& more)
	{
		char* cursor = q;
		std::uint64_t to_come = left, ended = lines;
		auto value = [&](token_view token) MIRVEK_ALWAYS_INLINE
		{
			if (!more())
				return;
			cursor = put_copy<true>(in, token, cursor);
			if (--to_come == 0)
			{
				std::memcpy(cursor, &break_word, 8);
				cursor += 1 + prefix_size;
				to_come = stride;
				++ended;
			}
		};
		run_end end = run_end::more;
		if constexpr (wide)
			end = read_token_run_avx2(in, value);
		else
			end = read_token_run(in, value);
		q = cursor;
		left = to_come;
		lines = ended;
		return end;
	};
	std::uint64_t seen = 0;
	for (run_end end = run_end::more; end == run_end::more && seen < values && !r.out.failed;)
	{
		q = reserve_output(r.out, source_run_room);
		if (left == stride)
		{
			std::memcpy(q, &prefix_word, 8);
			q += prefix_size;
		}
		if (values - seen >= max_run_tokens)
			end = run_of([] { return true; });
		else
		{
			std::uint64_t budget = values - seen; // of the last run
			end = run_of([&] { return budget == 0 ? false : (--budget, true); });
		}
		if (left == stride)
			q -= prefix_size; // no value came after it
		commit_output(r.out, q);
		seen = lines * stride + (stride - left);
	}
	end_range(r, in);
	return lines;
}

#ifdef MIRVEK_AVX2_DISPATCH
// write_plain_lines built for processors with AVX2, popcnt, BMI1 and BMI2 (avx2_usable),
// with every call in it inlined where it can be (flatten): the run's window kernel would
// otherwise stay a call, the run that calls it having been looked at before it was inlined.
__attribute__((target("avx2,popcnt,bmi,bmi2"), flatten)) std::uint64_t
write_plain_lines_avx2(conversion_run& r, input_scanner& in, std::uint64_t count, std::uint64_t stride,
                       const char* prefix, std::size_t prefix_size)
{
	return write_plain_lines<true>(r, in, count, stride, prefix, prefix_size);
}
#endif

} // namespace

// Writes the items of a source as lines that begin with prefix; where capture is asked, the
// first three values of the vertices in r.needed go to r.needed_points. Returns the lines.
std::uint64_t write_source(conversion_run& r, const source_layout& layout, const char* prefix, bool capture,
                           source_use use)
{
	if (layout.count == 0)
		return 0;
	// through the placement: each line's values gathered, then written moved or turned, or
	// their texts swapped where the placement only swaps axes
	const bool placed = r.place && ((use == source_use::position && r.place->moves) ||
	                                (use == source_use::normal && r.place->turns));
	input_scanner& in = r.list;
	start_range(r, in, *layout.text);
	// the line start ("v ", "vt ", "vn ") as one word, stored whole and advanced by its length
	std::size_t prefix_size = std::strlen(prefix);
	MIRVEK_EXPECT(prefix_size < 8);
	const std::uint64_t prefix_word = line_start_word(prefix, prefix_size, false);
	auto put_prefix = [&](char* at) MIRVEK_ALWAYS_INLINE
	{
		std::memcpy(at, &prefix_word, 8);
		return at + prefix_size;
	};
	std::uint64_t skip = layout.offset;
	std::uint64_t slot = 0, item = 0;
	const std::uint8_t* actions = layout.actions.data();
	const std::uint64_t action_slots = layout.actions.size();
	std::uint64_t stride = layout.stride;
	std::uint64_t count = layout.count;
	char* p = nullptr;

	// The usual source: every slot a value, nothing before the first item, no padding.
	const axis_swap* swap = !placed                       ? nullptr
	                        : use == source_use::position ? &r.place->position_swap
	                                                      : &r.place->normal_swap;
	const bool swapped = swap && swap->active;
	bool plain = skip == 0 && layout.pad == 0 && !capture && !placed && stride == action_slots;
	for (std::uint64_t i = 0; i < stride && plain; ++i)
		plain = (actions[i] & write_value) != 0;
	if (plain)
	{
#ifdef MIRVEK_AVX2_DISPATCH
		if (avx2_usable())
			return write_plain_lines_avx2(r, in, count, stride, prefix, prefix_size);
#endif
		return write_plain_lines<false>(r, in, count, stride, prefix, prefix_size);
	}

	std::size_t next_needed = 0;
	int component = 0; // of the item's line
	bool capturing = false;
	double values[4] = {0, 0, 0, 0}; // of a placed line
	char texts[4][max_piece_length]; // of a swapped one, as put_copy writes them
	std::size_t text_sizes[4] = {0, 0, 0, 0};
	std::uint64_t lines = 0; // ended: an item's line ends at its last value, before the rest of its stride
	auto handle = [&](token_view token) MIRVEK_ALWAYS_INLINE
	{
		if (skip > 0)
		{
			--skip;
			return;
		}
		if (lines >= count)
			return;
		std::uint8_t action = slot < action_slots ? actions[slot] : 0;
		if (action & begin_line)
		{
			if (!placed)
				p = put_prefix(p);
			component = 0;
			if (capture)
			{
				while (next_needed < r.needed.size() && r.needed[next_needed] < item)
					++next_needed;
				capturing = next_needed < r.needed.size() && r.needed[next_needed] == item;
			}
		}
		if (action & write_value)
		{
			double value = 0;
			if ((placed && !swapped) || (capturing && component < 3))
				value = read_decimal(in, token);
			if (!placed)
				p = put_copy<true>(in, token, p);
			else if (swapped && component < 4)
				text_sizes[component] =
				    std::size_t(put_copy<true>(in, token, texts[component]) - texts[component]);
			else if (component < 4)
				values[component] = value;
			if (capturing && component < 3)
			{
				point3& point = r.needed_points[next_needed];
				(component == 0 ? point.x : component == 1 ? point.y : point.z) = value;
			}
			++component;
		}
		if (action & end_line)
		{
			if (swapped)
			{
				int n = std::min(component, 4);
				commit_output(r.out, p);
				p = put_prefix(reserve_output(r.out, 8 + 4 * (max_piece_length + 1)));
				for (int i = 0; i < 3; ++i)
				{
					int from = swap->from[i];
					p = from < n ? put_swapped_value(p, texts[from], text_sizes[from], swap->negate[i])
					             : put_text(p, "0.000000 ", 9); // a padding zero
				}
				if (use == source_use::position && n > 3)
					p = put_text(p, texts[3], text_sizes[3]);
			}
			else if (placed)
			{
				// a line of up to four values of any length: room of its own
				int n = std::min(component, 4);
				for (int i = 0; i < layout.pad && n < 4; ++i)
					values[n++] = 0;
				commit_output(r.out, p);
				p = put_placed_line(put_prefix(reserve_output(r.out, 8 + 4 * max_piece_length)), *r.place,
				                    use, values, n);
			}
			else
				for (int i = 0; i < layout.pad; ++i)
					p = put_text(p, "0.000000 ", 9);
			*p++ = '\n';
			++lines;
		}
		if (++slot == stride)
		{
			slot = 0;
			++item;
		}
	};
	for (run_end end = run_end::more; end == run_end::more && lines < count && !r.out.failed;)
	{
		p = reserve_output(r.out, source_run_room);
		end = read_token_run(in, handle);
		commit_output(r.out, p);
	}
	end_range(r, in);
	return lines;
}

// The lines of a texture or normal source, written once per geometry; nullptr when it has none.
const written_source* written(conversion_run& r, std::vector<written_source>& list, const source_record* s,
                              const char* prefix, int min_components, int max_components,
                              std::uint64_t& lines, const std::string& what, source_use use)
{
	if (!s)
		return nullptr;
	for (const written_source& w : list)
		if (w.source == s)
			return w.count > 0 ? &w : nullptr;
	written_source w{s, lines, 0};
	source_layout layout;
	if (layout_of(r, *s, min_components, max_components, layout, what))
		w.count = write_source(r, layout, prefix, false, use);
	lines += w.count;
	list.push_back(w);
	return w.count > 0 ? &list.back() : nullptr;
}

} // namespace xml_conversion_detail
} // namespace mirvek
