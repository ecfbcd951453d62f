#!/usr/bin/python3
"""The news reader's posts compared with those taken the same way from html5lib's tree.

html5lib is an independent parser that follows the HTML standard; this script walks its tree by
the reader's rules (post list, articles, headline link, meta, body, plain text, link rule) and
requires the reader (the program given with --reader) to give the same posts or the same
error for every page: the hand-made pages in --pages and --count pages of messy markup made
from --seed. A difference prints both answers and the page, and fails.
  html5lib_posts.py --reader PROGRAM --host HOST [--pages DIR] [--seed N] [--count N]
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import unicodedata

import html5lib

# ---- the reader's rules over html5lib's tree ----

SKIPPED = {"script", "style", "iframe", "svg"}


def name_of(element):
    tag = element.tag
    if not isinstance(tag, str):
        return None  # a comment
    return tag.rsplit("}", 1)[-1].lower()


def children(element):
    """The element's child nodes in order: ("text", s), ("element", e) or ("comment", None)."""
    nodes = []
    if element.text:
        nodes.append(("text", element.text))
    for child in element:
        nodes.append(("element", child) if name_of(child) is not None else ("comment", None))
        if child.tail:
            nodes.append(("text", child.tail))
    return nodes


def has_class(element, wanted):
    if element is None or name_of(element) is None:
        return False
    return wanted in re.split(r"[ \t\n\f\r]+", element.get("class", "").strip(" \t\n\f\r"))


def find(element, predicate):
    if element is None:
        return None
    stack = [element]
    while stack:
        node = stack.pop()
        if predicate(node):
            return node
        stack.extend(reversed([e for kind, e in children(node) if kind == "element"]))
    return None


def separator(ch):
    cp = ord(ch)
    if cp < 0x20 or 0x7F <= cp <= 0x9F:
        return True
    return unicodedata.category(ch) in ("Cf", "Zs", "Zl", "Zp")


def plain(element, limit):
    if element is None:
        return ""
    budget = 8 * limit
    out = []
    size = 0

    def visit(node_kind, node):
        nonlocal size
        if size > budget:
            return
        if node_kind == "text":
            out.append(node)
            size += len(node.encode("utf-8"))
            return
        if node_kind != "element":
            return
        name = name_of(node)
        if name in SKIPPED:
            return
        apart = name in ("p", "li", "br") or name.startswith("h")
        if apart:
            out.append(" ")
            size += 1
        for kind, child in children(node):
            visit(kind, child)
        if apart:
            out.append(" ")
            size += 1

    visit("element", element)
    text = "".join(out)
    result, count, pending = [], 0, False
    for ch in text:
        if separator(ch):
            pending = count > 0
            continue
        if pending:
            if count == limit:
                return "".join(result) + "…"
            result.append(" ")
            count += 1
            pending = False
        if count == limit:
            return "".join(result) + "…"
        result.append(ch)
        count += 1
    return "".join(result)


URI_CHARS = re.compile(r"^(?:[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=]|%[0-9A-Fa-f]{2})*$")
SCHEME = re.compile(r"^([A-Za-z][A-Za-z0-9+.\-]*):")


def resolve(host, href):
    """RFC 3986 resolution against https://HOST/news for the references a page gives here."""
    if not URI_CHARS.match(href) or href.count("#") > 1:
        return None
    scheme = SCHEME.match(href)
    if scheme:
        return scheme.group(1).lower() + href[len(scheme.group(1)):]
    if href.startswith("//"):
        return "https:" + href
    if href.startswith("/"):
        return "https://" + host + href
    if href == "":
        return "https://" + host + "/news"
    if href.startswith("?") or href.startswith("#"):
        return "https://" + host + "/news" + href
    return "https://" + host + "/" + href


def valid_link(host, address):
    m = re.match(r"^https://" + re.escape(host) + r"/news(?:/([1-9][0-9]*))?$", address)
    return bool(m) and (m.group(1) is None or int(m.group(1)) <= 9223372036854775807)


def posts(page_bytes, host):
    text = page_bytes.decode("utf-8", errors="replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    root = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    post_list = find(root, lambda n: name_of(n) == "section" and has_class(n, "news-list"))
    if post_list is None:
        empty = find(root, lambda n: name_of(n) == "p" and plain(n, 100) == "No news available.")
        if empty is not None:
            return {"items": []}
        return {"error": "news page layout is not recognized"}
    base = "https://" + host + "/news"
    items, taken = [], set()
    for kind, article in children(post_list):
        if len(items) == 2:
            break
        if kind != "element" or name_of(article) != "article" or not has_class(article, "news-item"):
            continue
        heading = find(article, lambda n: name_of(n) == "h3")
        link = find(heading, lambda n: name_of(n) == "a")
        if link is None:
            continue
        address = resolve(host, link.get("href", ""))
        if address is None or not valid_link(host, address) or address == base or address in taken:
            continue
        title = plain(link, 240)
        if not title:
            continue
        date = plain(find(article, lambda n: has_class(n, "meta")), 120)
        if len(date.encode("utf-8")) >= 7 and date.startswith("Posted "):
            date = date[7:]
        if " at " in date:
            date = date[: date.index(" at ")]
        summary = plain(find(article, lambda n: has_class(n, "body")), 500)
        items.append([title, date, summary, address])
        taken.add(address)
    if not items:
        return {"error": "news page contains no usable posts"}
    return {"items": items}


# ---- messy pages ----


class Pages:
    """Pages of news markup as hand-written sites and broken templates give them."""

    WORDS = ["patch", "notes", "Update", "season", "fix", "a", "b", "news", "x", "Hello", "world"]
    ENTITIES = ["&amp;", "&amp", "&lt;", "&gt", "&nbsp;", "&nbsp", "&copy", "&copy;", "&eacute;",
                "&notin;", "&notit;", "&noti", "&hellip;", "&mdash;", "&#39;", "&#x27;", "&#0;",
                "&#128;", "&#x80;", "&#150;", "&#xD800;", "&#x110000;", "&#1114112;", "&#65;",
                "&#x41", "&#", "&#x;", "&bogus;", "&;", "& ", "&AMP;", "&ampx", "&LT", "&quot",
                "&zwnj;", "&shy;", "&NotNestedGreaterGreater;", "&#x1F600;", "&#9999999999;",
                "&#x0d;", "&#x81;", "&#x9f;", "&Aacute", "&aacutex", "&#00065;"]
    FORMATTING = ["b", "i", "em", "strong", "a", "code", "font", "s", "u", "small", "nobr"]
    BLOCKS = ["div", "p", "section", "ul", "ol", "li", "dl", "dt", "dd", "h2", "h3", "h4",
              "blockquote", "pre", "table", "tr", "td", "th", "tbody", "caption", "form",
              "header", "footer", "aside", "nav", "article", "address", "center",
              "listing", "details", "figure", "menu", "fieldset",
              "button", "select", "option", "optgroup", "textarea", "span", "label", "svg",
              "math", "mi", "foreignObject", "desc", "title", "object", "marquee", "applet",
              "noscript", "ruby", "rt", "rp", "xmp", "iframe", "noembed", "colgroup",
              "col", "thead", "tfoot", "head", "body", "html", "frameset", "frame", "hr", "br",
              "img", "input", "wbr", "plaintext", "image", "sarcasm", "x-widget"]

    def __init__(self, host, rng):
        self.host = host
        self.r = rng

    def chance(self, p):
        return self.r.random() < p

    def pick(self, items):
        return self.r.choice(items)

    def word(self):
        w = self.pick(self.WORDS)
        if self.chance(0.15):
            w = self.pick(self.ENTITIES) + w
        if self.chance(0.05):
            w += self.pick(["\u00a0", "\u200b", "\u00ad", "\t", "\r\n", "\r", "\x00", "é",
                            "\u2028", "\ufeff", "\x7f", "\x85"])
        return w

    def text(self, n=None):
        return " ".join(self.word() for _ in range(n or self.r.randint(1, 6)))

    def quote(self, value):
        style = self.r.randint(0, 5)
        if style == 0:
            return "'" + value.replace("'", "&#39;") + "'"
        if style == 1 and value and not re.search(r"[\s>\"'=<`]", value):
            return value
        return '"' + value.replace('"', "&quot;") + '"'

    def attr(self, name, value):
        spacing = self.pick([" ", " ", "\n", "\t", "  "])
        eq = self.pick(["=", "=", " = ", "= "])
        if name != name.lower() or self.chance(0.1):
            name = name.upper() if self.chance(0.5) else name
        return spacing + name + eq + self.quote(value)

    def noise_attrs(self):
        out = ""
        for _ in range(self.r.randint(0, 2)):
            out += self.attr(self.pick(["id", "data-x", "title", "style", "lang"]), self.text(1))
        if self.chance(0.05):
            out += " hidden"
        return out

    def comment(self):
        return self.pick(["<!-- c -->", "<!---->", "<!-->", "<!--->", "<!-- a --!>", "<?php x ?>",
                          "</1>", "<!x>", "<!-- -- -->", "<!--<!-- x -->", "</ x>", "<!DOCTYPE x>",
                          "<![CDATA[ cdata ]]>", "</>", "<!--" + self.text(2) + "--->"])

    def script(self):
        return self.pick([
            "<script>var s = '</div><p>not text';</script>",
            "<script><!-- document.write('<script></script>') --></script>",
            "<script><!--<script>x</script>y--></script>",
            "<style>p { color: red } </style >",
            "<script type=text/javascript>if (a < b && c) {}</script>",
            "<title>T &amp; <b>x</b></title>",
            "<textarea><b>t</b> &lt;</textarea>",
            "<noscript><p>no script</p></noscript>",
            "<xmp><b>raw</b></xmp>",
            "<iframe src=x><p>frame</p></iframe>",
            "<svg><title>icon</title><path d='M0'/><p>out</svg>",
            "<math><mi>x</mi><mtext><b>t</b></mtext></math>",
            "<svg><foreignObject><p>in</p></foreignObject></svg>",
            "<script>a</SCRIPT>",
            "<style>x</style",
        ])

    def chaos(self):
        """A stray piece of markup: an open or close tag, a comment, text."""
        k = self.r.randint(0, 9)
        tag = self.pick(self.BLOCKS + self.FORMATTING)
        if k < 3:
            return "<" + tag + self.noise_attrs() + self.pick([">", ">", "/>"])
        if k < 6:
            return "</" + tag + ">"
        if k < 7:
            return self.comment()
        if k < 8:
            return self.script()
        return self.text()

    def inline(self, depth=0):
        out = []
        for _ in range(self.r.randint(1, 4)):
            k = self.r.randint(0, 12)
            if k < 5 or depth > 3:
                out.append(self.text())
            elif k < 8:
                f = self.pick(self.FORMATTING)
                close = "</" + f + ">" if self.chance(0.8) else ""
                out.append("<" + f + self.noise_attrs() + ">" + self.inline(depth + 1) + close)
            elif k < 9:
                a, b = self.r.sample(self.FORMATTING, 2)
                out.append("<%s>%s<%s>%s</%s>%s</%s>" % (a, self.text(1), b, self.text(1), a,
                                                         self.text(1), b))
            elif k < 10:
                out.append(self.pick(["<br>", "<br/>", "</br>", "<img src=x alt=y>", "<wbr>",
                                      "<hr>"]))
            elif k < 11:
                out.append(self.comment())
            else:
                out.append(self.chaos())
        return "".join(out)

    def href(self):
        n = self.r.randint(1, 9)
        return self.pick([
            "/news/%d" % n, "/news/%d" % n, "https://%s/news/%d" % (self.host, n),
            "HTTPS://%s/news/%d" % (self.host, n), "%d" % n, "/news", "/news/0%d" % n,
            "https://elsewhere.example/news/%d" % n, "&#47;news/%d" % n, "/news/%d&#x20;" % n,
            "/news/%d#top" % n, " /news/%d" % n, "/news/%d?x" % n, "//%s/news/%d" % (self.host, n),
            "/news&sol;%d" % n, "javascript:alert(1)", "/ne&#x77;s/%d" % n, "",
        ])

    def article(self):
        cls = self.pick(["news-item", "card news-item", "news-item\tcard", " news-item ",
                         "News-item", "news", "news-item"])
        tag = self.pick(["article"] * 8 + ["div", "ARTICLE", "Article"])
        heading = self.pick(["h3"] * 6 + ["h2", "H3"])
        title = self.inline()
        link_attrs = self.attr("href", self.href())
        if self.chance(0.1):
            link_attrs += self.attr("href", self.href())
        if self.chance(0.1):
            link_attrs = self.noise_attrs() + link_attrs
        link = "<a" + link_attrs + ">" + title + ("</a>" if self.chance(0.85) else "")
        head = "<" + heading + ">" + link + ("</" + heading + ">" if self.chance(0.85) else "")
        if self.chance(0.1):
            head = "<header>" + head + "</header>"
        meta_text = self.pick(["Posted 3 May 2026 at 10:00", "Posted " + self.text(2),
                               self.text(3), "Posted", "Posted  at noon"])
        meta = "<p" + self.attr("class", self.pick(["meta", "meta small", "Meta"])) + ">" + \
            meta_text + ("</p>" if self.chance(0.7) else "")
        body_inner = "".join("<p>" + self.inline() + ("</p>" if self.chance(0.6) else "")
                             for _ in range(self.r.randint(0, 3)))
        if self.chance(0.2):
            body_inner += "<ul><li>" + self.text() + "<li>" + self.inline() + "</ul>"
        if self.chance(0.15):
            body_inner += "<table><tr><td>" + self.text() + "</td>" + self.text(1) + "</table>"
        body = "<div" + self.attr("class", self.pick(["body", "body text", "bod"])) + ">" + \
            body_inner + ("</div>" if self.chance(0.8) else "")
        parts = [head, meta, body]
        if self.chance(0.2):
            self.r.shuffle(parts)
        inner = "".join(parts)
        for _ in range(self.r.randint(0, 2)):
            at = self.r.randint(0, len(inner))
            inner = inner[:at] + self.chaos() + inner[at:]
        out = "<" + tag + self.attr("class", cls) + self.noise_attrs() + ">" + inner
        if self.chance(0.9):
            out += "</" + tag.lower() + ">"
        if self.chance(0.1):
            out = "<div>" + out + "</div>"
        return out

    def page(self):
        if self.chance(0.05):
            return ("<main><p>" + self.pick(["No news available.", " No  news\tavailable. ",
                                            "No news available"]) + "</p></main>").encode()
        head = ""
        if self.chance(0.7):
            head += self.pick(["<!doctype html>", "<!DOCTYPE html>", "<!DOCTYPE html PUBLIC "
                               "\"-//W3C//DTD HTML 4.01 Transitional//EN\">", "<!doctype>",
                               "<!DOCTYPE html SYSTEM \"about:legacy-compat\">"])
        if self.chance(0.6):
            head += "<html" + self.noise_attrs() + "><head><meta charset=utf-8>"
            head += "<title>News &amp; " + self.text(1) + "</title>"
            if self.chance(0.5):
                head += self.script()
            if self.chance(0.3):
                head += self.chaos()
            head += "</head><body>"
        pre = "".join(self.chaos() for _ in range(self.r.randint(0, 3)))
        if self.chance(0.1):
            pre += "<table><tr><td>"
        if self.chance(0.1):
            pre += "<p><b>"
        articles = "".join(self.article() for _ in range(self.r.randint(0, 5)))
        between = ["\n", " ", "", "<!-- between -->", "text"]
        articles = self.pick(between).join([articles])
        section_class = self.pick(["news-list", "news-list", "main news-list", "newslist"])
        section = "<section" + self.attr("class", section_class) + ">" + articles
        if self.chance(0.8):
            section += "</section>"
        post = "".join(self.chaos() for _ in range(self.r.randint(0, 3)))
        page = head + pre + section + post
        if self.chance(0.1):
            page = page[: self.r.randint(len(page) // 2, len(page))]
        data = page.encode("utf-8")
        if self.chance(0.05):
            at = self.r.randint(0, len(data))
            data = data[:at] + self.pick([b"\xff", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80",
                                          b"\xf4\x90\x80\x80", b"\xc0\xaf"]) + data[at:]
        if self.chance(0.03):
            data = b"\xef\xbb\xbf" + data
        return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--pages")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as out:
        files = []
        if args.pages:
            for name in sorted(os.listdir(args.pages)):
                files.append(os.path.join(args.pages, name))
        maker = Pages(args.host, random.Random(args.seed))
        for i in range(args.count):
            path = os.path.join(out, "generated-%d-%04d.html" % (args.seed, i))
            with open(path, "wb") as f:
                f.write(maker.page())
            files.append(path)
        answers = subprocess.run([args.reader] + files, check=True, capture_output=True).stdout
        lines = answers.decode("utf-8").splitlines()
        assert len(lines) == len(files), (len(lines), len(files))
        failures, posts_seen = 0, 0
        for path, line in zip(files, lines):
            ours = json.loads(line)
            with open(path, "rb") as f:
                page = f.read()
            theirs = posts(page, args.host)
            posts_seen += len(theirs.get("items", []))
            if ours != theirs:
                failures += 1
                print("DIFFERENT: %s\n  reader:   %s\n  html5lib: %s\n  page: %r\n" %
                      (os.path.basename(path), json.dumps(ours, ensure_ascii=False),
                       json.dumps(theirs, ensure_ascii=False), page[:3000]))
        print("%d pages (%d posts), %d different" % (len(files), posts_seen, failures))
        return 1 if failures else 0


sys.exit(main())
