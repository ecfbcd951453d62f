// The publisher's news site, fixed when the launcher is built (the CMake cache variable
// TALMORA_NEWS_HOST): the page "https://HOST/news" and the posts under "https://HOST/news/N".
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talmora::news {

// The news site host, as built in.
std::string_view NewsHost();
// "https://" + NewsHost() + "/news": where the news are fetched from, the base of their links.
std::string NewsPageURL();

// Whether `address` is the news page or one post of it: "https" (in any letter case), exactly
// the news host without a port, no user information, query or fragment, and the path "/news" or
// "/news/N" with N a whole number from 1 to 9,223,372,036,854,775,807 written plainly. `host` is
// for tests.
bool ValidLink(std::string_view address, std::string_view host = NewsHost());

}  // namespace talmora::news
