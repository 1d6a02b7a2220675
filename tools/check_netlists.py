#!/usr/bin/python3
"""Compares resources/netlists/*.cir with the circuit tables of a design document.

Usage: tools/check_netlists.py DOCUMENT.md [NETLIST_FOLDER]

The document holds one section per netlist ("#### key: title"), each with a
markdown table of element lines (| Element | Nodes | Value, model or control |
Further fields |), a "Parameter defaults" line, "Controls", "Outputs" and a
numbered list of parts; a models table (| Model | Type | Parameters |); the
netlist registry (| row | key | file name | text | board |); per board a summary
table (| Key | File name | Inputs | Outputs | Controls (default) | Parameters |
Parts |) and a sentence counting the elements that belong to two parts.

Every fact is compared field by field with the .cir files, read with a reader of
this script's own (comment lines, "+" continuations). Prints one line per
netlist with the counts it matched and every mismatch; exits 1 on any mismatch.
Standard library only.
"""

import os
import re
import sys


def fail(problems, netlist, text):
    problems.append("%s: %s" % (netlist, text))


# ---------------------------------------------------------------- the document

def table_rows(lines, start):
    """Rows of the markdown table whose header is lines[start]."""
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows


def read_document(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    sections = {}
    current = None
    models = None
    registry = None
    summaries = {}
    overlaps = {}
    for i, line in enumerate(lines):
        heading = re.match(r"#### (\w+): ", line)
        if heading:
            current = {"elements": None, "params": [], "controls": [], "outputs": [], "parts": []}
            sections[heading.group(1)] = current
            continue
        if line.startswith("# ") or line.startswith("**Interfaces**"):
            current = None
        if line.startswith("| Model | Type | Parameters |"):
            models = table_rows(lines, i)
        if line.startswith("| row | key | file name | text | board |") and registry is None:
            registry = table_rows(lines, i)
        if line.startswith("| Key | File name | Inputs | Outputs |"):
            for row in table_rows(lines, i):
                summaries[row[0]] = row
        found = re.search(r"some belong to two \(([^)]*)\)", line)
        if found:
            for item in found.group(1).split(", "):
                name, count = re.match(r"(\w+) (\d+)", item).groups()
                overlaps[name] = int(count)
        if current is None:
            continue
        if line.startswith("| Element | Nodes |"):
            current["elements"] = table_rows(lines, i)
        elif line.startswith("Parameter defaults"):
            current["params"] = line.split(":", 1)[1].strip().rstrip(".").split(", ")
        elif line.startswith("Controls (`.control`"):
            current["controls"] = [tuple(item.split(" ")) for item in
                                   line.split(":", 1)[1].strip().rstrip(".").split(", ")]
        elif line.startswith("Outputs (`.output`"):
            current["outputs"] = [re.match(r"(\S+) at node (\S+)$", item).groups() for item in
                                  line.split(":", 1)[1].strip().rstrip(".").split(", ")]
        else:
            part = re.match(r"\d+\. (\w+), (.*?): (.*)\.$", line)
            if part:
                name, middle, members = part.groups()
                inputs, sleep = [], False
                for word in re.split(r", (?=in=|sleep$|no in= list)", middle):
                    if word.startswith("in="):
                        inputs = word[3:].split(",")
                    elif word == "sleep":
                        sleep = True
                    elif word != "no in= list":
                        raise ValueError("unread part word: " + word)
                current["parts"].append((name, inputs, sleep, members.split(" ")))
    # "Parameters (`.param`, in the order written): gbw=3meg, ..." after the models table.
    model_params = None
    for line in lines:
        found = re.match(r"Parameters \(`\.param`, in the order written\): (.*)\.$", line)
        if found:
            model_params = found.group(1).split(", ")
    return sections, models, model_params, registry, summaries, overlaps


# ---------------------------------------------------------------- the netlists

def logical_lines(path):
    """(text, physical line numbers) of each logical line; comments dropped."""
    result = []
    for number, raw in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        line = raw.split(";", 1)[0].strip()
        if not line or line.startswith("*"):
            continue
        if line.startswith("+") and result:
            result[-1] = (result[-1][0] + " " + line[1:].strip(), result[-1][1] + [number])
        else:
            result.append((line, [number]))
    return result


def read_netlist(path):
    netlist = {"elements": [], "params": [], "controls": [], "outputs": [], "parts": [],
               "models": [], "param_lines": []}
    for line, numbers in logical_lines(path):
        words = line.split()
        key = words[0].lower()
        if key == ".param":
            netlist["params"] += words[1:]
            netlist["param_lines"].append((words[1:], numbers))
        elif key == ".control":
            netlist["controls"].append(tuple(words[1:]))
        elif key == ".output":
            netlist["outputs"].append(tuple(words[1:]))
        elif key == ".model":
            netlist["models"].append(line)
        elif key == ".part":
            name, inputs, sleep, members = words[1], [], False, []
            for word in words[2:]:
                if word.startswith("in="):
                    inputs = word[3:].split(",")
                elif word == "sleep":
                    sleep = True
                else:
                    members.append(word)
            netlist["parts"].append((name, inputs, sleep, members))
        elif key.startswith("."):
            netlist.setdefault("other", []).append(line)
        else:
            netlist["elements"].append(words)
    return netlist


# ---------------------------------------------------------------- comparison

def compare_netlist(key, table, netlist, summary, overlap, problems):
    expected = [[cell for cell in " ".join(row).split(" ") if cell] for row in table["elements"]]
    got = netlist["elements"]
    matched_fields = 0
    if len(expected) != len(got):
        fail(problems, key, "%d element lines, the table has %d" % (len(got), len(expected)))
    for row, line in zip(expected, got):
        if row != line:
            fail(problems, key, "element %s: %r, the table gives %r" % (row[0], " ".join(line), " ".join(row)))
        else:
            matched_fields += len(row)
    matched_elements = sum(1 for row, line in zip(expected, got) if row == line)

    if netlist["params"] != table["params"]:
        fail(problems, key, ".param %r, the table gives %r" % (netlist["params"], table["params"]))
    if netlist["controls"] != table["controls"]:
        fail(problems, key, ".control %r, the table gives %r" % (netlist["controls"], table["controls"]))
    if netlist["outputs"] != [tuple(o) for o in table["outputs"]]:
        fail(problems, key, ".output %r, the table gives %r" % (netlist["outputs"], table["outputs"]))
    if netlist["parts"] != table["parts"]:
        for mine, theirs in zip(netlist["parts"], table["parts"]):
            if mine != theirs:
                fail(problems, key, ".part %s: %r, the table gives %r" % (mine[0], mine, theirs))
        if len(netlist["parts"]) != len(table["parts"]):
            fail(problems, key, "%d .part lines, the table has %d" % (len(netlist["parts"]), len(table["parts"])))
    if netlist.get("other"):
        fail(problems, key, "unexpected directives %r" % netlist["other"])

    # Part membership: every element but the V sources in a part, the shared ones counted.
    names = [words[0] for words in got]
    membership = {}
    for name, _, _, members in netlist["parts"]:
        for member in members:
            if member not in names:
                fail(problems, key, ".part %s names %s, which is no element" % (name, member))
            membership[member] = membership.get(member, 0) + 1
    if netlist["parts"]:
        for name in names:
            if not name.upper().startswith("V") and name not in membership:
                fail(problems, key, "%s is in no .part" % name)
            if name.upper().startswith("V") and name in membership:
                fail(problems, key, "source %s is in a .part" % name)
    shared = sum(1 for count in membership.values() if count > 1)
    if overlap is not None and shared != overlap:
        fail(problems, key, "%d elements in two parts, the document counts %d" % (shared, overlap))

    # The summary table: inputs in V-source order, outputs, controls, parameters, parts.
    if summary is not None:
        inputs = [w[4] for w in got if w[0].upper().startswith("V") and len(w) > 4 and w[3] == "input"]
        outputs = [o[0] for o in netlist["outputs"]]
        controls = ["%s %s" % c for c in netlist["controls"]]
        params = [p.split("=")[0] for p in netlist["params"]]
        parts = [p[0] for p in netlist["parts"]]

        def listed(cell):
            return [] if cell.startswith("none") else cell.split(", ")
        for what, mine, cell in (("inputs", inputs, summary[2]), ("outputs", outputs, summary[3]),
                                 ("controls", controls, summary[4]), ("parameters", params, summary[5]),
                                 ("parts", parts, summary[6])):
            if mine != listed(cell):
                fail(problems, key, "%s %r, the summary gives %r" % (what, mine, cell))
    return matched_elements, matched_fields, shared


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "resources", "netlists")
    try:
        sections, models, model_params, registry, summaries, overlaps = read_document(sys.argv[1])
    except OSError as error:
        sys.exit("check_netlists.py: cannot read %s: %s" % (sys.argv[1], error.strerror))
    problems = []

    file_names = {row[1]: row[2] for row in registry}
    if len(file_names) != 16:
        fail(problems, "registry", "%d rows" % len(file_names))
    expected_files = set(file_names.values()) | {"models"}
    present = {name[:-4] for name in os.listdir(folder) if name.endswith(".cir")}
    if present != expected_files:
        fail(problems, "files", "folder holds %s, the registry names %s" % (sorted(present), sorted(expected_files)))

    total_elements = 0
    print("%-7s %-7s %9s %7s %7s %6s %6s %6s" % ("key", "file", "elements", "fields", "params", "ctrls", "parts", "shared"))
    for key, file_name in file_names.items():
        table = sections.get(key)
        if table is None:
            fail(problems, key, "no section in the document")
            continue
        path = os.path.join(folder, file_name + ".cir")
        if not os.path.exists(path):
            fail(problems, key, "no file " + path)
            continue
        netlist = read_netlist(path)
        before = len(problems)
        matched, fields, shared = compare_netlist(key, table, netlist, summaries.get(key),
                                                  overlaps.get("hats" if key == "oh" else key), problems)
        total_elements += matched
        print("%-7s %-7s %4d/%-4d %7d %7d %6d %6d %6d %s" % (
            key, file_name, matched, len(table["elements"]), fields, len(netlist["params"]),
            len(netlist["controls"]), len(netlist["parts"]), shared,
            "ok" if len(problems) == before else "MISMATCH"))
        if key == "rs":
            # c118 must stand on a continuation line of the .param line.
            on_continuation = any(len(numbers) > 1 and "c118=0.0022u" in words and
                                  words.index("c118=0.0022u") > 0 for words, numbers in netlist["param_lines"])
            physical = open(path, encoding="utf-8").read().split("\n")
            if not on_continuation or not any(l.startswith("+") and "c118=" in l for l in physical):
                fail(problems, key, "c118 is not on a continuation line of .param")

    models_netlist = read_netlist(os.path.join(folder, "models.cir"))
    expected_models = [".model %s %s(%s)" % tuple(row) for row in models]
    got_models = [re.sub(r"\s+", " ", m) for m in models_netlist["models"]]
    if got_models != expected_models:
        fail(problems, "models", "%r, the table gives %r" % (got_models, expected_models))
    if models_netlist["params"] != model_params:
        fail(problems, "models", ".param %r, the document gives %r" % (models_netlist["params"], model_params))
    if models_netlist["elements"] or models_netlist["controls"] or models_netlist["outputs"] or models_netlist["parts"]:
        fail(problems, "models", "holds more than models and parameters")
    print("models  models  %d/%d models, .param %s" % (
        sum(1 for a, b in zip(got_models, expected_models) if a == b), len(expected_models),
        " ".join(models_netlist["params"])))
    print("total: %d element lines matched" % total_elements)

    for problem in problems:
        print("MISMATCH " + problem)
    print("%d mismatches" % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
