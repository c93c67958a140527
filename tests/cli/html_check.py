#!/usr/bin/env python3
"""Opens gfxinv.exe's HTML report in headless Chromium, natively: the identity header,
a card for every board of the export, a value found by the search box (filled from the
page's address), German characters, and a stored value holding markup that shows as text
and does not run. Leaves a screenshot of the report in OUT_DIR.

usage: html_check.py WINE_SCRIPT GFXINV_EXE OUT_DIR
Exits 77 (skipped) only when no Chromium can be started here.
"""
import html.parser
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

HIVE = "HKEY_LOCAL_MACHINE"
ROOT = "SOFTWARE\\GfxInvTests\\CliHtml"
# Markup in a stored value: were it not escaped, the script would mark the page and the
# image's handler would rename it.
SEEDED = ("<script>document.documentElement.setAttribute('data-injected','1')</script>"
          "<img src=x onerror=\"document.title='injected'\">")
SKIP = 77


def run(args, cwd, timeout=240):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args[1:])} answered {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def chromium_command():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name) or (f"/usr/bin/{name}" if os.path.exists(f"/usr/bin/{name}") else None)
        if path:
            return path
    return None


def chromium(browser, profile, *args):
    """One headless run; None when the browser could not start at all."""
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
               f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # the sandbox refuses to run as root
    try:
        result = subprocess.run(command + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"chromium did not run: {e}")
        return None
    if result.returncode != 0:
        print(f"chromium answered {result.returncode}: {result.stderr.decode(errors='replace')[-800:]}")
        return None
    return result.stdout.decode("utf-8")


class Page(html.parser.HTMLParser):
    """The rendered DOM's value rows (text, hidden or not), cards, header and root attributes."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cards, self.header, self.title, self.root = [], [], "", "", {}
        self._row = self._card = self._header = self._title = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html":
            self.root = a
        if tag == "tr" and "value" in a.get("class", "").split():
            self._row = ["", "hidden" in a]
        if tag == "article" and "data-board" in a:
            self._card = [a["data-board"], ""]
        if tag == "header":
            self._header = ""
        if tag == "title":
            self._title = ""

    def handle_endtag(self, tag):
        if tag == "tr" and self._row is not None:
            self.rows.append(tuple(self._row))
            self._row = None
        if tag == "article" and self._card is not None:
            self.cards.append(tuple(self._card))
            self._card = None
        if tag == "header" and self._header is not None:
            self.header, self._header = self._header, None
        if tag == "title" and self._title is not None:
            self.title, self._title = self._title, None

    def handle_data(self, data):
        for part in ("_row", "_card"):
            item = getattr(self, part)
            if item is not None:
                item[0 if part == "_row" else 1] += data
        if self._header is not None:
            self._header += data
        if self._title is not None:
            self._title += data


def main():
    wine, exe, out_dir = sys.argv[1:4]
    browser = chromium_command()
    if not browser:
        print("skipped: no chromium here (scripts/setup installs it)")
        sys.exit(SKIP)
    work = tempfile.mkdtemp(prefix="gfxinv-html-")
    problems = []
    try:
        # A report as a collection makes it (the screenshot's), then the tree it left with a
        # value holding markup seeded into it.
        run([wine, exe, "export", "--html", "fresh.html", "--lang", "DEU", "--root", ROOT], cwd=work)
        run([wine, exe, "export", "--json", "inventory.json", "--existing", "--root", ROOT], cwd=work)
        run([wine, "reg", "add", f"{HIVE}\\{ROOT}\\Inv\\1\\Attachment", "/v", "Note", "/t", "REG_SZ", "/d", SEEDED,
             "/f"], cwd=work)
        run([wine, exe, "export", "--html", "report.html", "--existing", "--lang", "DEU", "--root", ROOT], cwd=work)
        with open(os.path.join(work, "inventory.json"), encoding="utf-8") as f:
            boards = json.load(f)["boards"]
        with open(os.path.join(work, "report.html"), "rb") as f:
            raw = f.read()
        for marker in (b"<link", b"src=\"http", b"@import", b"url("):
            if marker in raw.replace(b"src=x", b""):
                problems.append(f"the report reaches outside itself: {marker!r}")

        with open(os.path.join(work, "fresh.html"), encoding="utf-8") as f:
            if "<dd>the built-in simulated machine</dd>" not in f.read():
                problems.append("the collected report does not name the built-in machine as its boards' source")
        profile = os.path.join(work, "profile")
        url = pathlib.Path(work, "report.html").as_uri()
        dom = chromium(browser, profile, "--dump-dom", url + "#search=MemorySize")
        if dom is None:
            print("skipped: chromium could not start here")
            sys.exit(SKIP)
        page = Page()
        page.feed(dom)

        # The header names the tool, the time, the computer and the sources.
        for part in ("gfxinv 3.", "Generated (UTC)", "Computer", "Windows", "Boards from", "Registry root"):
            if part not in page.header:
                problems.append(f"header lacks {part!r}: {page.header[:300]!r}")
        # A card for every board, with its location and ids.
        cards = dict(page.cards)
        for board in boards:
            card = cards.get(str(board["number"]))
            if card is None:
                problems.append(f"no card for board {board['number']}")
            elif board["pci"]["location"] not in card or "Karte" not in card:
                problems.append(f"card of board {board['number']}: {card!r}")
        if len(cards) != len(boards):
            problems.append(f"{len(cards)} cards for {len(boards)} boards")
        # The search: the rows naming MemorySize shown, every other row hidden.
        shown = [text for text, hidden in page.rows if not hidden]
        if not shown or any("MemorySize" not in text for text in shown):
            problems.append(f"search for MemorySize shows {shown[:5]!r}")
        if len(shown) < len(boards) - 1 or len(page.rows) < 10 * len(shown):
            problems.append(f"search: {len(shown)} of {len(page.rows)} rows shown")
        # German characters as they are.
        if "Zusätzliche Karte" not in dom:
            problems.append("German text 'Zusätzliche Karte' not in the page")
        # The seeded markup is a text of the page, and it did not run.
        notes = [text for text, _ in page.rows if text.startswith("Note")]
        if len(notes) != 1 or SEEDED not in notes[0]:
            problems.append(f"the seeded value does not show as its text: {notes!r}")
        if "data-injected" in page.root or page.title == "injected" or "<script>document.documentElement" in dom:
            problems.append("the seeded markup ran or stands as markup in the page")

        os.makedirs(out_dir, exist_ok=True)
        shot = os.path.join(out_dir, "html_report.png")
        if chromium(browser, profile, "--window-size=1280,1600", "--hide-scrollbars", f"--screenshot={shot}",
                    pathlib.Path(work, "fresh.html").as_uri()) is None or not os.path.getsize(shot):
            problems.append("no screenshot")
        else:
            print(f"screenshot: {shot}")
    finally:
        subprocess.run([wine, "reg", "delete", f"{HIVE}\\{ROOT}", "/f"], cwd=work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
