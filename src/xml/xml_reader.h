// XML reading: expat fed from a file, with the plain text of chosen elements passed over as file ranges.
#pragma once

#include "text_io/uninitialized_buffer.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mirvek
{

// Where an element's text lies: size bytes from offset, either in the document itself or in
// the spill file that holds text that had to go through the parser; tokens counts its
// whitespace-separated tokens.
struct text_range
{
	std::uint64_t offset = 0;
	std::uint64_t size = 0;
	std::uint64_t tokens = 0;
	bool spilled = false;
	bool present = false; // the element was there
};

enum class xml_read_status : std::uint8_t
{
	done,            // the document was read to its end and is well-formed
	not_well_formed, // expat stopped: message holds its reason, line and column
	read_failed,     // the file could not be read: message holds the reason
	stopped,         // a handler stopped the reading (stop_xml): message holds why
	too_large,       // a limit below was met: message says which
};

// A piece of markup (a tag with its attributes, a comment, a DOCTYPE) longer than this stops
// the reading: expat holds a piece whole, in a buffer that doubles, so memory would grow
// with it (a 4 MiB piece takes expat 8 MiB).
constexpr std::uint64_t max_markup_bytes = std::uint64_t(4) << 20;

// More entity declarations than this stop the reading: expat keeps every one.
constexpr std::uint64_t max_entity_declarations = 10000;

// The reader over one document. The handlers that the caller sets on parser call note_event
// at every call, so that the reader knows expat is in step with the bytes it was given.
struct xml_reader
{
	XML_Parser parser = nullptr;
	std::FILE* file = nullptr;
	uninitialized_buffer<unsigned char>
	    storage;                   // room before the block, the block, padding (the last set at each refill)
	unsigned char* data = nullptr; // the block's start, page-aligned
	const unsigned char* cur = nullptr; // next byte not yet given to expat
	const unsigned char* lim = nullptr; // end of the bytes read
	std::uint64_t data_offset = 0;      // file offset of data[0]
	bool file_done = false;

	std::uint64_t fed = 0;    // bytes given to expat
	std::uint64_t events = 0; // handler calls so far
	std::uint64_t last_event_fed = 0;
	std::uint64_t skipped_bytes = 0; // plain text passed over, not given to expat
	std::uint64_t skipped_lines = 0;
	bool plain_allowed = true; // the encoding agrees with ASCII
	bool plain_request = false;
	std::uint64_t plain_request_events = 0;
	std::uint64_t plain_request_end = 0;
	std::uint64_t entity_declarations = 0;
	bool root_seen = false;

	// called for an element whose content was passed over; range is in the document
	void (*on_plain_text)(void* user, const text_range& range) = nullptr;
	void (*on_comment)(void* user, const XML_Char* text) = nullptr;
	void* user = nullptr;

	xml_read_status status = xml_read_status::done;
	std::string message;
	std::uint64_t error_line = 0, error_column = 0;
};

// Sets the reader up over parser and a regular file open for reading in binary mode, at
// its start; the file is read again where text is to be fed after all. The parser's user
// data is the caller's, and must point to an object whose first member is the address of
// the reader (an xml_reader*): the reader adds comment, XML declaration and entity
// declaration handlers of its own, which find it there; comments go on to on_comment.
void init_xml_reader(xml_reader& r, XML_Parser parser, std::FILE* file);

// Every handler the caller sets calls this first.
inline void note_event(xml_reader& r)
{
	++r.events;
	r.last_event_fed = r.fed;
}

// From a start-element handler: asks that the element's content, when it is plain text
// (plain_text.h) up to the element's end tag, be handed to on_plain_text as a range of the
// file instead of to the character-data handler. Whether it is, only the callback tells.
void want_plain_content(xml_reader& r);

// Feeds the whole document to expat, passing over the plain text asked for; returns how it
// ended (also in r.status, with r.message).
xml_read_status read_xml(xml_reader& r);

// From a handler: stops the reading, which then ends as stopped with message.
void stop_xml(xml_reader& r, std::string message);

// The line of the event being handled, counted as expat counts, passed-over text included.
std::uint64_t current_line(const xml_reader& r);

// The file offset of the event being handled (expat's byte index, passed-over text included).
std::uint64_t current_offset(const xml_reader& r);

} // namespace mirvek
