#pragma once

#include <cmark-gfm.h>

#include <memory>
#include <vector>

namespace rirederud::term::markdown {

enum class DefinitionPart { list, term, description };

struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using OwnedNode = std::unique_ptr<cmark_node, NodeDeleter>;

// Turns paragraphs of the form
//
//   Term
//   : Description
//
// (and a term paragraph followed by a paragraph that opens with ": ") into
// custom blocks: a list holding terms, each with the descriptions after it.
// The text of the moved inline nodes still lives in the paragraphs they came
// from, so those come back detached and must outlive the document's use.
std::vector<OwnedNode> gather_definition_lists(cmark_node* document);

// Which part of a definition list a custom block is, if it is one.
bool is_definition_part(cmark_node* node, DefinitionPart part);

}  // namespace rirederud::term::markdown
