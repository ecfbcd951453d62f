/*
 * Keeps the sibling and parent links of a page's nodes consistent: Add creates a loose node, and
 * Append and InsertBefore detach a node before linking it in, so a move needs no separate Remove.
 */
#include "news/html_tree.h"

namespace talmora::news {

const std::string* HtmlNode::Attribute(std::string_view attribute) const {
  for (const HtmlAttribute& a : attributes) {
    if (a.name == attribute) return &a.value;
  }
  return nullptr;
}

HtmlTree::HtmlTree() : nodes_(std::make_unique<std::deque<HtmlNode>>()) {
  root_ = Add(HtmlNode::Kind::kDocument);
}

HtmlNode* HtmlTree::Add(HtmlNode::Kind kind) {
  // A deque does not move its elements when it grows at the end, so pointers to earlier nodes stay
  // valid.
  HtmlNode& node = nodes_->emplace_back();
  node.kind = kind;
  return &node;
}

void HtmlTree::Remove(HtmlNode* node) {
  HtmlNode* parent = node->parent;
  if (parent == nullptr) return;
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    parent->first_child = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    parent->last_child = node->previous;
  }
  node->parent = node->previous = node->next = nullptr;
}

void HtmlTree::Append(HtmlNode* parent, HtmlNode* child) {
  Remove(child);
  child->parent = parent;
  child->previous = parent->last_child;
  if (parent->last_child != nullptr) {
    parent->last_child->next = child;
  } else {
    parent->first_child = child;
  }
  parent->last_child = child;
}

void HtmlTree::InsertBefore(HtmlNode* before, HtmlNode* child) {
  // Must come before the links of `before` are read, since `child` may be its previous sibling.
  Remove(child);
  HtmlNode* parent = before->parent;
  child->parent = parent;
  child->next = before;
  child->previous = before->previous;
  if (before->previous != nullptr) {
    before->previous->next = child;
  } else {
    parent->first_child = child;
  }
  before->previous = child;
}

}  // namespace talmora::news
