// The news page reader: the publisher's ordinary HTML news page, reduced to its two newest posts.
//
// fetch GETs the page within 12 s (redirects and body included) and within the context, follows
// at most two redirects and only to the same https host, and refuses a body over 4 MiB before
// parsing it. Errors: the HTTP client's (a refused redirect is "news redirect is not
// permitted"), "news returned HTTP %d", "news page exceeds size limit", and parse's: "news page
// layout is not recognized", "news page contains no usable posts", "news page nests elements
// too deeply", "news page has too many tags", "news page has an element with too many
// attributes", "news page is too large to read". On any error the feed is empty. parse is pure;
// fetch blocks its task only, parsing within the same 12 s.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "news/feed.h"

namespace talmora::news {

inline constexpr int64_t kMaxPageBytes = 4'194'304;

// The posts of a news page; links resolve against the news page address. A page past one of
// ParseHtml's bounds (nesting, tags, attributes, memory) is refused as soon as the parser meets
// it, before it costs more than a fraction of a second; parsing stops when `context` ends.
Result<Feed> parse(std::string_view page);
Result<Feed> parse(std::string_view page, const Context& context);

// The news at `address`, for this build's news site, arriving at no more than
// `max_receive_rate` bytes per second (0: unlimited), the launcher's rate limit.
Result<Feed> fetch(const Context& context, const std::string& address,
                   int64_t max_receive_rate = 0);

// The news of this build's news site.
Result<Feed> Fetch(const Context& context, int64_t max_receive_rate = 0);

}  // namespace talmora::news
