// The posts the news reader takes from each page file named on the command line, one JSON line
// per page: {"items": [[title, date, summary, url], ...]} or {"error": message}. The other half
// of the comparison with html5lib (html5lib_posts.py).
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "news/html_parser.h"
#include "news/news.h"

namespace {

// The tree in html5lib's test format: one node a line, two spaces a level.
void Dump(const talmora::news::HtmlNode* node, int depth) {
  using talmora::news::HtmlNode;
  for (const HtmlNode* child = node->first_child; child != nullptr; child = child->next) {
    std::cout << "| " << std::string(static_cast<size_t>(depth) * 2, ' ');
    if (child->kind == HtmlNode::Kind::kText) {
      std::cout << '"' << child->text << "\"\n";
    } else if (child->kind == HtmlNode::Kind::kComment) {
      std::cout << "<!-- -->\n";
    } else {
      const char* space = child->space == HtmlNode::Space::kSvg      ? "svg "
                          : child->space == HtmlNode::Space::kMathMl ? "math "
                                                                     : "";
      std::cout << "<" << space << child->name << ">\n";
      Dump(child, depth + 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--tree") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tree = talmora::news::ParseHtml(page, talmora::Context::Background());
    if (!tree) {
      std::cout << tree.error().message() << "\n";
      return 1;
    }
    Dump(tree->root(), 0);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json line;
    if (auto feed = talmora::news::parse(page)) {
      line["items"] = nlohmann::json::array();
      for (int k = 0; k < feed->Count; ++k) {
        const auto& item = feed->Items[static_cast<size_t>(k)];
        line["items"].push_back({item.Title, item.Date, item.Summary, item.URL});
      }
    } else {
      line["error"] = feed.error().message();
    }
    std::cout << line.dump() << "\n";
  }
  return 0;
}
