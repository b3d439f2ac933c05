#!/usr/bin/python3
"""The user's guide of one release package, from docs/guide.md: the parts for
that system (between <!-- linux --> and <!-- /linux -->, or the windows ones)
kept, the other system's left out, as Markdown text and as an HTML page whose
pictures lie beside it in pictures/.

  tools/make_guide.py linux|windows TEXT_OUT HTML_OUT
"""
import html
import os
import re
import sys

import markdown  # Debian's python3-markdown


def guide_text(source, system):
    out, skipping = [], False
    for line in source.splitlines():
        marker = re.fullmatch(r"<!-- (/?)(linux|windows) -->", line.strip())
        if marker:
            skipping = marker.group(1) == "" and marker.group(2) != system
            if marker.group(1):
                skipping = False
            continue
        if re.fullmatch(r"<!-- [a-z ]+: (begin|end) -->", line.strip()):
            continue  # the places the package test reads
        if not skipping:
            out.append(line)
    # The pictures lie beside docs/guide.md; in a package, in pictures/.
    out = [re.sub(r"(!\[[^]]*\]\()([^)/]+\))", r"\1pictures/\2", line) for line in out]
    # No run of blank lines where a part was left out.
    return re.sub(r"\n{3,}", "\n\n", "\n".join(out)).strip() + "\n"


def guide_page(text, title):
    body = markdown.markdown(text, extensions=["tables", "fenced_code"])
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<style>
body {{ font-family: sans-serif; max-width: 52em; margin: 2em auto; padding: 0 1em; line-height: 1.45; color: #222; }}
img {{ max-width: 100%; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ border: 1px solid #bbb; padding: 0.25em 0.5em; text-align: left; vertical-align: top; }}
code, pre {{ background: #f3f1ec; }}
pre {{ padding: 0.6em; overflow-x: auto; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("linux", "windows"):
        sys.exit("usage: make_guide.py linux|windows TEXT_OUT HTML_OUT")
    system, text_out, html_out = sys.argv[1:]
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "guide.md")
    with open(source, encoding="utf-8") as f:
        text = guide_text(f.read(), system)
    with open(text_out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    title = text.splitlines()[0].lstrip("# ").strip()
    with open(html_out, "w", encoding="utf-8", newline="\n") as f:
        f.write(guide_page(text, title))


main()
