// XML reading: the feeding loop, a piece up to each '>', and the passing over of plain text.
//
// expat sees every byte of the markup, so it checks the whole document, but not the text
// of large number arrays: a piece of input ends right after each '>', so that when an
// element whose text is wanted as a range has just opened, the reader itself looks at the
// bytes that follow. If they are plain text up to "</", they are left out of what expat
// is given and handed over as a file range; otherwise they are fed as usual. Left-out
// text cannot change what expat makes of the rest: plain bytes are character data that
// means nothing beyond itself.
#include "xml_reader.h"

#include "plain_text.h"
#include "text_io/file_seek.h"

#include <cerrno>
#include <cstring>

namespace mirvek
{
namespace
{

constexpr std::size_t block_size = std::size_t(1) << 20;
constexpr std::size_t page = 4096;
constexpr std::size_t room_before = 64; // bytes kept from the last block
constexpr std::size_t padding = 64;     // readable past the end, for the 64-byte scans

std::uint64_t offset_of(const xml_reader& r, const unsigned char* p)
{
	return r.data_offset + std::uint64_t(p - r.data);
}

void fail_read(xml_reader& r, int error)
{
	r.status = xml_read_status::read_failed;
	r.message = std::strerror(error != 0 ? error : EIO);
}

// Reads the next block into data, the bytes from cur on kept just before it (at most
// room_before of them). False at the end of the file or on a read error (r.status).
bool refill(xml_reader& r)
{
	std::size_t keep = std::size_t(r.lim - r.cur);
	if (keep > room_before || r.file_done)
		return false;
	std::uint64_t next_offset = offset_of(r, r.lim);
	std::memmove(r.data - keep, r.cur, keep);
	errno = 0;
	std::size_t got = std::fread(r.data, 1, block_size, r.file);
	if (got < block_size)
	{
		if (std::ferror(r.file))
		{
			fail_read(r, errno);
			return false;
		}
		r.file_done = true;
	}
	r.data_offset = next_offset;
	r.cur = r.data - keep;
	r.lim = r.data + got;
	std::memset(r.data + got, 0, padding);
	return got > 0;
}

// Goes back to a file offset that the buffer no longer holds.
bool read_from(xml_reader& r, std::uint64_t offset)
{
	errno = 0;
	if (seek_file(r.file, offset) != 0)
	{
		fail_read(r, errno);
		return false;
	}
	std::clearerr(r.file);
	r.file_done = false;
	r.data_offset = offset;
	r.cur = r.lim = r.data;
	return refill(r);
}

// The handlers' user data begins with the reader's address (init_xml_reader).
xml_reader& reader_of(void* user_data)
{
	xml_reader* r;
	std::memcpy(&r, user_data, sizeof r);
	return *r;
}

void XMLCALL on_comment(void* data, const XML_Char* text)
{
	xml_reader& r = reader_of(data);
	note_event(r);
	if (r.on_comment)
		r.on_comment(r.user, text);
}

bool same_name(const XML_Char* a, const char* b)
{
	for (; *a && *b; ++a, ++b)
		if ((*a | 0x20) != (*b | 0x20))
			return false;
	return *a == *b;
}

void XMLCALL on_xml_declaration(void* data, const XML_Char*, const XML_Char* encoding, int)
{
	xml_reader& r = reader_of(data);
	note_event(r);
	// the encodings whose bytes below 128 are ASCII; expat reads no others by itself
	if (encoding && !same_name(encoding, "UTF-8") && !same_name(encoding, "US-ASCII") &&
	    !same_name(encoding, "ISO-8859-1"))
		r.plain_allowed = false;
}

void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*)
{
	xml_reader& r = reader_of(data);
	note_event(r);
	if (++r.entity_declarations > max_entity_declarations)
	{
		r.status = xml_read_status::too_large;
		r.message = "more than " + std::to_string(max_entity_declarations) + " entity declarations";
		XML_StopParser(r.parser, XML_FALSE);
	}
}

// Gives expat n bytes from cur; false when it stopped.
bool feed(xml_reader& r, std::size_t n, bool last)
{
	XML_Status s = XML_Parse(r.parser, reinterpret_cast<const char*>(r.cur), int(n), last);
	r.cur += n;
	r.fed += n;
	if (s == XML_STATUS_OK)
	{
		if (r.fed - r.last_event_fed > max_markup_bytes && r.status == xml_read_status::done)
		{
			r.status = xml_read_status::too_large;
			r.message = "a piece of markup (a tag, comment or declaration) longer than " +
			            std::to_string(max_markup_bytes >> 20) + " MiB";
			return false;
		}
		return true;
	}
	if (r.status == xml_read_status::done)
	{
		r.status = XML_GetErrorCode(r.parser) == XML_ERROR_ABORTED ? xml_read_status::stopped
		                                                           : xml_read_status::not_well_formed;
		if (r.status == xml_read_status::not_well_formed)
			r.message = XML_ErrorString(XML_GetErrorCode(r.parser));
	}
	r.error_line = XML_GetCurrentLineNumber(r.parser) + r.skipped_lines;
	r.error_column = XML_GetCurrentColumnNumber(r.parser);
	return false;
}

// The place of the error in a document that text was passed over in: the line is right,
// but not the column where passed-over text stood on the line before the error. A plain
// reading of the whole document, without handlers, finds the very place; it is made only
// once a document has turned out not to be well-formed.
void locate_error(xml_reader& r)
{
	XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
	if (!parser || seek_file(r.file, 0) != 0)
	{
		if (parser)
			XML_ParserFree(parser);
		return;
	}
	std::clearerr(r.file);
	for (;;)
	{
		std::size_t got = std::fread(r.data, 1, block_size, r.file);
		bool last = got < block_size;
		if (XML_Parse(parser, reinterpret_cast<const char*>(r.data), int(got), last) != XML_STATUS_OK)
		{
			r.error_line = XML_GetCurrentLineNumber(parser);
			r.error_column = XML_GetCurrentColumnNumber(parser);
			break;
		}
		if (last)
			break;
	}
	XML_ParserFree(parser);
}

// After the start tag of an element whose plain content was asked for: passes over that
// content when it is plain up to "</", else leaves cur at its start to be fed as usual.
bool pass_over_plain(xml_reader& r)
{
	std::uint64_t start = offset_of(r, r.cur);
	plain_counts counts;
	for (;;)
	{
		std::size_t n = scan_plain_text(r.cur, std::size_t(r.lim - r.cur), counts);
		r.cur += n;
		if (r.cur == r.lim)
		{
			if (!refill(r))
				break;
			continue;
		}
		if (*r.cur != '<')
			break;
		if (r.cur + 1 == r.lim && !refill(r))
			break;
		if (r.cur[1] != '/')
			break;
		text_range range;
		range.offset = start;
		range.size = offset_of(r, r.cur) - start;
		range.tokens = counts.tokens;
		range.present = true;
		r.skipped_bytes += range.size;
		r.skipped_lines += counts.line_feeds;
		r.on_plain_text(r.user, range);
		return true;
	}
	if (r.status != xml_read_status::done)
		return false;
	// not plain to its end: expat reads it after all, from its start
	if (start >= r.data_offset)
	{
		r.cur = r.data + (start - r.data_offset);
		return true;
	}
	return read_from(r, start) || r.status == xml_read_status::done;
}

} // namespace

void init_xml_reader(xml_reader& r, XML_Parser parser, std::FILE* file)
{
	r.parser = parser;
	r.file = file;
	r.storage.clear();
	r.storage.resize(page + room_before + block_size + padding + page);
	auto address = reinterpret_cast<std::uintptr_t>(r.storage.data()) + room_before;
	address = (address + page - 1) & ~std::uintptr_t(page - 1);
	r.data = reinterpret_cast<unsigned char*>(address);
	r.cur = r.lim = r.data;
	XML_SetCommentHandler(parser, on_comment);
	XML_SetXmlDeclHandler(parser, on_xml_declaration);
	XML_SetEntityDeclHandler(parser, on_entity_declaration);
	XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

void want_plain_content(xml_reader& r)
{
	if (!r.plain_allowed || !r.on_plain_text)
		return;
	r.plain_request = true;
	r.plain_request_events = r.events;
	r.plain_request_end =
	    std::uint64_t(XML_GetCurrentByteIndex(r.parser)) + std::uint64_t(XML_GetCurrentByteCount(r.parser));
}

void stop_xml(xml_reader& r, std::string message)
{
	if (r.status == xml_read_status::done)
	{
		r.status = xml_read_status::stopped;
		r.message = std::move(message);
	}
	XML_StopParser(r.parser, XML_FALSE);
}

std::uint64_t current_line(const xml_reader& r)
{
	return XML_GetCurrentLineNumber(r.parser) + r.skipped_lines;
}

std::uint64_t current_offset(const xml_reader& r)
{
	return std::uint64_t(XML_GetCurrentByteIndex(r.parser)) + r.skipped_bytes;
}

xml_read_status read_xml(xml_reader& r)
{
	if (!read_from(r, 0) && r.status != xml_read_status::done)
		return r.status;
	// UTF-16 shows in the first two bytes; its text is never passed over
	if (r.lim - r.cur >= 2)
	{
		unsigned char a = r.cur[0], b = r.cur[1];
		if ((a == 0xfe && b == 0xff) || (a == 0xff && b == 0xfe) || (a == 0 && b == '<') ||
		    (a == '<' && b == 0))
			r.plain_allowed = false;
	}
	bool in_step = true;
	for (;;)
	{
		if (r.cur == r.lim && !refill(r))
			break;
		std::size_t n = std::size_t(r.lim - r.cur);
		if (in_step)
		{
			// up to and including the next '>'
			const void* gt = std::memchr(r.cur, '>', n);
			if (gt)
				n = std::size_t(static_cast<const unsigned char*>(gt) - r.cur) + 1;
		}
		std::uint64_t events = r.events;
		if (!feed(r, n, false))
			break;
		// A piece that made no event left expat inside a piece of markup that holds '>'
		// (a comment, an attribute): until it ends, whole blocks go in, or expat would
		// read that markup again from its start at every '>'.
		in_step = r.events != events;
		if (r.plain_request && r.plain_request_events == r.events && r.plain_request_end == r.fed)
		{
			r.plain_request = false;
			if (!pass_over_plain(r))
				break;
		}
		r.plain_request = false;
	}
	if (r.status == xml_read_status::done)
		feed(r, 0, true);
	if (r.status == xml_read_status::not_well_formed && r.skipped_bytes > 0)
		locate_error(r);
	return r.status;
}

} // namespace mirvek
