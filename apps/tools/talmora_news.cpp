// talmora-news: checks a news page with the launcher's own rules before it is published.
//
//   talmora-news check FILE|URL
//
// Parses a saved page (FILE) or fetches a live one (an https URL, with the launcher's limits
// and redirect rules) and prints the posts the launcher would show as JSON:
//   {"count":N,"items":[{"title":...,"date":...,"summary":...,"url":...}]}
// or the launcher's error on standard error with exit status 1 (2 for a malformed command).
#include <iostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json_writer.h"
#include "news/news.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace talmora {
namespace {

Result<news::Feed> Read(const std::string& source) {
  if (source.starts_with("https://") || source.starts_with("http://")) {
    Context context = Context::WithCancel(Context::Background());
    platform::InterruptWatch interrupt(context);
    return news::fetch(context, source);
  }
  auto page = platform::ReadFile(source);
  if (!page) return Fail(page.error());
  if (static_cast<int64_t>(page->size()) > news::kMaxPageBytes) {
    return Fail("news page exceeds size limit");
  }
  return news::parse(*page);
}

std::string Encode(const news::Feed& feed) {
  JsonWriter writer(2);
  writer.BeginObject().Key("count").Int(feed.Count).Key("items").BeginArray();
  for (int i = 0; i < feed.Count; ++i) {
    const news::Item& item = feed.Items[static_cast<size_t>(i)];
    writer.BeginObject().Key("title").String(item.Title).Key("date").String(item.Date);
    writer.Key("summary").String(item.Summary).Key("url").String(item.URL).EndObject();
  }
  writer.EndArray().EndObject();
  return writer.Take();
}

}  // namespace
}  // namespace talmora

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2 || args[0] != "check") {
    std::cerr << "usage: talmora-news check FILE|URL\n";
    return 2;
  }
  auto feed = talmora::Read(args[1]);
  if (!feed) {
    std::cerr << feed.error().message() << '\n';
    return 1;
  }
  std::cout << talmora::Encode(*feed) << '\n';
  return 0;
}
