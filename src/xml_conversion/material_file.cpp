// Material file: the materials an OBJ output uses, from their COLLADA effects, as MTL text.
#include "conversion_run.h"

#include "text_io/fixed_double.h"

#include <algorithm>

namespace mirvek
{
namespace xml_conversion_detail
{
namespace
{

void put_number(std::string& text, double value)
{
	char digits[max_fixed6_length];
	text.push_back(' ');
	text.append(digits, format_fixed6(value, digits));
}

// "KEY v": one number.
void put_scalar(std::string& text, const char* key, double value)
{
	text += key;
	put_number(text, value);
	text.push_back('\n');
}

// "KEY r g b": the first three numbers of a colour (missing ones 0).
void put_colour(std::string& text, const char* key, const shading_value& v)
{
	text += key;
	for (std::uint32_t i = 0; i < 3; ++i)
		put_number(text, i < v.count ? v.values[i] : 0.0);
	text.push_back('\n');
}

double clamped(double v)
{
	return v < 0 ? 0 : v > 1 ? 1 : v != v ? 1 : v;
}

// The opacity that an effect's transparent and transparency give, by the opaque mode.
double opacity(const effect_record& fx)
{
	double t = fx.transparency.present && fx.transparency.count > 0 ? fx.transparency.values[0] : 1.0;
	if (!fx.transparent.present)
		return clamped(t);
	const double* c = fx.transparent.values; // a colour of fewer than four numbers has alpha 1
	double a = fx.transparent.count >= 4 ? c[3] : 1.0;
	double r = fx.transparent.count > 0 ? c[0] : 0, g = fx.transparent.count > 1 ? c[1] : 0,
	       b = fx.transparent.count > 2 ? c[2] : 0;
	double luminance = 0.212671 * r + 0.715160 * g + 0.072169 * b;
	if (fx.opaque == "A_ZERO")
		return clamped(1 - a * t);
	if (fx.opaque == "RGB_ZERO")
		return clamped(1 - t * luminance);
	if (fx.opaque == "RGB_ONE")
		return clamped(t * luminance);
	return clamped(a * t); // A_ONE, the default
}

int hex_value(char c)
{
	return c >= '0' && c <= '9'   ? c - '0'
	       : c >= 'a' && c <= 'f' ? c - 'a' + 10
	       : c >= 'A' && c <= 'F' ? c - 'A' + 10
	                              : -1;
}

// An image's URI as a path: without a file: scheme, its %XX escapes decoded.
std::string path_of(std::string_view uri)
{
	if (uri.substr(0, 7) == "file://")
	{
		uri.remove_prefix(7);
		// "file:///C:/x" names C:/x
		if (uri.size() >= 3 && uri[0] == '/' && uri[2] == ':')
			uri.remove_prefix(1);
	}
	else if (uri.substr(0, 5) == "file:")
		uri.remove_prefix(5);
	std::string path;
	for (std::size_t i = 0; i < uri.size(); ++i)
	{
		int high, low;
		if (uri[i] == '%' && i + 2 < uri.size() && (high = hex_value(uri[i + 1])) >= 0 &&
		    (low = hex_value(uri[i + 2])) >= 0)
		{
			path.push_back(char(high * 16 + low));
			i += 2;
		}
		else
			path.push_back(uri[i]);
	}
	for (char& c : path)
		if (c == '\n' || c == '\r')
			c = ' ';
	return path;
}

const effect_param* param_of(const effect_record& fx, std::string_view sid)
{
	for (const effect_param& p : fx.params)
		if (p.sid == sid)
			return &p;
	return nullptr;
}

// The image that a diffuse texture's sampler leads to: its path, "" where none is found.
std::string texture_path(const document_model& model, const effect_record& fx)
{
	std::string image_id = fx.diffuse_texture;
	if (const effect_param* sampler = param_of(fx, fx.diffuse_texture); sampler && sampler->sampler)
	{
		if (!sampler->sampler_image.empty())
		{
			bool other_file;
			image_id = std::string(referenced_id(sampler->sampler_image, other_file));
		}
		else if (const effect_param* surface = param_of(fx, sampler->sampler_source);
		         surface && surface->surface)
			image_id = surface->surface_image;
	}
	for (const image_record& image : model.images)
		if (image.id == image_id)
			return path_of(image.init_from);
	return {};
}

} // namespace

const std::string& material_name(const std::unordered_map<const material_record*, std::string>& names,
                                 const material_record& material)
{
	auto named = names.find(&material);
	MIRVEK_EXPECT(named != names.end()); // every material used was named before writing
	return named->second;
}

std::string material_file_text(const document_model& model, const std::vector<const material_record*>& used,
                               const std::unordered_map<const material_record*, std::string>& names)
{
	std::string text;
	for (const material_record* m : used)
	{
		text += "newmtl " + material_name(names, *m) + "\n";
		bool other_file;
		std::string_view effect_id = referenced_id(m->effect, other_file);
		auto fx = std::find_if(model.effects.begin(), model.effects.end(),
		                       [&](const effect_record& e) { return !other_file && e.id == effect_id; });
		if (fx != model.effects.end())
		{
			if (fx->ambient.present)
				put_colour(text, "Ka", fx->ambient);
			std::string texture = fx->diffuse_texture.empty() ? std::string() : texture_path(model, *fx);
			if (!texture.empty())
				text += "Kd 1.000000 1.000000 1.000000\n";
			else if (fx->diffuse.present)
				put_colour(text, "Kd", fx->diffuse);
			if (fx->specular.present)
				put_colour(text, "Ks", fx->specular);
			if (fx->shininess.present)
				put_scalar(text, "Ns", fx->shininess.count > 0 ? fx->shininess.values[0] : 0.0);
			if (fx->transparent.present || fx->transparency.present)
				put_scalar(text, "d", opacity(*fx));
			if (!texture.empty())
				text += "map_Kd " + texture + "\n";
		}
		text.push_back('\n');
	}
	return text;
}

} // namespace xml_conversion_detail
} // namespace mirvek
