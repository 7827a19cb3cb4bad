// mirvek_obj FILE.dae: writes the geometry of a COLLADA document as OBJ text to standard output.
#include "conversion.h"

#include <cstdio>

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fputs("usage: mirvek_obj FILE.dae\n", stderr);
		return 1;
	}
	std::setvbuf(stdout, nullptr, _IONBF, 0); // output is buffered by the writer
	return convert_document(argv[1], stdout, stderr); // further arguments are ignored
}
