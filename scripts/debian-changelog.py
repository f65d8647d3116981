#!/usr/bin/env python3
"""Makes the Debian changelog of the package from CHANGELOG.md.

    debian-changelog.py CHANGELOG.md OUTPUT --package NAME --version VERSION
                        --maintainer "Name <address>" [--distribution unstable]

CHANGELOG.md is in "Keep a Changelog" form: a release is a heading
"## [VERSION] - YYYY-MM-DD", its groups are "### Added", "### Changed", ...,
and an item is a line "- text" (lines indented below it continue it). Text
before the first release and the section "## [Unreleased]" are left out.

Each release becomes one Debian entry, newest first; its groups become items
"  * Added:" with the release's items below as "    - text", wrapped at 79
columns. The newest release must be VERSION (the version the program
reports); otherwise nothing is written and the exit code is 1.
"""

import argparse
import datetime
import email.utils
import re
import sys
import textwrap

RELEASE = re.compile(r"^##\s+\[([^\]]+)\](?:\s+-\s+(\S+))?\s*$")
GROUP = re.compile(r"^###\s+(.+?)\s*$")
ITEM = re.compile(r"^[-*]\s+(.*)$")
LINK_DEFINITION = re.compile(r"^\[[^\]]+\]:\s")
WIDTH = 79


class ChangelogError(Exception):
    pass


def plain(text):
    """Markdown inline marks to plain text: links, emphasis, code quotes."""
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 <\2>", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    text = text.replace("`", "")
    return " ".join(text.split())


def parse(lines):
    """Returns [(version, date, [(group, [item, ...]), ...]), ...] in file order."""
    releases = []
    release = None  # None before the first release and inside [Unreleased]
    group = None
    item = None
    for number, raw in enumerate(lines, 1):
        line = raw.rstrip("\n")
        heading = RELEASE.match(line)
        if heading:
            version, date = heading.groups()
            item = group = None
            if version.lower() == "unreleased":
                release = None
                continue
            if not date:
                raise ChangelogError(f"line {number}: release {version} has no date (## [{version}] - YYYY-MM-DD)")
            try:
                day = datetime.date.fromisoformat(date)
            except ValueError:
                raise ChangelogError(f"line {number}: '{date}' is not a date of the form YYYY-MM-DD") from None
            release = (version, day, [])
            releases.append(release)
            continue
        if line.startswith("## ") or line.startswith("# "):
            release = group = item = None
            continue
        if release is None or LINK_DEFINITION.match(line):
            continue
        heading = GROUP.match(line)
        if heading:
            group = (heading.group(1), [])
            release[2].append(group)
            item = None
            continue
        entry = ITEM.match(line)
        if entry:
            if group is None:
                raise ChangelogError(f"line {number}: an item of release {release[0]} outside a group (### Added, ...)")
            item = [entry.group(1)]
            group[1].append(item)
            continue
        if line.strip() and item is not None and line[:1].isspace():
            item.append(line.strip())
            continue
        if line.strip():
            item = None  # a paragraph of its own: not part of the Debian entry
    return [(v, d, [(g, [plain(" ".join(i)) for i in items]) for g, items in groups if items])
            for v, d, groups in releases]


def version_key(version):
    return [int(part) if part.isdigit() else part for part in re.split(r"[.~+-]", version)]


def render(releases, package, maintainer, distribution):
    out = []
    for version, day, groups in releases:
        if not groups:
            raise ChangelogError(f"release {version} lists no change")
        out.append(f"{package} ({version}) {distribution}; urgency=medium\n\n")
        for group, items in groups:
            out.append(f"  * {group}:\n")
            for text in items:
                out.append(textwrap.fill(text, WIDTH, initial_indent="    - ", subsequent_indent="      ",
                                         break_long_words=False, break_on_hyphens=False) + "\n")
        when = datetime.datetime.combine(day, datetime.time(0, 0), datetime.timezone.utc)
        out.append(f"\n -- {maintainer}  {email.utils.format_datetime(when)}\n\n")
    return "".join(out).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("changelog")
    parser.add_argument("output")
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--distribution", default="unstable")
    args = parser.parse_args()
    try:
        with open(args.changelog, encoding="utf-8") as f:
            releases = parse(f)
        if not releases:
            raise ChangelogError("no release (## [VERSION] - YYYY-MM-DD)")
        for newer, older in zip(releases, releases[1:]):
            if version_key(newer[0]) <= version_key(older[0]):
                raise ChangelogError(f"release {newer[0]} stands above {older[0]}: the newest release comes first")
        if releases[0][0] != args.version:
            raise ChangelogError(f"the newest release is {releases[0][0]}, the program reports {args.version}: "
                                 f"add '## [{args.version}] - YYYY-MM-DD' with its changes")
        text = render(releases, args.package, args.maintainer, args.distribution)
    except (ChangelogError, OSError) as e:
        print(f"debian-changelog: {args.changelog}: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
