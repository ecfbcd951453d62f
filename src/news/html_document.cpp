#include "news/html_document.h"

#include <csetjmp>
#include <cstdlib>

namespace talmora::news {

// Every block handed to gumbo sits behind a header that links it into the arena's list, so that
// the whole tree can be released without gumbo, and counts against the budget.
struct HtmlDocument::Arena {
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
    size_t size;
  };
  enum class Stop { kNone, kBudget, kContext };

  // The cost of a block: its bytes, our header and malloc's own.
  static size_t Cost(size_t size) { return size + sizeof(Header) + 16; }

  static void* Allocate(void* userdata, size_t size) {
    auto* arena = static_cast<Arena*>(userdata);
    arena->live += Cost(size);
    // The context is asked now and then: often enough to stop within milliseconds.
    if (arena->live > arena->budget) arena->Escape(Stop::kBudget);
    if (++arena->allocations % 4096 == 0 && arena->context.Done()) arena->Escape(Stop::kContext);
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr) arena->Escape(Stop::kBudget);
    header->previous = nullptr;
    header->next = arena->blocks;
    header->size = size;
    if (arena->blocks != nullptr) arena->blocks->previous = header;
    arena->blocks = header;
    return header + 1;
  }

  static void Deallocate(void* userdata, void* block) {
    if (block == nullptr) return;
    auto* arena = static_cast<Arena*>(userdata);
    Header* header = static_cast<Header*>(block) - 1;
    if (header->previous != nullptr) header->previous->next = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    if (arena->blocks == header) arena->blocks = header->next;
    arena->live -= Cost(header->size);
    std::free(header);
  }

  // Leaves the parser for the setjmp in ParseInto. Only gumbo's C frames lie in between, and
  // whatever they held is in this arena.
  [[noreturn]] void Escape(Stop why) {
    stop = why;
    std::longjmp(escape, 1);
  }

  void ReleaseAll() {
    while (blocks != nullptr) {
      Header* next = blocks->next;
      std::free(blocks);
      blocks = next;
    }
    live = 0;
  }

  Context context = Context::Background();
  size_t budget = 0;
  size_t live = 0;
  size_t allocations = 0;
  Header* blocks = nullptr;
  Stop stop = Stop::kNone;
  std::jmp_buf escape;
};

void HtmlDocument::ArenaDeleter::operator()(Arena* arena) const {
  arena->ReleaseAll();
  delete arena;
}

namespace {

// Apart from Parse so that no C++ object with a destructor shares a frame with setjmp.
GumboOutput* ParseInto(std::jmp_buf& escape, const GumboOptions* options, const char* data,
                       size_t size) {
  if (setjmp(escape) != 0) return nullptr;
  return gumbo_parse_with_options(options, data, size);
}

}  // namespace

Result<HtmlDocument> HtmlDocument::Parse(std::string_view page, const Context& context,
                                         size_t budget) {
  std::unique_ptr<Arena, ArenaDeleter> arena(new Arena);
  arena->context = context;
  arena->budget = budget;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::Allocate;
  options.deallocator = &Arena::Deallocate;
  options.userdata = arena.get();
  // Parse errors are of no use here, and each one keeps a copy of the open elements.
  options.max_errors = 0;
  GumboOutput* output = ParseInto(arena->escape, &options, page.data(), page.size());
  if (output == nullptr) {
    if (arena->stop == Arena::Stop::kContext) return Fail(context.Err().error());
    return Fail("news page is too large to read");
  }
  return HtmlDocument(std::move(arena), output);
}

}  // namespace talmora::news
