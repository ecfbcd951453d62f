// The HTML standard's tokenizer for one page: start and end tags with their attributes,
// character data with character references decoded, comments (bogus ones too) and DOCTYPEs,
// and the text-only content of raw text, RCDATA, script and plaintext elements, which the tree
// builder switches it into. The page is first decoded the standard's way (UTF-8, every
// malformed sequence one U+FFFD, CR and CR LF as LF). Single-threaded; pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talmora::news {

struct HtmlAttribute {
  std::string name;  // lower case
  std::string value;
};

struct HtmlToken {
  enum class Kind { kStartTag, kEndTag, kCharacters, kComment, kDoctype, kEnd };
  Kind kind = Kind::kEnd;
  std::string name;                       // tags: lower case; DOCTYPE: its name
  std::vector<HtmlAttribute> attributes;  // start tags: the first of each name, in order
  size_t written_attributes = 0;          // start tags: as written, repeated names too
  bool self_closing = false;
  std::string text;  // characters (UTF-8, may hold U+0000)
  // DOCTYPE only: whether it asks for the old rendering (quirks), as the standard decides it.
  bool quirks = false;
};

// The page as the tokenizer reads it: UTF-8 with malformed sequences replaced (one U+FFFD for
// each maximal part of a sequence), a leading byte order mark dropped, CR LF and CR as LF.
std::string DecodeHtmlInput(std::string_view page);

class HtmlTokenizer {
 public:
  enum class Content { kData, kRcdata, kRawText, kScriptData, kPlainText };

  // `input` comes from DecodeHtmlInput and must outlive the tokenizer. A start tag with more
  // than `max_attributes` attributes written is cut short there (its `written_attributes` says
  // so), as the caller refuses it anyway.
  HtmlTokenizer(std::string_view input, size_t max_attributes);

  // What follows the start tag `name` the tree builder just inserted.
  void SetContent(Content content, std::string_view name);
  // Whether "<![CDATA[" opens a CDATA section (inside svg or math content) or a bogus comment.
  void AllowCdata(bool allow) { cdata_ = allow; }

  // The next token; kEnd at the end of the input, and again after it.
  void Next(HtmlToken& token);

 private:
  bool StartsMarkup(size_t at) const;
  void Markup(HtmlToken& token);
  void Text(HtmlToken& token);
  void TextOnly(HtmlToken& token);
  void Tag(HtmlToken& token, bool end);
  void Attributes(HtmlToken& token);
  void Comment(HtmlToken& token, size_t text_start, std::string_view ends);
  void Doctype(HtmlToken& token);
  size_t TextOnlyEnd() const;
  size_t ScriptDataEnd() const;
  bool EndTagAt(size_t at) const;

  std::string_view input_;
  size_t at_ = 0;
  size_t max_attributes_;
  Content content_ = Content::kData;
  std::string content_name_;
  bool cdata_ = false;
};

}  // namespace talmora::news
