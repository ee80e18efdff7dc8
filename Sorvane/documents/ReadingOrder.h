#pragma once

#include "TextRecognizer.h"

#include <vector>

namespace sorvane::DocumentConverter {

// Sorts recognised lines in place into reading order: from the top of the page down, and lines whose vertical
// centres lie within 0.01 of each other (1 % of the picture's height) from left to right. Lines that compare
// neither way keep the order in which the recogniser returned them.
//
// The comparison is not transitive (a line can sit within the tolerance of two lines that are not within it
// of each other), so a standard library sort, which relies on a strict weak ordering, could misbehave on it.
// This is our own stable merge sort over natural runs instead, which needs nothing of the comparison but an
// answer: it always ends, keeps every line exactly once, and leaves lines that are already in order as they
// are.
void sortIntoReadingOrder(std::vector<TextRecognizer::Line>& observations);

} // namespace sorvane::DocumentConverter
