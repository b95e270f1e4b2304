#include "term/markdown/definition_lists.h"

#include <cstring>
#include <string>
#include <vector>

namespace rirederud::term::markdown {
namespace {

// Custom blocks are told apart by the address of one of these tags.
DefinitionPart kListTag = DefinitionPart::list;
DefinitionPart kTermTag = DefinitionPart::term;
DefinitionPart kDescriptionTag = DefinitionPart::description;

DefinitionPart* tag_of(DefinitionPart part) {
  switch (part) {
    case DefinitionPart::list:
      return &kListTag;
    case DefinitionPart::term:
      return &kTermTag;
    case DefinitionPart::description:
      return &kDescriptionTag;
  }
  return nullptr;
}

cmark_node* new_part(DefinitionPart part) {
  auto* node = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
  cmark_node_set_user_data(node, tag_of(part));
  return node;
}

bool is_break(cmark_node* node) {
  auto type = cmark_node_get_type(node);
  return type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK;
}

bool opens_description(cmark_node* first_of_line) {
  if (first_of_line == nullptr || cmark_node_get_type(first_of_line) != CMARK_NODE_TEXT) return false;
  const char* text = cmark_node_get_literal(first_of_line);
  return text != nullptr && text[0] == ':' && (text[1] == ' ' || text[1] == '\t');
}

// The first inline node of each line of a paragraph.
std::vector<cmark_node*> line_starts(cmark_node* paragraph) {
  std::vector<cmark_node*> starts;
  bool at_start = true;
  for (auto* child = cmark_node_first_child(paragraph); child; child = cmark_node_next(child)) {
    if (is_break(child)) {
      at_start = true;
    } else if (at_start) {
      starts.push_back(child);
      at_start = false;
    }
  }
  return starts;
}

void strip_description_marker(cmark_node* text) {
  std::string literal = cmark_node_get_literal(text);
  auto start = literal.find_first_not_of(" \t", 1);
  literal = start == std::string::npos ? std::string{} : literal.substr(start);
  if (literal.empty()) {
    cmark_node_free(text);
  } else {
    cmark_node_set_literal(text, literal.c_str());
  }
}

// Moves the inline nodes of a paragraph, from `from` up to (not including)
// `until`, into a new part; the break before `until` is dropped.
void move_line_range(cmark_node* from, cmark_node* until, cmark_node* part) {
  auto* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
  cmark_node_append_child(part, paragraph);
  for (auto* node = from; node && node != until;) {
    auto* next = cmark_node_next(node);
    bool trailing_break = is_break(node) && (next == nullptr || next == until);
    if (trailing_break) {
      cmark_node_free(node);
    } else {
      cmark_node_append_child(paragraph, node);
    }
    node = next;
  }
  if (auto* first = cmark_node_first_child(paragraph); opens_description(first))
    strip_description_marker(first);
}

// Each line of a term paragraph is a term of its own.
void move_terms(cmark_node* paragraph, cmark_node* until, cmark_node* list) {
  auto starts = line_starts(paragraph);
  for (std::size_t i = 0; i < starts.size() && starts[i] != until; ++i) {
    auto* term = new_part(DefinitionPart::term);
    cmark_node_append_child(list, term);
    cmark_node* next = i + 1 < starts.size() ? starts[i + 1] : nullptr;
    move_line_range(starts[i], next == nullptr ? until : next, term);
  }
}

void move_descriptions(const std::vector<cmark_node*>& starts, std::size_t first, cmark_node* list) {
  std::vector<cmark_node*> openers;
  for (std::size_t i = first; i < starts.size(); ++i) {
    if (opens_description(starts[i])) openers.push_back(starts[i]);
  }
  for (std::size_t i = 0; i < openers.size(); ++i) {
    auto* description = new_part(DefinitionPart::description);
    cmark_node_append_child(list, description);
    move_line_range(openers[i], i + 1 < openers.size() ? openers[i + 1] : nullptr, description);
  }
}

// A cheap look for a line that starts with a colon, so that most paragraphs
// are passed over without work.
bool may_hold_description(cmark_node* paragraph) {
  bool at_start = true;
  for (auto* child = cmark_node_first_child(paragraph); child; child = cmark_node_next(child)) {
    if (is_break(child)) {
      at_start = true;
      continue;
    }
    if (at_start && cmark_node_get_type(child) == CMARK_NODE_TEXT) {
      const char* text = cmark_node_get_literal(child);
      if (text != nullptr && text[0] == ':') return true;
    }
    at_start = false;
  }
  return false;
}

void gather_from(cmark_node* paragraph, std::vector<OwnedNode>& detached) {
  if (!may_hold_description(paragraph)) return;
  // The parser may have split ": text" into several text nodes.
  cmark_consolidate_text_nodes(paragraph);
  auto retire = [&detached](cmark_node* node) {
    cmark_node_unlink(node);
    detached.emplace_back(node);
  };
  auto starts = line_starts(paragraph);
  if (starts.empty()) return;
  auto* previous = cmark_node_previous(paragraph);
  if (opens_description(starts.front())) {
    // A description set off from its term by a blank line.
    if (previous == nullptr) return;
    if (is_definition_part(previous, DefinitionPart::list)) {
      move_descriptions(starts, 0, previous);
      retire(paragraph);
      return;
    }
    if (cmark_node_get_type(previous) != CMARK_NODE_PARAGRAPH) return;
    auto* list = new_part(DefinitionPart::list);
    cmark_node_insert_before(previous, list);
    cmark_consolidate_text_nodes(previous);
    move_terms(previous, nullptr, list);
    retire(previous);
    move_descriptions(starts, 0, list);
    retire(paragraph);
    return;
  }
  std::size_t first_description = 1;
  while (first_description < starts.size() && !opens_description(starts[first_description]))
    ++first_description;
  if (first_description == starts.size()) return;
  auto* list = new_part(DefinitionPart::list);
  cmark_node_insert_before(paragraph, list);
  move_terms(paragraph, starts[first_description], list);
  move_descriptions(starts, first_description, list);
  retire(paragraph);
}

}  // namespace

bool is_definition_part(cmark_node* node, DefinitionPart part) {
  return node != nullptr && cmark_node_get_type(node) == CMARK_NODE_CUSTOM_BLOCK &&
         cmark_node_get_user_data(node) == tag_of(part);
}

std::vector<OwnedNode> gather_definition_lists(cmark_node* document) {
  // Only blocks are visited: the inline nodes, by far the most, cannot hold
  // paragraphs.
  std::vector<cmark_node*> paragraphs;
  std::vector<cmark_node*> pending{document};
  while (!pending.empty()) {
    auto* node = pending.back();
    pending.pop_back();
    auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_PARAGRAPH) {
      paragraphs.push_back(node);
      continue;
    }
    if (type == CMARK_NODE_HEADING || type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK)
      continue;
    // Children go on the stack in reverse so that they come off in document order.
    for (auto* child = cmark_node_last_child(node); child; child = cmark_node_previous(child)) {
      if ((cmark_node_get_type(child) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK)
        pending.push_back(child);
    }
  }
  std::vector<OwnedNode> detached;
  for (auto* paragraph : paragraphs) gather_from(paragraph, detached);
  return detached;
}

}  // namespace rirederud::term::markdown
