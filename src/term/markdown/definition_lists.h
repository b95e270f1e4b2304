#pragma once

#include <cmark-gfm.h>

namespace rirederud::term::markdown {

enum class DefinitionPart { list, term, description };

// Turns paragraphs of the form
//
//   Term
//   : Description
//
// (and a term paragraph followed by a paragraph that opens with ": ") into
// custom blocks: a list holding terms, each with the descriptions after it.
void gather_definition_lists(cmark_node* document);

// Which part of a definition list a custom block is, if it is one.
bool is_definition_part(cmark_node* node, DefinitionPart part);

}  // namespace rirederud::term::markdown
