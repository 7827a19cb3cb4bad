// Number writing: the three ways values become text, for the writer and the check to include at once.
#pragma once

#include "fixed_double.h" // format_fixed6: a double with six decimals
#include "fixed_text.h"   // format_fixed6_text: the same from a decimal text's digits, where they settle it
#include "int_format.h"   // format_int32, format_decimal: integers
