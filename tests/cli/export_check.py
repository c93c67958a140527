#!/usr/bin/env python3
"""Checks gfxinv.exe's exports from outside, natively: the JSON export against its schema
and against the registry tree as Wine's own `reg export` shows it, and the .reg export by
importing it into another key with Wine's `reg import` and comparing the two trees.

usage: export_check.py json|reg WINE_SCRIPT GFXINV_EXE SCHEMA
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

HIVE = "HKEY_LOCAL_MACHINE"


def run(wine, *args, cwd, check=True):
    result = subprocess.run([wine, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    if check and result.returncode != 0:
        sys.exit(f"{' '.join(args)} answered {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def parse_reg5(raw):
    """A version-5 .reg file (UTF-16, as `reg export` writes it) as {key: {name: (type, value)}}."""
    text = raw.decode("utf-16")
    lines = text.replace("\r\n", "\n").split("\n")
    if not lines[0].lstrip("\ufeff").startswith("Windows Registry Editor Version 5.00"):
        sys.exit(f"unexpected header: {lines[0]!r}")
    tree, key, i = {}, None, 1
    while i < len(lines):
        line = lines[i]
        i += 1
        while line.endswith("\\") and not line.endswith('"') and i < len(lines) and "=hex" in line:
            line = line[:-1] + lines[i].strip()  # a hex value continued on the next line
            i += 1
        if not line.strip():
            continue
        if line.startswith("["):
            key = line[1:line.rindex("]")]
            tree[key] = {}
            continue
        name, rest = read_name(line)
        tree[key][name] = read_data(rest)
    return tree


def read_name(line):
    if line.startswith("@="):
        return "", line[2:]
    assert line.startswith('"'), line
    name, i = read_quoted(line, 1)
    assert line[i] == "=", line
    return name, line[i + 1:]


def read_quoted(line, i):
    out = []
    while line[i] != '"':
        if line[i] == "\\":
            i += 1
            out.append({"n": "\n", "r": "\r", "0": "\0"}.get(line[i], line[i]))
        else:
            out.append(line[i])
        i += 1
    return "".join(out), i + 1


def read_data(rest):
    if rest.startswith('"'):
        return ("REG_SZ", read_quoted(rest, 1)[0])
    if rest.startswith("dword:"):
        return ("REG_DWORD", int(rest[6:], 16))
    kind, _, digits = rest.partition(":")
    data = bytes(int(b, 16) for b in digits.split(",") if b.strip())
    return (kind, data)


# Values of every kind a tree may hold, beyond the stored texts a collection writes: quotes
# and backslashes, the default value, numbers, bytes, lists, expandable texts.
EXTRAS = [
    ("/v", "Quote", "REG_SZ", 'C:\\dir\\"quoted" text'),
    ("/ve", None, "REG_SZ", "the default value"),
    ("/v", "Number", "REG_DWORD", "0x12345678"),
    ("/v", "Bytes", "REG_BINARY", "00ff10"),
    ("/v", "List", "REG_MULTI_SZ", "one\\0two"),
    ("/v", "Expandable", "REG_EXPAND_SZ", "%SystemRoot%\\x"),
    ("/v", "Empty", "REG_SZ", ""),
]


def add_extras(wine, key, cwd):
    for switch, name, kind, data in EXTRAS:
        args = ["reg", "add", f"{HIVE}\\{key}", switch] + ([name] if name else []) + ["/t", kind, "/d", data, "/f"]
        run(wine, *args, cwd=cwd)


def export_tree(wine, key, cwd, name):
    run(wine, "reg", "export", f"{HIVE}\\{key}", name, "/y", cwd=cwd)
    with open(os.path.join(cwd, name), "rb") as f:
        return parse_reg5(f.read())


def relative(tree, prefix):
    return {k[len(prefix):]: v for k, v in tree.items()}


def compare(a, b, what_a, what_b):
    """Both directions: every key and value of each is in the other, with the same data."""
    problems = []
    for left, right, lname, rname in ((a, b, what_a, what_b), (b, a, what_b, what_a)):
        for key, values in left.items():
            if key not in right:
                problems.append(f"key {key!r} of {lname} is missing in {rname}")
                continue
            for name, data in values.items():
                if name not in right[key]:
                    problems.append(f"value {key}\\{name} of {lname} is missing in {rname}")
                elif right[key][name] != data:
                    problems.append(f"value {key}\\{name}: {lname} {data!r}, {rname} {right[key][name]!r}")
    return problems


REG5_KIND = {"REG_BINARY": "hex", "REG_EXPAND_SZ": "hex(2)", "REG_MULTI_SZ": "hex(7)", "REG_QWORD": "hex(b)",
             "REG_NONE": "hex(0)"}


def json_tree(key, out):
    """The JSON tree in the form parse_reg5 gives (texts of a version-5 file are UTF-16)."""
    values = {}
    for value in key["values"]:
        kind = value["type"]
        if kind == "REG_SZ":
            values[value["name"]] = ("REG_SZ", value["text"])
        elif kind == "REG_DWORD":
            values[value["name"]] = ("REG_DWORD", value["number"])
        elif kind == "REG_EXPAND_SZ":
            values[value["name"]] = ("hex(2)", (value["text"] + "\0").encode("utf-16-le"))
        elif kind == "REG_MULTI_SZ":
            # ASCII in the tests' values: the bytes read the same in any ANSI code page.
            values[value["name"]] = ("hex(7)", bytes.fromhex(value["data"]).decode("ascii").encode("utf-16-le"))
        else:
            values[value["name"]] = (REG5_KIND.get(kind, kind), bytes.fromhex(value["data"]))
    out[f"{HIVE}\\{key['path']}"] = values
    for sub in key["keys"]:
        json_tree(sub, out)
    return out


def check_json(wine, exe, schema_path, work):
    root = "SOFTWARE\\GfxInvTests\\CliJson"
    tree_path = root + "\\Inv"
    # German: stored texts and descriptions with characters beyond ASCII.
    run(wine, exe, "export", "--json", "inventory.json", "--lang", "DEU", "--root", root, cwd=work)
    problems = check_json_document(wine, exe, schema_path, work, root, collected=True)
    # The same tree with values of every kind in it, exported as it stands.
    add_extras(wine, tree_path + "\\Extras", work)
    # A numbered key beyond the 16 bits of a board number is no board.
    add_extras(wine, tree_path + "\\70000", work)
    run(wine, exe, "export", "--json", "inventory.json", "--existing", "--lang", "DEU", "--root", root, cwd=work)
    problems += check_json_document(wine, exe, schema_path, work, root, collected=False)
    run(wine, "reg", "delete", f"{HIVE}\\{root}", "/f", cwd=work, check=False)
    return problems


def check_json_document(wine, exe, schema_path, work, root, collected):
    tree_path = root + "\\Inv"
    with open(os.path.join(work, "inventory.json"), "rb") as f:
        document = json.loads(f.read().decode("utf-8"))  # strict: fails on anything not UTF-8
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=str)
    problems = [f"schema: {e.json_path}: {e.message}" for e in errors[:10]]

    registry = export_tree(wine, tree_path, work, "registry.reg")
    problems += compare(json_tree(document["tree"], {}), registry, "the JSON export", "the registry")
    if document["root"] != tree_path or document["language"] != "DEU" or document["collected"] != collected:
        problems.append(f"header: {document['root']!r} {document['language']!r} {document['collected']!r}")
    if not any(ch > "\x7f" for ch in json.dumps(document, ensure_ascii=False)):
        problems.append("no text beyond ASCII: the German texts did not arrive")

    # Numbers as stored, descriptions and addresses as the describe command answers them
    # (a sample: each describe is a process of its own).
    values = []

    def walk(key):
        values.extend(v for v in key["values"] if "valuePath" in v)
        for sub in key["keys"]:
            walk(sub)

    walk(document["tree"])
    for value in values:
        text = value["text"]
        inside = text[text.rfind("(") + 1:text.find(")", text.rfind("(") + 1)] if "(" in text else ""
        if str(value["number"]) != inside and not (value["number"] is None and not inside.lstrip("-").isdigit()):
            problems.append(f"{value['valuePath']}: number {value['number']!r}, stored {text!r}")
    if len(document["boards"]) < 2 or any(b["pci"] is None or not b["description"] for b in document["boards"]):
        problems.append(f"boards: {document['boards']!r}")
    # Each board carries exactly the tree's values of its instance, keyed by value path.
    nodes = {}

    def index(key):
        nodes[key["path"]] = key
        for sub in key["keys"]:
            index(sub)

    index(document["tree"])

    def addressed(key, number, out):
        out.update({v["valuePath"]: v["text"] for v in key["values"] if v.get("instance") == number})
        for sub in key["keys"]:
            addressed(sub, number, out)
        return out

    for board in document["boards"]:
        expected = {}
        for path in board["keys"]:
            addressed(nodes[path], board["number"], expected)
        carried = {path: v["text"] for path, v in board["values"].items()}
        if carried != expected:
            problems.append(f"board {board['number']}: values {sorted(set(carried) ^ set(expected))[:5]!r} differ")
    identity = document["identity"]
    if identity["language"] != "DEU" or not identity["computerName"] or not identity["windows"].startswith("Windows"):
        problems.append(f"identity: {identity!r}")
    if (identity["boardSource"] is not None) != collected:
        problems.append(f"identity: board source {identity['boardSource']!r} for collected={collected}")
    if collected:
        # Some descriptions depend on what the process's own collection saw (a newer BIOS
        # format, say): a describe process of its own is compared with an export that
        # collected nothing either (the --existing one).
        return problems
    described = [v for v in values if v["description"] is not None]
    plain = [v for v in values if v["description"] is None]
    sample = described[:: max(1, len(described) // 6)] + plain[:2]
    for value in sample:
        result = run(wine, exe, "describe", str(value["instance"]), value["valuePath"], "--lang", "DEU", "--root", root,
                     cwd=work, check=False)
        answer = result.stdout.decode("utf-8").rstrip("\r\n")
        if value["description"] is not None and (result.returncode != 0 or answer != value["description"]):
            problems.append(f"{value['valuePath']}: JSON {value['description']!r}, describe {answer!r}")
        if value["description"] is None and result.returncode == 0:
            problems.append(f"{value['valuePath']}: JSON has no description, describe gives {answer!r}")
    return problems


def check_reg(wine, exe, work):
    root = "SOFTWARE\\GfxInvTests\\CliReg"
    copy = "SOFTWARE\\GfxInvTests\\CliRegCopy"
    run(wine, "reg", "delete", f"{HIVE}\\{copy}", "/f", cwd=work, check=False)
    run(wine, exe, "inventory", "--lang", "DEU", "--root", root, cwd=work)
    add_extras(wine, root + "\\Inv\\Extras", work)
    run(wine, exe, "export", "--reg", "inventory.reg", "--existing", "--root", root, cwd=work)
    with open(os.path.join(work, "inventory.reg"), "rb") as f:
        raw = f.read()
    problems = []
    if not raw.startswith(b"REGEDIT4\r\n\r\n"):
        problems.append(f"header: {raw[:20]!r}")
    if not any(b > 0x7F for b in raw):
        problems.append("no byte beyond ASCII: the German texts did not arrive")
    try:
        raw.decode("utf-8")
        problems.append("the file decodes as UTF-8: it should be in the ANSI code page")
    except UnicodeDecodeError:
        pass
    # Key lines are the only lines that start with "[HKEY_".
    old, new = f"[{HIVE}\\{root}\\".encode(), f"[{HIVE}\\{copy}\\".encode()
    lines = raw.split(b"\r\n")
    moved = [new + line[len(old):] if line.startswith(old) else line for line in lines]
    if sum(line.startswith(new) for line in moved) != sum(line.startswith(b"[") for line in lines):
        problems.append("a key outside the root")
    with open(os.path.join(work, "moved.reg"), "wb") as f:
        f.write(b"\r\n".join(moved))
    run(wine, "reg", "import", "moved.reg", cwd=work)
    original = relative(export_tree(wine, root, work, "original.reg"), f"{HIVE}\\{root}")
    imported = relative(export_tree(wine, copy, work, "imported.reg"), f"{HIVE}\\{copy}")
    if sum(len(v) for v in original.values()) < 100:
        problems.append(f"only {sum(len(v) for v in original.values())} values in the tree")
    problems += compare(original, imported, "the collected tree", "the imported tree")
    for key in (root, copy):
        run(wine, "reg", "delete", f"{HIVE}\\{key}", "/f", cwd=work, check=False)
    return problems


def main():
    kind, wine, exe, schema = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="gfxinv-export-")
    try:
        problems = check_json(wine, exe, schema, work) if kind == "json" else check_reg(wine, exe, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
