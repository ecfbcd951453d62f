// A View as JSON, keyed by its field names ("Status", "Busy", "News" with "Count" and "Items" of
// "Title", "Summary", "Date", "URL", ...): how talmora-frame reads a state to render and how
// the window reports the state it shows. Decoding: a missing key is the field's zero value; an
// unknown key or a wrong type is an error naming it. Pure.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/view.h"

namespace talmora::ui {

Result<View> DecodeView(std::string_view text);
std::string EncodeView(const View& view);

}  // namespace talmora::ui
