// Seeded generator of large COLLADA documents in the layout exporters write.
//
// usage: generate_document SIZE_MB many|one SEED OUTPUT
//   many: geometries of 50 to 5000 vertices each, until the size is reached
//   one:  one geometry that holds the whole size
// Every geometry has positions, normals and a UV map, <vertices>, and a <triangles> list
// with VERTEX, NORMAL and TEXCOORD inputs at offsets 0, 1 and 2; one in five has a second
// triangle list. Numbers are written as exporters write them: mostly 6 to 9 significant
// digits, some short decimals, integers and exponent forms.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct generator
{
	std::uint64_t state;
	std::uint64_t next()
	{
		// splitmix64
		std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		return z ^ (z >> 31);
	}
	double unit()
	{
		return double(next() >> 11) * 0x1p-53;
	}
	std::uint64_t below(std::uint64_t n)
	{
		return next() % n;
	}
};

struct output
{
	std::FILE* file;
	std::vector<char> buffer;
	std::size_t used = 0;
	std::uint64_t total = 0;

	void flush()
	{
		if (used && std::fwrite(buffer.data(), 1, used, file) != used)
		{
			std::perror("generate_document: write");
			std::exit(1);
		}
		total += used;
		used = 0;
	}
	void text(const char* s, std::size_t n)
	{
		if (buffer.size() - used < n)
			flush();
		std::memcpy(buffer.data() + used, s, n);
		used += n;
	}
	void text(const std::string& s)
	{
		text(s.data(), s.size());
	}
	void text(const char* s)
	{
		text(s, std::strlen(s));
	}
	std::uint64_t size() const
	{
		return total + used;
	}
};

// Writes one number, after a space unless it is the first of its list.
void number(output& out, generator& g, double scale, bool first)
{
	char text[64];
	char* end = text;
	if (!first)
		*end++ = ' ';
	std::uint64_t kind = g.below(100);
	double value = (g.unit() * 2 - 1) * scale;
	if (kind < 80)
		end = std::to_chars(end, text + 64, value, std::chars_format::general, 6 + int(g.below(4))).ptr;
	else if (kind < 90)
		end = std::to_chars(end, text + 64, value, std::chars_format::fixed, 1 + int(g.below(3))).ptr;
	else if (kind < 97)
		end = std::to_chars(end, text + 64, std::int64_t(value)).ptr;
	else
		end = std::to_chars(end, text + 64, value * 1e-6, std::chars_format::scientific, 6).ptr;
	out.text(text, std::size_t(end - text));
}

void float_array(output& out, generator& g, const std::string& id, std::size_t count, int stride,
                 double scale)
{
	out.text("        <source id=\"" + id + "\">\n");
	out.text("          <float_array id=\"" + id + "-array\" count=\"" +
	         std::to_string(count * std::size_t(stride)) + "\">");
	for (std::size_t i = 0; i < count * std::size_t(stride); ++i)
		number(out, g, scale, i == 0);
	out.text("</float_array>\n          <technique_common>\n");
	out.text("            <accessor source=\"#" + id + "-array\" count=\"" + std::to_string(count) +
	         "\" stride=\"" + std::to_string(stride) + "\">\n");
	const char* names = stride == 3 ? "XYZ" : "ST";
	for (int k = 0; k < stride; ++k)
		out.text(std::string("              <param name=\"") + names[k] + "\" type=\"float\"/>\n");
	out.text("            </accessor>\n          </technique_common>\n        </source>\n");
}

void triangles(output& out, generator& g, const std::string& id, std::size_t triangle_count,
               std::size_t positions, std::size_t normals, std::size_t uvs)
{
	out.text("        <triangles material=\"Material-material\" count=\"" + std::to_string(triangle_count) +
	         "\">\n");
	out.text("          <input semantic=\"VERTEX\" source=\"#" + id + "-vertices\" offset=\"0\"/>\n");
	out.text("          <input semantic=\"NORMAL\" source=\"#" + id + "-normals\" offset=\"1\"/>\n");
	out.text("          <input semantic=\"TEXCOORD\" source=\"#" + id +
	         "-map-0\" offset=\"2\" set=\"0\"/>\n");
	out.text("          <p>");
	char text[64];
	for (std::size_t i = 0; i < triangle_count * 3; ++i)
	{
		std::uint64_t limits[3] = {positions, normals, uvs};
		for (std::uint64_t limit : limits)
		{
			char* end = text;
			if (out.buffer[out.used - 1] != '>')
				*end++ = ' '; // no space after "<p>" nor before "</p>"
			end = std::to_chars(end, text + 64, g.below(limit)).ptr;
			out.text(text, std::size_t(end - text));
		}
	}
	out.text("</p>\n        </triangles>\n");
}

void geometry(output& out, generator& g, std::size_t index, std::size_t vertices)
{
	std::string id = "mesh" + std::to_string(index) + "-mesh";
	std::size_t normals = vertices / 2 + 1;
	std::size_t uvs = vertices;
	out.text("    <geometry id=\"" + id + "\" name=\"mesh" + std::to_string(index) + "\">\n      <mesh>\n");
	float_array(out, g, id + "-positions", vertices, 3, 10.0);
	float_array(out, g, id + "-normals", normals, 3, 1.0);
	float_array(out, g, id + "-map-0", uvs, 2, 1.0);
	out.text("        <vertices id=\"" + id + "-vertices\">\n");
	out.text("          <input semantic=\"POSITION\" source=\"#" + id +
	         "-positions\"/>\n        </vertices>\n");
	triangles(out, g, id, vertices * 2, vertices, normals, uvs);
	if (g.below(5) == 0)
		triangles(out, g, id, vertices / 4 + 1, vertices, normals, uvs);
	out.text("      </mesh>\n    </geometry>\n");
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 5)
	{
		std::fputs("usage: generate_document SIZE_MB many|one SEED OUTPUT\n", stderr);
		return 2;
	}
	std::uint64_t target = std::strtoull(argv[1], nullptr, 10) * 1000000ull;
	bool one = std::strcmp(argv[2], "one") == 0;
	generator g{std::strtoull(argv[3], nullptr, 10)};
	output out{std::fopen(argv[4], "wb"), std::vector<char>(1 << 20)};
	if (!out.file)
	{
		std::perror(argv[4]);
		return 1;
	}

	out.text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
	         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
	         "  <asset>\n    <unit name=\"meter\" meter=\"1\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n"
	         "  <library_geometries>\n");
	// about 250 bytes a vertex: 3 positions, 1.5 normals, 2 UVs and 2 triangles of 9 indices
	if (one)
		geometry(out, g, 0, std::size_t(target / 250));
	else
		for (std::size_t i = 0; out.size() < target; ++i)
			geometry(out, g, i, 50 + std::size_t(g.below(4950)));
	out.text("  </library_geometries>\n</COLLADA>\n");
	out.flush();
	if (std::fclose(out.file) != 0)
	{
		std::perror(argv[4]);
		return 1;
	}
	return 0;
}
