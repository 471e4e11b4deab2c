#!/usr/bin/env python3
"""Writes the interface text table, src/core/settings/strings_table.inc, from a markdown file.

    scripts/generate_strings_table.py TEXTS.md [OUTPUT]

The markdown file holds the texts as table rows, one key a row:

    | `key` | "English" | "Dutch" |
    | "preset id" | `key` | "English" | "Dutch" |      (names a built-in background preset)

A text cell is a quoted text, or quoted pieces joined by ", a space, " and closed by
" and a full stop". Rows that share the shape of a text row but cannot be read stop the
script, so nothing is dropped silently. A few texts are ours rather than the table's: the
copyright line, and the texts that name another desktop platform or its keys, worded here for
Linux (keys as Hotkey::display shows them). A few keys are ours alone (ADDED_TEXTS): what only
Linux has to say, written after a key of the table.
Prints the number of keys written.
"""

import re
import sys
from pathlib import Path

OUTPUT = Path(__file__).resolve().parent.parent / "src" / "core" / "settings" / "strings_table.inc"

# Keys whose texts we write ourselves: (English, Dutch).
OWN_TEXTS = {
    "copyright": ("© 2026 The Omrel developers", "© 2026 De ontwikkelaars van Omrel"),
    "permissionBody": (
        "To take screenshots, Omrel needs an X11 desktop session, which you can choose on the "
        "login screen. Omrel only looks at the screen when you take a screenshot, and your "
        "images never leave this computer.",
        "Om schermafbeeldingen te maken heeft Omrel een X11-bureaubladsessie nodig, die je in "
        "het inlogscherm kunt kiezen. Omrel kijkt alleen naar het scherm als jij een "
        "schermafbeelding maakt, en je afbeeldingen verlaten deze computer nooit.",
    ),
    "launchAtLoginApproval": (
        "Allow Omrel among the startup applications in your desktop’s settings.",
        "Sta Omrel toe bij de opstartprogramma’s in de instellingen van je bureaublad.",
    ),
    "privacyNote": (
        "Screenshots stay on this computer. Omrel makes no network connections.",
        "Schermafbeeldingen blijven op deze computer. Omrel maakt geen netwerkverbindingen.",
    ),
    "hotkeyReserved": (
        "The system uses this shortcut for its own screenshots.",
        "Het systeem gebruikt deze sneltoets voor eigen schermafbeeldingen.",
    ),
    "shortcutsHelp": (
        "Click a shortcut and press the new keys. Omrel leaves the system’s Shift+Super "
        "screenshot shortcuts alone.",
        "Klik op een sneltoets en druk de nieuwe toetsen in. Omrel laat de "
        "Shift+Super-sneltoetsen van het systeem met rust.",
    ),
    "hotkeyInvalid": (
        "Use Ctrl, Alt or Super together with a key.",
        "Gebruik Ctrl, Alt of Super samen met een toets.",
    ),
}

# Keys of ours that the table lacks, each written right after the key it is listed under:
# key: [(new key, English, Dutch)].
ADDED_TEXTS = {
    # The file type of the dialogs that open images.
    "openImage": [("imageFiles", "Images", "Afbeeldingen")],
    # One alert tells of all the files of a request that did not open, named below it.
    "imageTooLarge": [
        (
            "openFailedCount",
            "%@ files could not be opened as images.",
            "%@ bestanden konden niet als afbeelding worden geopend.",
        ),
        (
            "imageTooLargeCount",
            "%@ images are too large to edit.",
            "%@ afbeeldingen zijn te groot om te bewerken.",
        ),
        ("andMore", "and %@ more", "en nog %@"),
    ],
    "hotkeyUnavailable": [
        (
            "needsX11Session",
            "Shortcuts and screenshots work only in an X11 desktop session.",
            "Sneltoetsen en schermafbeeldingen werken alleen in een X11-bureaubladsessie.",
        ),
    ],
}

# Keys that are C++ keywords get a trailing underscore as enumerator; their stored form stays.
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "import", "inline", "int", "long",
    "module", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator",
    "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires",
    "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
    "xor", "xor_eq", "emit", "signals", "slots", "foreach", "forever",
}

KEY_CELL = re.compile(r"^`([A-Za-z][A-Za-z0-9]*)`$")
QUOTED = re.compile(r'^"([^"]*)"$')
PIECE = re.compile(r'"([^"]*)"|a space|a full stop')


class TableError(Exception):
    pass


def cells(line):
    line = line.strip()
    if not (line.startswith("|") and line.endswith("|")):
        return None
    return [cell.strip() for cell in line[1:-1].split("|")]


def text_of(cell):
    """The text a cell stands for, or None when it is not made of quoted pieces."""
    match = QUOTED.match(cell)
    if match:
        return match.group(1)
    rest, text = cell, ""
    while rest:
        piece = PIECE.match(rest)
        if not piece:
            return None
        if piece.group(0) == "a space":
            text += " "
        elif piece.group(0) == "a full stop":
            text += "."
        else:
            text += piece.group(1)
        rest = rest[piece.end():]
        for joint in (", ", " and "):
            if rest.startswith(joint):
                rest = rest[len(joint):]
                break
        else:
            if rest:
                return None
    return text


def read_rows(lines):
    """[(key, english, dutch)] in table order, and [(preset id, key)]."""
    texts, presets, seen = [], [], set()
    for number, line in enumerate(lines, 1):
        row = cells(line)
        if row is None:
            continue
        if len(row) == 3 and KEY_CELL.match(row[0]):
            preset, key, english, dutch = None, KEY_CELL.match(row[0]).group(1), row[1], row[2]
        elif len(row) == 4 and QUOTED.match(row[0]) and KEY_CELL.match(row[1]):
            preset = QUOTED.match(row[0]).group(1)
            key, english, dutch = KEY_CELL.match(row[1]).group(1), row[2], row[3]
        else:
            continue
        if key in seen:
            raise TableError(f"line {number}: key {key} appears twice")
        seen.add(key)
        if key in OWN_TEXTS:
            english, dutch = OWN_TEXTS[key]
        else:
            english, dutch = text_of(english), text_of(dutch)
            if english is None or dutch is None:
                raise TableError(f"line {number}: the texts of {key} are not quoted texts")
        if not english or not dutch:
            raise TableError(f"line {number}: {key} has an empty text")
        texts.append((key, english, dutch))
        if preset is not None:
            presets.append((preset, key))
        for added in ADDED_TEXTS.get(key, []):
            if added[0] in seen:
                raise TableError(f"line {number}: key {added[0]} appears twice")
            seen.add(added[0])
            texts.append(added)
    unused = (set(OWN_TEXTS) | set(ADDED_TEXTS)) - seen
    if unused:
        raise TableError("keys not in the table: " + ", ".join(sorted(unused)))
    return texts, presets


def literal(text):
    if any(ord(c) < 0x20 for c in text):
        raise TableError(f"control character in {text!r}")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render(texts, presets):
    out = [
        "// Generated by scripts/generate_strings_table.py from the interface text table.",
        "// Do not edit by hand: change the table or the script and generate it again.",
        "//",
        "// OMREL_TEXT(enumerator, key, English, Dutch): every interface text, in table order.",
        "// OMREL_PRESET_NAME(preset identifier, enumerator): the keys naming built-in",
        "// background presets, in the order they are looked up.",
        "",
        "#ifdef OMREL_TEXT",
    ]
    for key, english, dutch in texts:
        enumerator = key + "_" if key in CPP_KEYWORDS else key
        out.append(f"OMREL_TEXT({enumerator}, {literal(key)}, {literal(english)}, {literal(dutch)})")
    out += ["#endif", "", "#ifdef OMREL_PRESET_NAME"]
    for preset, key in presets:
        enumerator = key + "_" if key in CPP_KEYWORDS else key
        out.append(f"OMREL_PRESET_NAME({literal(preset)}, {enumerator})")
    out += ["#endif", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    source = Path(argv[1])
    output = Path(argv[2]) if len(argv) == 3 else OUTPUT
    try:
        texts, presets = read_rows(source.read_text(encoding="utf-8").splitlines())
    except (OSError, UnicodeDecodeError, TableError) as error:
        print(f"generate_strings_table: {error}", file=sys.stderr)
        return 1
    output.write_text(render(texts, presets), encoding="utf-8")
    print(f"{len(texts)} keys, {len(presets)} preset names written to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
