// Number reading and writing in ns per number, beside std::from_chars and std::to_chars.
#include "text_io/fixed_format.h"
#include "text_io/number_text.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace mirvek;

namespace
{

// Coordinates as exporters write them: mostly 6 to 9 significant digits.
const std::vector<std::string>& tokens()
{
	// Built once, on the first call, from a generator with a fixed seed, so the benchmarks of one
	// run all read the same 4096 tokens.
	static const std::vector<std::string> list = []
	{
		std::vector<std::string> out;
		std::mt19937_64 random(1);
		std::uniform_real_distribution<double> value(-10.0, 10.0);
		char text[64];
		for (int i = 0; i < 4096; ++i)
		{
			// The precision is 6 plus 0 to 3. The general form drops trailing zeros, so a few
			// tokens come out shorter.
			char* end = std::to_chars(text, text + 64, value(random), std::chars_format::general,
			                          6 + int(random() % 4))
			                .ptr;
			out.emplace_back(text, end);
		}
		return out;
	}();
	return list;
}

// The doubles are read back from the tokens, so the formatting benchmarks get values with short
// decimal forms, not arbitrary 17-digit ones.
const std::vector<double>& values()
{
	static const std::vector<double> list = []
	{
		std::vector<double> out;
		for (const std::string& t : tokens())
			out.push_back(parse_decimal(reinterpret_cast<const unsigned char*>(t.data()), t.size()));
		return out;
	}();
	return list;
}

void parse_decimal_tokens(benchmark::State& state)
{
	for (auto _ : state)
		for (const std::string& t : tokens())
			benchmark::DoNotOptimize(
			    parse_decimal(reinterpret_cast<const unsigned char*>(t.data()), t.size()));
	// One iteration covers the whole list, so the item count is iterations times list size; the
	// rate is then per number.
	state.SetItemsProcessed(state.iterations() * std::int64_t(tokens().size()));
}

void from_chars_tokens(benchmark::State& state)
{
	for (auto _ : state)
		for (const std::string& t : tokens())
		{
			// Left unset when from_chars fails, which these tokens, written by to_chars, do not
			// cause.
			double value;
			std::from_chars(t.data(), t.data() + t.size(), value);
			benchmark::DoNotOptimize(value);
		}
	state.SetItemsProcessed(state.iterations() * std::int64_t(tokens().size()));
}

void format_fixed6_values(benchmark::State& state)
{
	char text[max_fixed6_length];
	for (auto _ : state)
		for (double v : values())
		{
			benchmark::DoNotOptimize(format_fixed6(v, text));
			// Makes the compiler treat the characters in text as read; otherwise it could drop the
			// stores.
			benchmark::ClobberMemory();
		}
	state.SetItemsProcessed(state.iterations() * std::int64_t(values().size()));
}

void to_chars_fixed6_values(benchmark::State& state)
{
	// The longest fixed form of a double here has a sign, 309 digits, a point and 6 decimals: 317
	// characters.
	char text[400];
	for (auto _ : state)
		for (double v : values())
		{
			benchmark::DoNotOptimize(
			    std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr);
			benchmark::ClobberMemory();
		}
	state.SetItemsProcessed(state.iterations() * std::int64_t(values().size()));
}

} // namespace

BENCHMARK(parse_decimal_tokens);
BENCHMARK(from_chars_tokens);
BENCHMARK(format_fixed6_values);
BENCHMARK(to_chars_fixed6_values);
