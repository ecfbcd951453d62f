/*
 * Builds an HTML tree from a page in one pass, repairing broken markup much as browsers do.
 * ParseHtml decodes the page and hands it to a TreeBuilder, whose Run pulls tokens one by one and
 * sends each through Dispatch to Foreign or to Process, which picks a method by mode_. These
 * methods share the stack of open elements and the list of active formatting elements, and may
 * change mode_ and process the same token again. The builder also tells the tokenizer how to read
 * what follows. Passing a limit sets stop_, which Run checks after each token.
 */
#include "news/html_parser.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "news/html_elements.h"
#include "news/html_tokenizer.h"

namespace talmora::news {
namespace {

using Kind = HtmlToken::Kind;
using Space = HtmlNode::Space;

// Selects the rules Process applies to the next token. kText and kInTableText are detours that end
// by going back to original_mode_; the others are left by setting mode_ directly. Template content
// has no mode of its own and is read with kInBody.
enum class Mode {
  kInitial,
  kBeforeHtml,
  kBeforeHead,
  kInHead,
  kInHeadNoscript,
  kAfterHead,
  kInBody,
  kText,
  kInTable,
  kInTableText,
  kInCaption,
  kInColumnGroup,
  kInTableBody,
  kInRow,
  kInCell,
  kInSelect,
  kInSelectInTable,
  kAfterBody,
  kInFrameset,
  kAfterFrameset,
  kAfterAfterBody,
  kAfterAfterFrameset,
};

// Compares exactly, case included, and the lists passed to it are in lower case.
bool In(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Just these five ASCII characters count as blank; a no-break space does not, so it opens the body
// or leaves a table like any other text.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// True for empty text as well.
bool AllBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlank); }
size_t LeadingBlanks(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsBlank(text[n])) ++n;
  return n;
}

// Why parsing stopped early.
struct Stop {
  // Kept in stop_ until Run returns it.
  Error error;
};

// An entry of the list of active formatting elements: an element, or a marker (null).
struct FormattingEntry {
  HtmlNode* node = nullptr;
};

// Serves one page: construct it, call Run once, and call TakeTree only when Run returned no error.
// The input and the context are not copied here as far as the context goes, so the context must
// outlive the builder.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view input, const Context& context, const HtmlLimits& limits)
      : tokenizer_(input, limits.attributes), context_(context), limits_(limits) {
    // A page larger than the byte limit sets stop_ here already; Run then returns the error after
    // its first token.
    Charge(input.size());
  }

  // Returns the error that ended parsing early, or nothing when the whole page was read. The same
  // token object is reused for each round, so methods may move its parts out or rewrite them.
  std::optional<Error> Run() {
    HtmlToken token;
    size_t tokens = 0;
    while (true) {
      // Whether CDATA is allowed depends on the element open right now, so this must be set before
      // each Next and after the previous token has changed the stack.
      tokenizer_.AllowCdata(!stack_.empty() && Current()->space != Space::kHtml);
      tokenizer_.Next(token);
      // True for token 1, then 1025, 2049 and so on, so a context that has already ended is
      // noticed at once and a running parse asks it only rarely.
      if (++tokens % 1024 == 1) {
        if (auto err = context_.Err(); !err) return err.error();
      }
      // Comments and doctypes count as tags here too. A page with exactly the permitted number
      // passes; the next one is refused.
      if (token.kind != Kind::kCharacters && token.kind != Kind::kEnd && ++tags_ > limits_.tags)
        return Error("news page has too many tags");
      // Tested before Dispatch, so no element is made from such a tag.
      if (token.kind == Kind::kStartTag && token.written_attributes > limits_.attributes)
        return Error("news page has an element with too many attributes");
      Dispatch(token);
      // Methods carry on after stop_ is set, so the tree may overshoot a limit by the work of one
      // token before this line ends the parse.
      if (stop_) return stop_->error;
      // The end token is dispatched before returning, because it makes the html, head and body
      // that are still missing and flushes table text that is waiting.
      if (token.kind == Kind::kEnd) return std::nullopt;
    }
  }

  // Moves the tree out, so the node pointers held by the builder must not be used through it
  // afterwards.
  HtmlTree TakeTree() { return std::move(tree_); }

 private:
  // ---- memory, nesting ----

  void Charge(size_t bytes) {
    // The sum only grows: nodes taken out of the tree later are not credited back.
    bytes_ += bytes;
    // The first reason is kept; a later limit does not replace it.
    if (bytes_ > limits_.bytes && !stop_) stop_ = Stop{Error("news page is too large to read")};
  }

  // Assumes that a string with a capacity of 15 or less keeps its text inside the object and costs
  // no block. A capacity of 30 counts as 31 with the terminating zero.
  static size_t HeapBytes(const std::string& text) {
    return text.capacity() > 15 ? text.capacity() + 1 : 0;
  }

  // What a new element costs: the node, its name and its attributes, with the allocator's own
  // bookkeeping.
  void ChargeElement(const HtmlNode& node) {
    size_t bytes = sizeof(HtmlNode) + 16 + HeapBytes(node.name);
    // The attribute array is one more block, hence its own 16 bytes; an element without attributes
    // has none.
    if (!node.attributes.empty()) bytes += node.attributes.size() * sizeof(HtmlAttribute) + 16;
    for (const HtmlAttribute& a : node.attributes) bytes += HeapBytes(a.name) + HeapBytes(a.value);
    Charge(bytes);
  }

  // ---- the stack of open elements ----

  HtmlNode* Current() const { return stack_.back(); }

  // The element that passes the limit is still pushed, so callers can rely on Current() being the
  // node they gave.
  void Push(HtmlNode* node) {
    stack_.push_back(node);
    if (stack_.size() > limits_.nesting && !stop_)
      stop_ = Stop{Error("news page nests elements too deeply")};
  }
  void Pop() { stack_.pop_back(); }

  bool OnStack(const HtmlNode* node) const {
    return std::find(stack_.begin(), stack_.end(), node) != stack_.end();
  }
  // Takes out just this entry and leaves the elements above it open, unlike PopUntil.
  void RemoveFromStack(const HtmlNode* node) {
    auto it = std::find(stack_.begin(), stack_.end(), node);
    if (it != stack_.end()) stack_.erase(it);
  }

  // Pops up to and including the nearest HTML element with one of the names. Without a match it
  // empties the stack, and Current() on an empty stack is invalid, so a match must be known to be
  // open before calling.
  void PopUntil(std::initializer_list<std::string_view> names) {
    while (!stack_.empty()) {
      HtmlNode* node = Current();
      Pop();
      if (node->space == Space::kHtml && In(node->name, names)) return;
    }
  }
  void PopUntil(std::string_view name) { PopUntil({name}); }

  enum class Scope { kDefault, kListItem, kButton, kTable, kSelect };

  // Tells where a search down the stack has to give up. List item and button scope add boundaries
  // to the default ones, table scope has its own shorter list, and select scope turns the list
  // round.
  bool Boundary(const HtmlNode* node, Scope scope) const {
    switch (scope) {
      case Scope::kDefault: return ScopeBoundary(*node);
      case Scope::kListItem: return ScopeBoundary(*node) || node->Is("ol") || node->Is("ul");
      case Scope::kButton: return ScopeBoundary(*node) || node->Is("button");
      // Cells are no boundary here, so an end tag for the table is found from inside a td.
      case Scope::kTable:
        return node->space == Space::kHtml && In(node->name, {"html", "table", "template"});
      // Everything except optgroup and option ends the search.
      case Scope::kSelect:
        return !(node->space == Space::kHtml && In(node->name, {"optgroup", "option"}));
    }
    return true;
  }

  bool InScope(std::initializer_list<std::string_view> names, Scope scope = Scope::kDefault) const {
    for (size_t k = stack_.size(); k-- > 0;) {
      const HtmlNode* node = stack_[k];
      // The name is compared before the boundary, so an element that is itself a boundary, such as
      // table, can still be found.
      if (node->space == Space::kHtml && In(node->name, names)) return true;
      if (Boundary(node, scope)) return false;
    }
    return false;
  }
  bool InScope(std::string_view name, Scope scope = Scope::kDefault) const {
    return InScope({name}, scope);
  }
  // Looks for this very node rather than its name, since another element of the same name may be
  // open above it.
  bool NodeInScope(const HtmlNode* target) const {
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k] == target) return true;
      if (Boundary(stack_[k], Scope::kDefault)) return false;
    }
    return false;
  }

  // Closes elements whose end tags may be left out, and stops at the first other one. With except
  // set to li and a stack of ul, li, p, the p is popped and li stays for the caller to close.
  void GenerateImpliedEndTags(std::string_view except = {}) {
    while (!stack_.empty() && Current()->space == Space::kHtml &&
           In(Current()->name,
              {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}) &&
           Current()->name != except) {
      Pop();
    }
  }

  // Run before a block is inserted, because a p cannot hold one. An open button hides a p outside
  // it, so that p stays open.
  void ClosePInButtonScope() {
    if (!InScope("p", Scope::kButton)) return;
    GenerateImpliedEndTags("p");
    PopUntil("p");
  }

  // ---- inserting ----

  HtmlNode* MakeElement(std::string_view name, std::vector<HtmlAttribute> attributes, Space space) {
    // The new node is neither attached nor pushed yet; the caller does both, which lets clones be
    // placed elsewhere than at the current element.
    HtmlNode* node = tree_.Add(HtmlNode::Kind::kElement);
    node->name = name;
    node->space = space;
    node->attributes = std::move(attributes);
    ChargeElement(*node);
    return node;
  }

  // Where a node goes: right before a given sibling, or last in the parent.
  struct Place {
    HtmlNode* parent;
    HtmlNode* before;  // null: at the end
  };

  // Normally answers the end of target. While foster_parenting_ is set and target is part of a
  // table's frame, it answers the spot just before the innermost open table, so that stray content
  // ends up outside the table.
  Place PlaceFor(HtmlNode* target) const {
    if (foster_parenting_ && target->space == Space::kHtml &&
        In(target->name, {"table", "tbody", "tfoot", "thead", "tr"})) {
      for (size_t k = stack_.size(); k-- > 0;) {
        if (!stack_[k]->Is("table")) continue;
        if (stack_[k]->parent != nullptr) return {stack_[k]->parent, stack_[k]};
        // A table that has been detached from the tree has no spot before it, so the element below
        // it on the stack takes the content. Index 0 holds html, so there is one below.
        return {stack_[k - 1], nullptr};
      }
      return {stack_.front(), nullptr};
    }
    return {target, nullptr};
  }

  static void PutAt(const Place& place, HtmlNode* node) {
    if (place.before != nullptr) {
      HtmlTree::InsertBefore(place.before, node);
    } else {
      HtmlTree::Append(place.parent, node);
    }
  }

  // Attaches the element and makes it current. Void elements are inserted the same way and popped
  // by the caller.
  HtmlNode* Insert(std::string_view name, std::vector<HtmlAttribute> attributes = {},
                   Space space = Space::kHtml) {
    HtmlNode* node = MakeElement(name, std::move(attributes), space);
    PutAt(PlaceFor(Current()), node);
    Push(node);
    return node;
  }
  HtmlNode* Insert(HtmlToken& token, Space space = Space::kHtml) {
    // Moves the attributes out but leaves the name, so callers may still read token.name
    // afterwards, though not its attributes.
    return Insert(token.name, std::move(token.attributes), space);
  }

  // Joins text to a text node directly before the insertion point, so a run split over several
  // tokens becomes one node.
  void InsertText(std::string_view text) {
    if (text.empty()) return;
    const Place place = PlaceFor(Current());
    // With fostered text the neighbour is whatever stands before the table, not the last child of
    // its parent.
    HtmlNode* previous =
        place.before != nullptr ? place.before->previous : place.parent->last_child;
    if (place.parent->kind == HtmlNode::Kind::kDocument) return;
    if (previous != nullptr && previous->kind == HtmlNode::Kind::kText) {
      const size_t before = HeapBytes(previous->text);
      previous->text.append(text);
      // Appending does not shrink the capacity, so the difference cannot go below zero. Growth
      // from 15 to 30 charges 31; an append that fits the present capacity charges nothing.
      Charge(HeapBytes(previous->text) - before);
      return;
    }
    HtmlNode* node = tree_.Add(HtmlNode::Kind::kText);
    node->text.assign(text);
    Charge(sizeof(HtmlNode) + 16 + HeapBytes(node->text));
    PutAt(place, node);
  }

  // Keeps an empty comment node without the comment's text. The node still separates the text on
  // its two sides, which InsertText would otherwise join.
  void InsertComment() {
    const Place place = PlaceFor(Current());
    HtmlNode* node = tree_.Add(HtmlNode::Kind::kComment);
    Charge(sizeof(HtmlNode) + 16);
    PutAt(place, node);
  }

  // ---- active formatting elements ----

  static bool SameElement(const HtmlNode* a, const HtmlNode* b) {
    if (a->name != b->name || a->space != b->space ||
        a->attributes.size() != b->attributes.size()) {
      return false;
    }
    // Equal counts were checked above, so finding each attribute of a in b is enough, and their
    // order does not matter.
    for (const HtmlAttribute& attribute : a->attributes) {
      const std::string* value = b->Attribute(attribute.name);
      if (value == nullptr || *value != attribute.value) return false;
    }
    return true;
  }

  void PushFormatting(HtmlNode* node) {
    // At most three alike entries after the last marker: the earliest goes.
    size_t alike = 0, earliest = 0;
    // Walks from the newest entry back, so earliest ends as the lowest matching index.
    for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].node != nullptr;) {
      if (SameElement(formatting_[k].node, node)) {
        ++alike;
        earliest = k;
      }
    }
    // With three alike b entries at 0, 1 and 2, a fourth removes entry 0. This keeps a page that
    // repeats an unclosed tag from having ever more clones rebuilt in each paragraph.
    if (alike >= 3) formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest));
    formatting_.push_back({node});
  }

  // A marker fences off a cell, caption, object or template: formatting begun outside is not
  // rebuilt inside, and the entries made inside are dropped together when it closes.
  void PushMarker() { formatting_.push_back({nullptr}); }

  // Removes the marker too. With no marker left, it empties the list.
  void ClearFormattingToMarker() {
    while (!formatting_.empty()) {
      const bool marker = formatting_.back().node == nullptr;
      formatting_.pop_back();
      if (marker) return;
    }
  }

  std::optional<size_t> FormattingIndex(const HtmlNode* node) const {
    for (size_t k = formatting_.size(); k-- > 0;) {
      if (formatting_[k].node == node) return k;
    }
    return std::nullopt;
  }

  HtmlNode* CloneElement(const HtmlNode* node) {
    return MakeElement(node->name, node->attributes, node->space);
  }

  // Reopens formatting that was closed only because its block ended. With a p holding an unclosed
  // b, the end of p takes b off the stack but not off the list, so text after it gets a clone of
  // b. Call it before inserting inline content.
  void ReconstructFormatting() {
    if (formatting_.empty()) return;
    size_t k = formatting_.size() - 1;
    // The newest entry being a marker or still open means there is nothing to reopen.
    if (formatting_[k].node == nullptr || OnStack(formatting_[k].node)) return;
    // Goes back to the oldest entry of the closed run, since clones must be nested in the order
    // the originals were opened.
    while (k > 0) {
      if (formatting_[k - 1].node == nullptr || OnStack(formatting_[k - 1].node)) break;
      --k;
    }
    for (; k < formatting_.size(); ++k) {
      HtmlNode* clone = CloneElement(formatting_[k].node);
      PutAt(PlaceFor(Current()), clone);
      Push(clone);
      // The entry must point to the clone; otherwise OnStack would fail for it and the next text
      // would clone it again.
      formatting_[k].node = clone;
      if (stop_) return;
    }
  }

  // The adoption agency: an end tag of a formatting element that is not the innermost open
  // element moves what lies between so that the formatting still applies, as browsers do.
  void AdoptionAgency(std::string_view subject) {
    // The simple case: the current element has the name but is not in the formatting list, so
    // there is nothing to rearrange.
    HtmlNode* current = Current();
    if (current->Is(subject) && !FormattingIndex(current)) {
      Pop();
      return;
    }
    // Each round handles one formatting element. For b, 1, p, 2, end of b, 3, end of p, the first
    // round makes p a sibling after b and wraps 2 in a new b inside p; the second closes that new
    // b. So 3 lands in p unformatted. Eight rounds bound the work of one end tag.
    for (int outer = 0; outer < 8; ++outer) {
      std::optional<size_t> fe_index;
      for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].node != nullptr;) {
        if (formatting_[k].node->Is(subject)) {
          fe_index = k;
          break;
        }
      }
      // No entry since the last marker: the tag is treated like that of an ordinary element.
      if (!fe_index) return AnyOtherEndTag(subject);
      HtmlNode* fe = formatting_[*fe_index].node;
      // The element was already closed along with its block, so forgetting the entry is all that
      // is left; it will not be reopened.
      if (!OnStack(fe)) {
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(*fe_index));
        return;
      }
      // A table cell or another scope edge lies between, and formatting outside it must not be
      // changed from within.
      if (!NodeInScope(fe)) return;
      const size_t fe_stack =
          static_cast<size_t>(std::find(stack_.begin(), stack_.end(), fe) - stack_.begin());
      HtmlNode* furthest = nullptr;
      size_t furthest_stack = 0;
      // The first special element above the formatting element, that is the outermost block inside
      // it.
      for (size_t k = fe_stack + 1; k < stack_.size(); ++k) {
        if (Special(*stack_[k])) {
          furthest = stack_[k];
          furthest_stack = k;
          break;
        }
      }
      if (furthest == nullptr) {
        // Without a block inside, closing the element and all above it suffices. Inline elements
        // closed here keep their own entries and are reopened with the next text.
        stack_.resize(fe_stack);
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(*fe_index));
        return;
      }
      // html is at index 0 and is no formatting element, so fe_stack is at least 1.
      HtmlNode* common_ancestor = stack_[fe_stack - 1];
      // The place in the formatting list where the replacement for fe will go, so that it keeps
      // its order among the entries that are cloned below.
      size_t bookmark = *fe_index;
      HtmlNode* node = furthest;
      HtmlNode* last = furthest;
      size_t node_stack = furthest_stack;
      // Walks down the stack from the block to fe. Elements with a formatting entry are replaced
      // by clones that wrap what was gathered so far, and the others are taken off the stack.
      for (int inner = 1;; ++inner) {
        --node_stack;
        node = stack_[node_stack];
        if (node == fe) break;
        std::optional<size_t> entry = FormattingIndex(node);
        // From the fourth step on entries are dropped instead of cloned, so one round makes at
        // most three clones here whatever the nesting.
        if (inner > 3 && entry) {
          formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(*entry));
          // The erased entry stood before the bookmark, so everything after it moved down by one,
          // the bookmark from 4 to 3 for example.
          if (*entry < bookmark) --bookmark;
          entry.reset();
        }
        if (!entry) {
          // Elements above shift down but node_stack does not, so the decrement at the loop's
          // start reaches the next lower element.
          stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(node_stack));
          continue;
        }
        HtmlNode* clone = CloneElement(node);
        formatting_[*entry].node = clone;
        stack_[node_stack] = clone;
        node = clone;
        // Only the innermost clone moves the bookmark, to just after its entry. With b at 0 and i
        // at 1 it becomes 2, and the new b is listed after the new i.
        if (last == furthest) bookmark = *entry + 1;
        HtmlTree::Append(node, last);
        last = node;
      }
      // Goes through PlaceFor because the common ancestor may be a table while foster parenting is
      // on.
      PutAt(PlaceFor(common_ancestor), last);
      // The block's children move into a clone of fe, which then becomes the block's only child,
      // so the formatting covers what had been read so far.
      HtmlNode* wrapper = CloneElement(fe);
      while (furthest->first_child != nullptr) HtmlTree::Append(wrapper, furthest->first_child);
      HtmlTree::Append(furthest, wrapper);
      // The formatting entry moves to the bookmark, the element to just inside the block.
      const size_t old_entry = *FormattingIndex(fe);
      // Inserting first and erasing second means the old index may have shifted. From 0 with
      // bookmark 2 it stays 0; from 0 with bookmark 0 it becomes 1.
      formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark), {wrapper});
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(old_entry < bookmark
                                                                              ? old_entry
                                                                              : old_entry + 1));
      RemoveFromStack(fe);
      // Looked up afresh, since the erasures above have changed the block's index.
      auto at = std::find(stack_.begin(), stack_.end(), furthest);
      stack_.insert(at + 1, wrapper);
      if (stack_.size() > limits_.nesting && !stop_)
        stop_ = Stop{Error("news page nests elements too deeply")};
      if (stop_) return;
    }
  }

  // Closes the nearest open element of that name with all above it. A special element on the way
  // ends the search and the tag is ignored, so a stray end tag of span in a div cannot close a
  // span around that div.
  void AnyOtherEndTag(std::string_view name) {
    for (size_t k = stack_.size(); k-- > 0;) {
      HtmlNode* node = stack_[k];
      if (node->Is(name)) {
        GenerateImpliedEndTags(name);
        stack_.resize(k);
        return;
      }
      if (Special(*node)) return;
    }
  }

  // ---- modes ----

  void ResetMode() {
    // Works out the mode from the open elements after a table, select or template was closed, from
    // the innermost outwards. After a select in a td, the td is met first and gives kInCell.
    for (size_t k = stack_.size(); k-- > 0;) {
      const HtmlNode* node = stack_[k];
      const bool last = k == 0;
      if (node->space != Space::kHtml) {
        if (last) break;
        continue;
      }
      const std::string& n = node->name;
      if (n == "select") {
        // Looks below the select for a table, because table tags must then be able to close the
        // select. A template in between hides the table.
        for (size_t j = k; j-- > 0;) {
          if (stack_[j]->Is("template")) break;
          if (stack_[j]->Is("table")) {
            mode_ = Mode::kInSelectInTable;
            return;
          }
        }
        mode_ = Mode::kInSelect;
        return;
      }
      if ((n == "td" || n == "th") && !last) return void(mode_ = Mode::kInCell);
      if (n == "tr") return void(mode_ = Mode::kInRow);
      if (In(n, {"tbody", "thead", "tfoot"})) return void(mode_ = Mode::kInTableBody);
      if (n == "caption") return void(mode_ = Mode::kInCaption);
      if (n == "colgroup") return void(mode_ = Mode::kInColumnGroup);
      if (n == "table") return void(mode_ = Mode::kInTable);
      if (n == "template") return void(mode_ = Mode::kInBody);
      if (n == "head" && !last) return void(mode_ = Mode::kInHead);
      if (n == "body") return void(mode_ = Mode::kInBody);
      if (n == "frameset") return void(mode_ = Mode::kInFrameset);
      if (n == "html") {
        // Only html is left to decide: without a head element the head has yet to come, otherwise
        // it is already closed.
        mode_ = head_ == nullptr ? Mode::kBeforeHead : Mode::kAfterHead;
        return;
      }
      if (last) break;
    }
    mode_ = Mode::kInBody;
  }

  // For elements whose content is text only. The tokenizer must be switched before the next token
  // is read, and mode_ saved before it is overwritten.
  void TextElement(HtmlToken& token, HtmlTokenizer::Content content) {
    Insert(token);
    tokenizer_.SetContent(content, token.name);
    original_mode_ = mode_;
    mode_ = Mode::kText;
  }

  // Whether the token goes by the rules of HTML content rather than those of svg or math.
  bool HtmlRules(const HtmlToken& token) const {
    // An empty stack means html has not been made yet. The end token goes by the HTML rules even
    // inside svg, so that the current mode sees it.
    if (stack_.empty() || token.kind == Kind::kEnd) return true;
    const HtmlNode* node = Current();
    if (node->space == Space::kHtml) return true;
    const bool start = token.kind == Kind::kStartTag;
    if (MathMlTextIntegrationPoint(*node)) {
      // Two MathML names stay foreign even inside a text integration point.
      if (start && token.name != "mglyph" && token.name != "malignmark") return true;
      if (token.kind == Kind::kCharacters) return true;
    }
    if (node->space == Space::kMathMl && node->name == "annotation-xml" && start &&
        token.name == "svg") {
      return true;
    }
    // End tags at an integration point are left to Foreign, which finds the svg or MathML element
    // they close.
    return HtmlIntegrationPoint(*node) && (start || token.kind == Kind::kCharacters);
  }

  void Dispatch(HtmlToken& token) {
    // Drops one newline directly after the start of pre, listing or textarea. A token that held
    // nothing else is gone entirely.
    if (token.kind == Kind::kCharacters && skip_newline_) {
      skip_newline_ = false;
      if (token.text.starts_with('\n')) token.text.erase(0, 1);
      if (token.text.empty()) return;
    }
    // Cleared before the token is handled, so a flag set while handling it lasts for exactly the
    // next token, and a comment or tag in between preserves the newline.
    skip_newline_ = false;
    if (HtmlRules(token)) return Process(token);
    Foreign(token);
  }

  void Foreign(HtmlToken& token) {
    switch (token.kind) {
      case Kind::kCharacters: {
        std::string text;
        for (char c : token.text) {
          // Zero characters become the replacement character here, whereas InBody drops them.
          if (c == '\0') {
            text += "\xEF\xBF\xBD";
          } else {
            text += c;
          }
        }
        if (!AllBlank(text)) frameset_ok_ = false;
        InsertText(text);
        return;
      }
      case Kind::kStartTag: {
        // A font tag counts as HTML only with one of these attributes; otherwise it becomes an svg
        // or MathML element.
        const bool font_breaks =
            token.name == "font" && std::any_of(token.attributes.begin(), token.attributes.end(),
                                                [](const HtmlAttribute& a) {
                                                  return In(a.name, {"color", "face", "size"});
                                                });
        if (BreaksOutOfForeign(token.name) || font_breaks) {
          // Closes foreign elements up to an HTML element or an integration point, where HTML may
          // stand. A div inside svg and g closes both and lands beside the svg.
          while (!stack_.empty() && Current()->space != Space::kHtml &&
                 !MathMlTextIntegrationPoint(*Current()) && !HtmlIntegrationPoint(*Current())) {
            Pop();
          }
          return Process(token);
        }
        const Space space = Current()->space;
        Insert(token, space);
        // The slash in a self-closing tag counts in foreign content, while ordinary HTML elements
        // ignore it.
        if (token.self_closing) Pop();
        return;
      }
      case Kind::kComment: return InsertComment();
      case Kind::kEndTag: {
        // Searches the foreign elements from the innermost out and closes through the first match.
        // Once the next element down is HTML, the tag is left to the current mode.
        for (size_t k = stack_.size(); k-- > 0;) {
          HtmlNode* node = stack_[k];
          if (k == 0) return;
          if (node->space != Space::kHtml && node->name == token.name) {
            stack_.resize(k);
            return;
          }
          if (k > 0 && stack_[k - 1]->space == Space::kHtml) {
            return Process(token);
          }
        }
        return;
      }
      default: return;
    }
  }

  // Chooses by mode_ at the time of the call. Methods that change mode_ and call it again pass the
  // token on to the new rules, so the order of those two steps matters.
  void Process(HtmlToken& token) {
    switch (mode_) {
      case Mode::kInitial: return Initial(token);
      case Mode::kBeforeHtml: return BeforeHtml(token);
      case Mode::kBeforeHead: return BeforeHead(token);
      case Mode::kInHead: return InHead(token);
      case Mode::kInHeadNoscript: return InHeadNoscript(token);
      case Mode::kAfterHead: return AfterHead(token);
      case Mode::kInBody: return InBody(token);
      case Mode::kText: return Text(token);
      case Mode::kInTable: return InTable(token);
      case Mode::kInTableText: return InTableText(token);
      case Mode::kInCaption: return InCaption(token);
      case Mode::kInColumnGroup: return InColumnGroup(token);
      case Mode::kInTableBody: return InTableBody(token);
      case Mode::kInRow: return InRow(token);
      case Mode::kInCell: return InCell(token);
      case Mode::kInSelect: return InSelect(token);
      case Mode::kInSelectInTable: return InSelectInTable(token);
      case Mode::kAfterBody: return AfterBody(token);
      case Mode::kInFrameset: return InFrameset(token);
      case Mode::kAfterFrameset: return AfterFrameset(token);
      case Mode::kAfterAfterBody: return AfterAfterBody(token);
      case Mode::kAfterAfterFrameset: return AfterAfterFrameset(token);
    }
  }

  // Drops leading white space of a character token; true when nothing is left.
  static bool DropLeadingBlanks(HtmlToken& token) {
    token.text.erase(0, LeadingBlanks(token.text));
    return token.text.empty();
  }

  // Inserts leading white space of a character token; true when nothing is left.
  bool InsertLeadingBlanks(HtmlToken& token) {
    const size_t n = LeadingBlanks(token.text);
    InsertText(std::string_view(token.text).substr(0, n));
    token.text.erase(0, n);
    return token.text.empty();
  }

  void Initial(HtmlToken& token) {
    if (token.kind == Kind::kCharacters && DropLeadingBlanks(token)) return;
    // A comment before the html element leaves no node.
    if (token.kind == Kind::kComment) return;
    if (token.kind == Kind::kDoctype) {
      quirks_ = token.quirks;
      mode_ = Mode::kBeforeHtml;
      return;
    }
    // No doctype came first, which means quirks mode; its one effect here is that a table does not
    // close an open p. The token itself is still to be handled.
    quirks_ = true;
    mode_ = Mode::kBeforeHtml;
    Process(token);
  }

  void BeforeHtml(HtmlToken& token) {
    if (token.kind == Kind::kDoctype || token.kind == Kind::kComment) return;
    if (token.kind == Kind::kCharacters && DropLeadingBlanks(token)) return;
    if (token.kind == Kind::kStartTag && token.name == "html") {
      HtmlNode* html = MakeElement("html", std::move(token.attributes), Space::kHtml);
      HtmlTree::Append(tree_.root(), html);
      Push(html);
      mode_ = Mode::kBeforeHead;
      return;
    }
    // Other end tags are dropped, but these four make the missing html element like any content
    // would.
    if (token.kind == Kind::kEndTag && !In(token.name, {"head", "body", "html", "br"})) return;
    HtmlNode* html = MakeElement("html", {}, Space::kHtml);
    HtmlTree::Append(tree_.root(), html);
    Push(html);
    mode_ = Mode::kBeforeHead;
    // An empty page comes through here with its end token, which then passes through the head
    // modes too: the result is html with an empty head and body.
    Process(token);
  }

  void BeforeHead(HtmlToken& token) {
    if (token.kind == Kind::kCharacters && DropLeadingBlanks(token)) return;
    if (token.kind == Kind::kComment) return InsertComment();
    if (token.kind == Kind::kDoctype) return;
    // InBody ignores a second html tag, so its attributes are not merged into the first.
    if (token.kind == Kind::kStartTag && token.name == "html") return InBody(token);
    if (token.kind == Kind::kStartTag && token.name == "head") {
      head_ = Insert(token);
      mode_ = Mode::kInHead;
      return;
    }
    if (token.kind == Kind::kEndTag && !In(token.name, {"head", "body", "html", "br"})) return;
    head_ = Insert("head");
    mode_ = Mode::kInHead;
    Process(token);
  }

  void InHead(HtmlToken& token) {
    // For two spaces followed by Hi, the spaces go into the head and the token keeps Hi, which
    // then closes the head and opens the body.
    if (token.kind == Kind::kCharacters && InsertLeadingBlanks(token)) return;
    if (token.kind == Kind::kComment) return InsertComment();
    if (token.kind == Kind::kDoctype) return;
    if (token.kind == Kind::kStartTag) {
      const std::string& n = token.name;
      if (n == "html") return InBody(token);
      // These have no content, so they are popped as soon as they are inserted.
      if (In(n, {"base", "basefont", "bgsound", "link", "meta"})) {
        Insert(token);
        Pop();
        return;
      }
      if (n == "title") return TextElement(token, HtmlTokenizer::Content::kRcdata);
      if (n == "noscript") {
        Insert(token);
        mode_ = Mode::kInHeadNoscript;
        return;
      }
      if (n == "noframes" || n == "style")
        return TextElement(token, HtmlTokenizer::Content::kRawText);
      if (n == "script") return TextElement(token, HtmlTokenizer::Content::kScriptData);
      if (n == "template") {
        // The marker pairs with the ClearFormattingToMarker in EndTemplate.
        Insert(token);
        PushMarker();
        frameset_ok_ = false;
        mode_ = Mode::kInBody;
        return;
      }
      if (n == "head") return;
    }
    if (token.kind == Kind::kEndTag) {
      const std::string& n = token.name;
      if (n == "head") {
        Pop();
        mode_ = Mode::kAfterHead;
        return;
      }
      if (n == "template") return EndTemplate();
      if (!In(n, {"body", "html", "br"})) return;
    }
    // Whatever does not belong in the head closes it. Other modes also call InHead, but just with
    // tokens handled above; any other would pop their current element here.
    Pop();
    mode_ = Mode::kAfterHead;
    Process(token);
  }

  void EndTemplate() {
    // A stray end tag must be ignored, since PopUntil without an open template would empty the
    // stack.
    bool open = false;
    for (const HtmlNode* node : stack_) open |= node->Is("template");
    if (!open) return;
    GenerateImpliedEndTags();
    PopUntil("template");
    ClearFormattingToMarker();
    // The mode around the template was not saved, so it is derived from what is still open.
    ResetMode();
  }

  // The content is parsed as markup, as in a browser with scripting off.
  void InHeadNoscript(HtmlToken& token) {
    if (token.kind == Kind::kDoctype) return;
    if (token.kind == Kind::kStartTag && token.name == "html") return InBody(token);
    if (token.kind == Kind::kEndTag && token.name == "noscript") {
      Pop();
      mode_ = Mode::kInHead;
      return;
    }
    if (token.kind == Kind::kCharacters && InsertLeadingBlanks(token)) return;
    if (token.kind == Kind::kComment ||
        (token.kind == Kind::kStartTag &&
         In(token.name, {"basefont", "bgsound", "link", "meta", "noframes", "style"}))) {
      return InHead(token);
    }
    if (token.kind == Kind::kStartTag && In(token.name, {"head", "noscript"})) return;
    if (token.kind == Kind::kEndTag && token.name != "br") return;
    // Anything else ends noscript and goes back to the head rules. An img here therefore also
    // closes the head and lands in the body.
    Pop();
    mode_ = Mode::kInHead;
    Process(token);
  }

  void AfterHead(HtmlToken& token) {
    if (token.kind == Kind::kCharacters && InsertLeadingBlanks(token)) return;
    if (token.kind == Kind::kComment) return InsertComment();
    if (token.kind == Kind::kDoctype) return;
    if (token.kind == Kind::kStartTag) {
      const std::string& n = token.name;
      if (n == "html") return InBody(token);
      if (n == "body") {
        Insert(token);
        // A body that was written out cannot be replaced by a frameset; one that is merely
        // implied, made at the end of this method, still can.
        frameset_ok_ = false;
        mode_ = Mode::kInBody;
        return;
      }
      if (n == "frameset") {
        Insert(token);
        mode_ = Mode::kInFrameset;
        return;
      }
      if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
                 "template", "title"})) {
        // InHead inserts into the current element, so the head returns to the stack for this call.
        // It is removed by pointer rather than popped, because a title or script may now be open
        // above it.
        Push(head_);
        HtmlNode* head = head_;
        InHead(token);
        RemoveFromStack(head);
        return;
      }
      if (n == "head") return;
    }
    if (token.kind == Kind::kEndTag) {
      if (token.name == "template") return InHead(token);
      if (!In(token.name, {"body", "html", "br"})) return;
    }
    Insert("body");
    mode_ = Mode::kInBody;
    Process(token);
  }

  void Text(HtmlToken& token) {
    if (token.kind == Kind::kCharacters) return InsertText(token.text);
    // The page ended inside the element; the text read so far stays in the tree.
    if (token.kind == Kind::kEnd) return;
    // The token that ends the text belongs to this element and is used up here.
    Pop();
    mode_ = original_mode_;
  }

  // ---- in body ----

  void InBody(HtmlToken& token) {
    switch (token.kind) {
      case Kind::kCharacters: {
        std::string text;
        text.reserve(token.text.size());
        for (char c : token.text) {
          // Zero characters are dropped before the empty test, so a token made only of them does
          // not reopen formatting.
          if (c != '\0') text += c;
        }
        if (text.empty()) return;
        // Must come before InsertText, so the text lands inside the reopened elements.
        ReconstructFormatting();
        if (!AllBlank(text)) frameset_ok_ = false;
        InsertText(text);
        return;
      }
      case Kind::kComment: return InsertComment();
      case Kind::kDoctype:
      case Kind::kEnd: return;
      case Kind::kStartTag: return BodyStartTag(token);
      case Kind::kEndTag: return BodyEndTag(token);
    }
  }

  void BodyStartTag(HtmlToken& token) {
    const std::string& n = token.name;
    if (n == "html") return;
    // Handled alike wherever they occur. InHead inserts at the current element, and text elements
    // return to the present mode through original_mode_.
    if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
               "template", "title"})) {
      return InHead(token);
    }
    if (n == "body") {
      frameset_ok_ = false;
      return;
    }
    if (n == "frameset") {
      // Replaces the body while nothing but white space and the like has been read into it.
      if (stack_.size() < 2 || !stack_[1]->Is("body") || !frameset_ok_) return;
      // The body leaves the tree with all it holds, and only html stays open to receive the
      // frameset.
      HtmlTree::Remove(stack_[1]);
      stack_.resize(1);
      Insert(token);
      mode_ = Mode::kInFrameset;
      return;
    }
    if (In(n, {"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
               "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
               "header",  "hgroup",  "main",    "menu",       "nav",        "ol",      "p",
               "search",  "section", "summary", "ul"})) {
      ClosePInButtonScope();
      Insert(token);
      return;
    }
    if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
      ClosePInButtonScope();
      // A heading directly inside a heading closes the first: h1 followed by h2 makes siblings.
      if (In(Current()->name, {"h1", "h2", "h3", "h4", "h5", "h6"}) &&
          Current()->space == Space::kHtml) {
        Pop();
      }
      Insert(token);
      return;
    }
    if (n == "pre" || n == "listing") {
      ClosePInButtonScope();
      Insert(token);
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    }
    if (n == "form") {
      bool template_open = false;
      for (const HtmlNode* node : stack_) template_open |= node->Is("template");
      // form_ stands for the open form, so a nested form tag is ignored. Within a template forms
      // are neither checked against it nor recorded in it.
      if (form_ != nullptr && !template_open) return;
      ClosePInButtonScope();
      HtmlNode* form = Insert(token);
      if (!template_open) form_ = form;
      return;
    }
    if (n == "li" || n == "dd" || n == "dt") {
      frameset_ok_ = false;
      const bool item = n == "li";
      // Ends the previous item when its end tag was left out. In ul, li, div, a new li passes over
      // the div and closes both; in ul, li, ul the inner ul stops the search, so the outer item
      // stays open.
      for (size_t k = stack_.size(); k-- > 0;) {
        const HtmlNode* node = stack_[k];
        const bool match = item ? node->Is("li") : (node->Is("dd") || node->Is("dt"));
        if (match) {
          GenerateImpliedEndTags(node->name);
          stack_.resize(k);
          break;
        }
        if (Special(*node) &&
            !(node->space == Space::kHtml && In(node->name, {"address", "div", "p"}))) {
          break;
        }
      }
      ClosePInButtonScope();
      Insert(token);
      return;
    }
    if (n == "plaintext") {
      ClosePInButtonScope();
      Insert(token);
      tokenizer_.SetContent(HtmlTokenizer::Content::kPlainText, n);
      return;
    }
    if (n == "button") {
      // Buttons do not nest, so an open one is closed first.
      if (InScope("button")) {
        GenerateImpliedEndTags();
        PopUntil("button");
      }
      ReconstructFormatting();
      Insert(token);
      frameset_ok_ = false;
      return;
    }
    if (n == "a") {
      for (size_t k = formatting_.size(); k-- > 0 && formatting_[k].node != nullptr;) {
        HtmlNode* open = formatting_[k].node;
        if (!open->Is("a")) continue;
        // Links do not nest. The adoption agency may give up, as with a table cell between the two
        // links, so the old one is then taken off both lists by hand.
        AdoptionAgency("a");
        if (auto entry = FormattingIndex(open)) {
          formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(*entry));
        }
        RemoveFromStack(open);
        break;
      }
      ReconstructFormatting();
      PushFormatting(Insert(token));
      return;
    }
    if (In(n,
           {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
      ReconstructFormatting();
      PushFormatting(Insert(token));
      return;
    }
    if (n == "nobr") {
      ReconstructFormatting();
      // Reconstruction may itself have reopened a nobr, so the scope is tested after it, and
      // formatting closed by the adoption agency is reopened afterwards.
      if (InScope("nobr")) {
        AdoptionAgency("nobr");
        ReconstructFormatting();
      }
      PushFormatting(Insert(token));
      return;
    }
    if (In(n, {"applet", "marquee", "object"})) {
      ReconstructFormatting();
      Insert(token);
      PushMarker();
      frameset_ok_ = false;
      return;
    }
    if (n == "table") {
      if (!quirks_) ClosePInButtonScope();
      Insert(token);
      frameset_ok_ = false;
      mode_ = Mode::kInTable;
      return;
    }
    if (In(n, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
      ReconstructFormatting();
      // A hidden input shows nothing, so a frameset may still replace the body after it.
      bool hidden = false;
      if (n == "input") {
        for (const HtmlAttribute& a : token.attributes) {
          if (a.name == "type") hidden = LowerEquals(a.value, "hidden");
        }
      }
      Insert(token);
      Pop();
      if (!hidden) frameset_ok_ = false;
      return;
    }
    if (In(n, {"param", "source", "track"})) {
      Insert(token);
      Pop();
      return;
    }
    if (n == "hr") {
      ClosePInButtonScope();
      Insert(token);
      Pop();
      frameset_ok_ = false;
      return;
    }
    if (n == "image") {
      token.name = "img";
      // n refers to token.name and has changed with it, so the second call takes the img branch.
      return BodyStartTag(token);
    }
    if (n == "textarea") {
      Insert(token);
      // Like TextElement, but the first newline of the content is dropped.
      skip_newline_ = true;
      tokenizer_.SetContent(HtmlTokenizer::Content::kRcdata, n);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::kText;
      return;
    }
    if (n == "xmp") {
      ClosePInButtonScope();
      ReconstructFormatting();
      frameset_ok_ = false;
      return TextElement(token, HtmlTokenizer::Content::kRawText);
    }
    if (n == "iframe") {
      frameset_ok_ = false;
      return TextElement(token, HtmlTokenizer::Content::kRawText);
    }
    if (n == "noembed") return TextElement(token, HtmlTokenizer::Content::kRawText);
    if (n == "select") {
      ReconstructFormatting();
      Insert(token);
      frameset_ok_ = false;
      // mode_ is still that of the table part even when its method passed the token on to InBody.
      // In a cell this yields kInSelectInTable, where a td tag closes the select.
      mode_ = In2(mode_, {Mode::kInTable, Mode::kInCaption, Mode::kInTableBody, Mode::kInRow,
                          Mode::kInCell})
                  ? Mode::kInSelectInTable
                  : Mode::kInSelect;
      return;
    }
    if (n == "optgroup" || n == "option") {
      if (Current()->Is("option")) Pop();
      ReconstructFormatting();
      Insert(token);
      return;
    }
    if (n == "rb" || n == "rtc") {
      if (InScope("ruby")) GenerateImpliedEndTags();
      Insert(token);
      return;
    }
    if (n == "rp" || n == "rt") {
      // An open rtc may hold rt and rp, so it is spared, while an open rt before an rp is closed.
      if (InScope("ruby")) GenerateImpliedEndTags("rtc");
      Insert(token);
      return;
    }
    if (n == "math" || n == "svg") {
      ReconstructFormatting();
      Insert(token, n == "math" ? Space::kMathMl : Space::kSvg);
      if (token.self_closing) Pop();
      return;
    }
    // Parts of a table or frameset outside one: the tag is dropped and its content stays.
    if (In(n, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead",
               "tr"})) {
      return;
    }
    // Names not listed above, unknown ones included, become ordinary inline elements.
    ReconstructFormatting();
    Insert(token);
  }

  static bool In2(Mode mode, std::initializer_list<Mode> modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
  }

  // lower must already be in lower case; only text is folded, and only A to Z.
  static bool LowerEquals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  }

  void BodyEndTag(HtmlToken& token) {
    const std::string& n = token.name;
    if (n == "template") return EndTemplate();
    // The body stays on the stack, so content after its end tag can still go into it. An html end
    // tag runs through AfterBody at once and moves on to kAfterAfterBody.
    if (n == "body" || n == "html") {
      if (!InScope("body")) return;
      mode_ = Mode::kAfterBody;
      if (n == "html") Process(token);
      return;
    }
    if (In(n, {"address", "article", "aside",  "blockquote", "button",   "center",     "details",
               "dialog",  "dir",     "div",    "dl",         "fieldset", "figcaption", "figure",
               "footer",  "header",  "hgroup", "listing",    "main",     "menu",       "nav",
               "ol",      "pre",     "search", "section",    "summary",  "ul"})) {
      if (!InScope(n)) return;
      GenerateImpliedEndTags();
      PopUntil(n);
      return;
    }
    if (n == "form") {
      bool template_open = false;
      for (const HtmlNode* node : stack_) template_open |= node->Is("template");
      if (template_open) {
        if (!InScope("form")) return;
        GenerateImpliedEndTags();
        PopUntil("form");
        return;
      }
      HtmlNode* node = form_;
      // Cleared even when the form turns out to be out of scope, so a later form is accepted
      // again.
      form_ = nullptr;
      if (node == nullptr || !NodeInScope(node)) return;
      GenerateImpliedEndTags();
      // Only the form itself is closed; elements opened within it and not implied shut stay open.
      RemoveFromStack(node);
      return;
    }
    if (n == "p") {
      // An end tag without an open p leaves an empty p in the tree.
      if (!InScope("p", Scope::kButton)) Insert("p");
      GenerateImpliedEndTags("p");
      PopUntil("p");
      return;
    }
    if (n == "li") {
      if (!InScope("li", Scope::kListItem)) return;
      GenerateImpliedEndTags("li");
      PopUntil("li");
      return;
    }
    if (n == "dd" || n == "dt") {
      if (!InScope(n)) return;
      GenerateImpliedEndTags(n);
      PopUntil(n);
      return;
    }
    if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
      // Any heading end tag closes whichever heading is open, so h1 ended by h2 is closed.
      if (!InScope({"h1", "h2", "h3", "h4", "h5", "h6"})) return;
      GenerateImpliedEndTags();
      PopUntil({"h1", "h2", "h3", "h4", "h5", "h6"});
      return;
    }
    if (In(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
               "tt", "u"})) {
      return AdoptionAgency(n);
    }
    if (In(n, {"applet", "marquee", "object"})) {
      if (!InScope(n)) return;
      GenerateImpliedEndTags();
      PopUntil(n);
      ClearFormattingToMarker();
      return;
    }
    if (n == "br") {
      // An end tag for br counts as a start tag, without any attributes.
      token.kind = Kind::kStartTag;
      token.attributes.clear();
      return BodyStartTag(token);
    }
    AnyOtherEndTag(n);
  }

  // ---- tables ----

  void ClearStackBackTo(std::initializer_list<std::string_view> names) {
    while (!stack_.empty() && !(Current()->space == Space::kHtml && In(Current()->name, names))) {
      Pop();
    }
  }

  bool CurrentIsTableLike() const {
    return Current()->space == Space::kHtml &&
           In(Current()->name, {"table", "tbody", "template", "tfoot", "thead", "tr"});
  }

  void InTable(HtmlToken& token) {
    // InTableBody and InRow fall back on this method as well, so saving mode_ records which of
    // them to return to.
    if (token.kind == Kind::kCharacters && CurrentIsTableLike()) {
      pending_table_text_.clear();
      original_mode_ = mode_;
      mode_ = Mode::kInTableText;
      return InTableText(token);
    }
    if (token.kind == Kind::kComment) return InsertComment();
    if (token.kind == Kind::kDoctype || token.kind == Kind::kEnd) return;
    const std::string& n = token.name;
    if (token.kind == Kind::kStartTag) {
      if (n == "caption") {
        ClearStackBackTo({"table", "template", "html"});
        PushMarker();
        Insert(token);
        mode_ = Mode::kInCaption;
        return;
      }
      if (n == "colgroup") {
        ClearStackBackTo({"table", "template", "html"});
        Insert(token);
        mode_ = Mode::kInColumnGroup;
        return;
      }
      if (n == "col") {
        ClearStackBackTo({"table", "template", "html"});
        Insert("colgroup");
        mode_ = Mode::kInColumnGroup;
        return Process(token);
      }
      if (In(n, {"tbody", "tfoot", "thead"})) {
        ClearStackBackTo({"table", "template", "html"});
        Insert(token);
        mode_ = Mode::kInTableBody;
        return;
      }
      if (In(n, {"td", "th", "tr"})) {
        ClearStackBackTo({"table", "template", "html"});
        // Missing levels are filled in one by one: td right after table makes a tbody here,
        // InTableBody adds the tr and InRow at last inserts the td.
        Insert("tbody");
        mode_ = Mode::kInTableBody;
        return Process(token);
      }
      if (n == "table") {
        if (!InScope("table", Scope::kTable)) return;
        // A table tag straight inside a table closes the old one, and the new one is then placed
        // by the mode around it.
        PopUntil("table");
        ResetMode();
        return Process(token);
      }
      if (In(n, {"style", "script", "template"})) return InHead(token);
      if (n == "input") {
        const std::string* type = nullptr;
        for (const HtmlAttribute& a : token.attributes) {
          if (a.name == "type") type = &a.value;
        }
        // Hidden inputs may stay in the table; other inputs fall through and are moved before it.
        if (type != nullptr && LowerEquals(*type, "hidden")) {
          Insert(token);
          Pop();
          return;
        }
      }
      if (n == "form") {
        bool template_open = false;
        for (const HtmlNode* node : stack_) template_open |= node->Is("template");
        if (template_open || form_ != nullptr) return;
        // The form stays empty in the tree, since it is popped at once. form_ still refers to it,
        // so further form tags are ignored until its end tag.
        form_ = Insert(token);
        Pop();
        return;
      }
    } else if (token.kind == Kind::kEndTag) {
      if (n == "table") {
        if (!InScope("table", Scope::kTable)) return;
        PopUntil("table");
        ResetMode();
        return;
      }
      if (In(n, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th",
                 "thead", "tr"})) {
        return;
      }
      if (n == "template") return InHead(token);
    }
    // Anything else is misplaced: it is handled as body content but inserted before the table. A
    // div goes there, and its text then follows into the div because the div is current.
    foster_parenting_ = true;
    InBody(token);
    foster_parenting_ = false;
  }

  // Collects the whole run of text before judging it, as it may arrive in several tokens. The
  // first other token, the end of the page included, flushes it and is then processed in the mode
  // saved.
  void InTableText(HtmlToken& token) {
    if (token.kind == Kind::kCharacters) {
      for (char c : token.text) {
        if (c != '\0') pending_table_text_ += c;
      }
      return;
    }
    FlushTableText();
    mode_ = original_mode_;
    Process(token);
  }

  void FlushTableText() {
    if (pending_table_text_.empty()) return;
    std::string text = std::move(pending_table_text_);
    pending_table_text_.clear();
    // Blank text between rows belongs in the table. With a single other character the whole run,
    // blanks included, is moved before the table.
    if (AllBlank(text)) return InsertText(text);
    foster_parenting_ = true;
    // Run with foster parenting on, so that reopened elements also land before the table and the
    // text goes inside them.
    ReconstructFormatting();
    frameset_ok_ = false;
    InsertText(text);
    foster_parenting_ = false;
  }

  void InCaption(HtmlToken& token) {
    const std::string& n = token.name;
    const bool end_caption = token.kind == Kind::kEndTag && n == "caption";
    // Tokens that belong to the table rather than the caption: they close the caption and are
    // processed again in kInTable.
    const bool closing =
        (token.kind == Kind::kStartTag &&
         In(n, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) ||
        (token.kind == Kind::kEndTag && n == "table");
    if (end_caption || closing) {
      if (!InScope("caption", Scope::kTable)) return;
      GenerateImpliedEndTags();
      PopUntil("caption");
      ClearFormattingToMarker();
      mode_ = Mode::kInTable;
      if (closing) Process(token);
      return;
    }
    if (token.kind == Kind::kEndTag &&
        In(n, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
      return;
    }
    InBody(token);
  }

  void InColumnGroup(HtmlToken& token) {
    if (token.kind == Kind::kCharacters && InsertLeadingBlanks(token)) return;
    if (token.kind == Kind::kComment) return InsertComment();
    if (token.kind == Kind::kDoctype) return;
    if (token.kind == Kind::kStartTag) {
      if (token.name == "html") return InBody(token);
      if (token.name == "col") {
        Insert(token);
        Pop();
        return;
      }
      if (token.name == "template") return InHead(token);
    }
    if (token.kind == Kind::kEndTag) {
      if (token.name == "colgroup") {
        if (!Current()->Is("colgroup")) return;
        Pop();
        mode_ = Mode::kInTable;
        return;
      }
      if (token.name == "col") return;
      if (token.name == "template") return InHead(token);
    }
    if (token.kind == Kind::kEnd) return;
    // Without an open colgroup there is nothing to close, and the token is dropped.
    if (!Current()->Is("colgroup")) return;
    Pop();
    mode_ = Mode::kInTable;
    Process(token);
  }

  void InTableBody(HtmlToken& token) {
    const std::string& n = token.name;
    if (token.kind == Kind::kStartTag && n == "tr") {
      ClearStackBackTo({"tbody", "tfoot", "thead", "template", "html"});
      Insert(token);
      mode_ = Mode::kInRow;
      return;
    }
    if (token.kind == Kind::kStartTag && (n == "th" || n == "td")) {
      ClearStackBackTo({"tbody", "tfoot", "thead", "template", "html"});
      Insert("tr");
      mode_ = Mode::kInRow;
      return Process(token);
    }
    if (token.kind == Kind::kEndTag && In(n, {"tbody", "tfoot", "thead"})) {
      if (!InScope(n, Scope::kTable)) return;
      ClearStackBackTo({"tbody", "tfoot", "thead", "template", "html"});
      Pop();
      mode_ = Mode::kInTable;
      return;
    }
    if ((token.kind == Kind::kStartTag &&
         In(n, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"})) ||
        (token.kind == Kind::kEndTag && n == "table")) {
      // Without an open section the token is dropped; processing it again from here would
      // otherwise have no section to close first.
      if (!InScope({"tbody", "thead", "tfoot"}, Scope::kTable)) return;
      ClearStackBackTo({"tbody", "tfoot", "thead", "template", "html"});
      Pop();
      mode_ = Mode::kInTable;
      return Process(token);
    }
    if (token.kind == Kind::kEndTag &&
        In(n, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"})) {
      return;
    }
    InTable(token);
  }

  void InRow(HtmlToken& token) {
    const std::string& n = token.name;
    if (token.kind == Kind::kStartTag && (n == "th" || n == "td")) {
      ClearStackBackTo({"tr", "template", "html"});
      Insert(token);
      mode_ = Mode::kInCell;
      // The marker goes in when the cell opens and is cleared when it closes, so unclosed
      // formatting in one cell does not carry on into the next.
      PushMarker();
      return;
    }
    if (token.kind == Kind::kEndTag && n == "tr") {
      if (!InScope("tr", Scope::kTable)) return;
      ClearStackBackTo({"tr", "template", "html"});
      Pop();
      mode_ = Mode::kInTableBody;
      return;
    }
    // A tr tag while a cell is open travels outwards: InCell closes the cell, this closes the row,
    // and InTableBody inserts the new row.
    if ((token.kind == Kind::kStartTag &&
         In(n, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"})) ||
        (token.kind == Kind::kEndTag && n == "table")) {
      if (!InScope("tr", Scope::kTable)) return;
      ClearStackBackTo({"tr", "template", "html"});
      Pop();
      mode_ = Mode::kInTableBody;
      return Process(token);
    }
    if (token.kind == Kind::kEndTag && In(n, {"tbody", "tfoot", "thead"})) {
      // Both the named section and the row must be open; an end tag for a section that is not open
      // leaves the row alone.
      if (!InScope(n, Scope::kTable) || !InScope("tr", Scope::kTable)) return;
      ClearStackBackTo({"tr", "template", "html"});
      Pop();
      mode_ = Mode::kInTableBody;
      return Process(token);
    }
    if (token.kind == Kind::kEndTag &&
        In(n, {"body", "caption", "col", "colgroup", "html", "td", "th"})) {
      return;
    }
    InTable(token);
  }

  // For tags that end a cell without naming it, so it closes td or th, whichever is nearest.
  void CloseCell() {
    GenerateImpliedEndTags();
    PopUntil({"td", "th"});
    ClearFormattingToMarker();
    mode_ = Mode::kInRow;
  }

  void InCell(HtmlToken& token) {
    const std::string& n = token.name;
    if (token.kind == Kind::kEndTag && (n == "td" || n == "th")) {
      if (!InScope(n, Scope::kTable)) return;
      GenerateImpliedEndTags();
      PopUntil(n);
      ClearFormattingToMarker();
      mode_ = Mode::kInRow;
      return;
    }
    if (token.kind == Kind::kStartTag &&
        In(n, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
      if (!InScope({"td", "th"}, Scope::kTable)) return;
      CloseCell();
      return Process(token);
    }
    if (token.kind == Kind::kEndTag && In(n, {"body", "caption", "col", "colgroup", "html"}))
      return;
    if (token.kind == Kind::kEndTag && In(n, {"table", "tbody", "tfoot", "thead", "tr"})) {
      // The element named must be open in this table. Otherwise a stray end tag, such as tfoot
      // within a tbody, would close the cell.
      if (!InScope(n, Scope::kTable)) return;
      CloseCell();
      return Process(token);
    }
    InBody(token);
  }

  // Keeps text, options, groups, scripts, templates and comments. Other tags are dropped but not
  // their text, so b around a word in an option leaves the word.
  void InSelect(HtmlToken& token) {
    const std::string& n = token.name;
    switch (token.kind) {
      case Kind::kCharacters: {
        std::string text;
        for (char c : token.text) {
          if (c != '\0') text += c;
        }
        return InsertText(text);
      }
      case Kind::kStartTag:
        if (n == "html") return InBody(token);
        if (n == "option") {
          if (Current()->Is("option")) Pop();
          Insert(token);
          return;
        }
        if (n == "optgroup") {
          if (Current()->Is("option")) Pop();
          if (Current()->Is("optgroup")) Pop();
          Insert(token);
          return;
        }
        // A second select tag acts as an end tag and opens nothing.
        if (n == "select") {
          if (!InScope("select", Scope::kSelect)) return;
          PopUntil("select");
          ResetMode();
          return;
        }
        // These cannot stand in a select: they close it and are then inserted by the mode around
        // it.
        if (In(n, {"input", "keygen", "textarea"})) {
          if (!InScope("select", Scope::kSelect)) return;
          PopUntil("select");
          ResetMode();
          return Process(token);
        }
        if (n == "script" || n == "template") return InHead(token);
        return;
      case Kind::kEndTag:
        if (n == "optgroup") {
          // The end of a group also closes an option left open directly inside it.
          if (Current()->Is("option") && stack_.size() > 1 &&
              stack_[stack_.size() - 2]->Is("optgroup")) {
            Pop();
          }
          if (Current()->Is("optgroup")) Pop();
          return;
        }
        if (n == "option") {
          if (Current()->Is("option")) Pop();
          return;
        }
        if (n == "select") {
          if (!InScope("select", Scope::kSelect)) return;
          PopUntil("select");
          ResetMode();
          return;
        }
        if (n == "template") return InHead(token);
        return;
      case Kind::kComment: return InsertComment();
      default: return;
    }
  }

  void InSelectInTable(HtmlToken& token) {
    const std::string& n = token.name;
    const bool table_tag = In(n, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
    if (token.kind == Kind::kStartTag && table_tag) {
      // The select is open as long as this mode lasts, and closing it lets the table rules handle
      // the tag.
      PopUntil("select");
      ResetMode();
      return Process(token);
    }
    if (token.kind == Kind::kEndTag && table_tag) {
      // An end tag that matches nothing in the surrounding table leaves the select open.
      if (!InScope(n, Scope::kTable)) return;
      PopUntil("select");
      ResetMode();
      return Process(token);
    }
    InSelect(token);
  }

  // ---- after the body, framesets ----

  void AfterBody(HtmlToken& token) {
    if (token.kind == Kind::kCharacters && AllBlank(token.text)) return InBody(token);
    if (token.kind == Kind::kComment) {
      HtmlNode* node = tree_.Add(HtmlNode::Kind::kComment);
      Charge(sizeof(HtmlNode) + 16);
      // Goes into html after the body, not into the current element, which is still the body or
      // something in it.
      HtmlTree::Append(stack_.front(), node);
      return;
    }
    if (token.kind == Kind::kDoctype || token.kind == Kind::kEnd) return;
    if (token.kind == Kind::kStartTag && token.name == "html") return InBody(token);
    if (token.kind == Kind::kEndTag && token.name == "html") {
      mode_ = Mode::kAfterAfterBody;
      return;
    }
    // Late content returns to the body, whose stack entry was kept, so a p after the body's end
    // tag still becomes part of it.
    mode_ = Mode::kInBody;
    Process(token);
  }

  void AfterAfterBody(HtmlToken& token) {
    if (token.kind == Kind::kComment || token.kind == Kind::kDoctype || token.kind == Kind::kEnd)
      return;
    if ((token.kind == Kind::kCharacters && AllBlank(token.text)) ||
        (token.kind == Kind::kStartTag && token.name == "html")) {
      return InBody(token);
    }
    mode_ = Mode::kInBody;
    Process(token);
  }

  // Only blanks, frames, nested framesets and noframes are kept; other tags, text and comments
  // leave nothing.
  void InFrameset(HtmlToken& token) {
    if (token.kind == Kind::kCharacters) {
      std::string blanks;
      for (char c : token.text) {
        // Picks out blanks anywhere in the text, not just leading ones.
        if (IsBlank(c)) blanks += c;
      }
      return InsertText(blanks);
    }
    const std::string& n = token.name;
    if (token.kind == Kind::kStartTag) {
      if (n == "html") return InBody(token);
      if (n == "frameset") {
        Insert(token);
        return;
      }
      if (n == "frame") {
        Insert(token);
        Pop();
        return;
      }
      if (n == "noframes") return InHead(token);
      return;
    }
    if (token.kind == Kind::kEndTag && n == "frameset") {
      // html must stay on the stack, so an end tag without an open frameset is ignored.
      if (Current()->Is("html")) return;
      Pop();
      // With nested framesets the mode is left only when the outermost one closes.
      if (!Current()->Is("frameset")) mode_ = Mode::kAfterFrameset;
    }
  }

  void AfterFrameset(HtmlToken& token) {
    if (token.kind == Kind::kCharacters) {
      std::string blanks;
      for (char c : token.text) {
        if (IsBlank(c)) blanks += c;
      }
      return InsertText(blanks);
    }
    if (token.kind == Kind::kStartTag && token.name == "html") return InBody(token);
    if (token.kind == Kind::kEndTag && token.name == "html") {
      mode_ = Mode::kAfterAfterFrameset;
      return;
    }
    if (token.kind == Kind::kStartTag && token.name == "noframes") return InHead(token);
  }

  void AfterAfterFrameset(HtmlToken& token) {
    if (token.kind == Kind::kCharacters) {
      std::string blanks;
      for (char c : token.text) {
        if (IsBlank(c)) blanks += c;
      }
      token.text = blanks;
      return InBody(token);
    }
    if (token.kind == Kind::kStartTag && token.name == "html") return InBody(token);
    if (token.kind == Kind::kStartTag && token.name == "noframes") return InHead(token);
  }

  // The stack, the formatting list, head_ and form_ hold plain pointers to nodes made by this
  // tree, so they are valid only while it keeps them.
  HtmlTree tree_;
  HtmlTokenizer tokenizer_;
  const Context& context_;
  HtmlLimits limits_;
  // The innermost element is at the back. Once BeforeHtml has run, html is at index 0, and code
  // that calls Current() relies on the stack not being empty.
  std::vector<HtmlNode*> stack_;
  // Oldest first. An entry may outlive its element's time on the stack, which is what makes
  // reopening possible.
  std::vector<FormattingEntry> formatting_;
  // Null until the head is made. AfterHead puts it back on the stack for late head content, and
  // ResetMode uses it to tell before from after.
  HtmlNode* head_ = nullptr;
  HtmlNode* form_ = nullptr;
  Mode mode_ = Mode::kInitial;
  // One slot is enough for kText and kInTableText, because each restores mode_ before anything
  // else can start a detour.
  Mode original_mode_ = Mode::kInBody;
  std::string pending_table_text_;
  bool quirks_ = false;
  // Whether a frameset may still replace the body. It starts true and does not go back once
  // cleared.
  bool frameset_ok_ = true;
  // Set just around the calls that insert misplaced table content, and cleared right after them,
  // so normal inserts into the table are not moved.
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  size_t tags_ = 0;
  size_t bytes_ = 0;
  std::optional<Stop> stop_;
};

}  // namespace

Result<HtmlTree> ParseHtml(std::string_view page, const Context& context,
                           const HtmlLimits& limits) {
  // Kept in a local because the builder is given a view of it; it is declared first so that it
  // outlives the builder.
  const std::string input = DecodeHtmlInput(page);
  TreeBuilder builder(input, context, limits);
  // After an error the unfinished tree is discarded along with the builder.
  if (auto error = builder.Run()) return Fail(std::move(*error));
  return builder.TakeTree();
}

}  // namespace talmora::news
