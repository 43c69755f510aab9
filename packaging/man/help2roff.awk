# Turns a program's --help text into manual-page sections and puts them into a page template
# in place of its comment line starting '.\" --help', so the page lists exactly what the
# program accepts.
#   PROGRAM --help | awk -v program=NAME -f help2roff.awk - TEMPLATE
#
# The help text is read in blocks separated by blank lines:
#   "Použití: ..." (and indented lines under it) -> SYNOPSIS
#   a heading line "Volby:" or "Příkazy:" then entries -> OPTIONS or COMMANDS, one tagged
#       paragraph per entry "  TERM  TEXT"; lines indented deeper continue the text
#   "Návratový kód: ..."                       -> EXIT STATUS
#   any other block                            -> a paragraph of the section before it
#       (DESCRIPTION at first)

function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
}

# Protects a line of text that would otherwise start a request.
function textline(s) {
    return (s ~ /^[.']/) ? "\\&" s : s
}

# Words in capitals are placeholders (italic), the rest is typed as shown (bold).
function term(s,    n, w, i, out, pre, core, post) {
    n = split(s, w, / +/)
    out = ""
    for (i = 1; i <= n; i++) {
        core = w[i]
        pre = ""
        post = ""
        while (core ~ /^[[|]/) { pre = pre substr(core, 1, 1); core = substr(core, 2) }
        while (core ~ /[]|]$/) { post = substr(core, length(core)) post; core = substr(core, 1, length(core) - 1) }
        if (core == "")
            out = out (i > 1 ? " " : "") esc(pre post)
        else if (core ~ /^[A-Z][A-Z0-9_]*$/)
            out = out (i > 1 ? " " : "") esc(pre) "\\fI" esc(core) "\\fR" esc(post)
        else
            out = out (i > 1 ? " " : "") esc(pre) "\\fB" esc(core) "\\fR" esc(post)
    }
    return out
}

function emit(s) { body = body s "\n" }

# The help's Czech headings as the usual section names of a manual page.
BEGIN {
    sections["Volby"] = "OPTIONS"
    sections["Příkazy"] = "COMMANDS"
}

function section(name) {
    emit(".SH " name)
    current = name
}

function flush(    i, line, tag, text, p, heading) {
    if (nlines == 0)
        return
    if (lines[1] ~ /^Použití: /) {
        section("SYNOPSIS")
        for (i = 1; i <= nlines; i++) {
            line = lines[i]
            sub(/^Použití: +/, "", line)
            sub(/^ +/, "", line)
            if (index(line, program) == 1)
                line = substr(line, length(program) + 1)
            sub(/^ +/, "", line)
            if (i > 1)
                emit(".br")
            emit("\\fB" esc(program) "\\fR " term(line))
        }
    } else if (lines[1] ~ /^[^ :][^:]*:$/) {
        heading = substr(lines[1], 1, length(lines[1]) - 1)
        section(heading in sections ? sections[heading] : toupper(heading))
        for (i = 2; i <= nlines; i++) {
            line = lines[i]
            if (line ~ /^   / && i > 2) {
                sub(/^ +/, "", line)
                emit(textline(esc(line)))
                continue
            }
            sub(/^ +/, "", line)
            p = match(line, /  +/)
            if (p) {
                tag = substr(line, 1, p - 1)
                text = substr(line, p + RLENGTH)
            } else {
                tag = line
                text = ""
            }
            emit(".TP")
            emit(term(tag))
            emit(text == "" ? ".br" : textline(esc(text)))
        }
    } else if (lines[1] ~ /^Návratový kód: /) {
        section("EXIT STATUS")
        sub(/^Návratový kód: +/, "", lines[1])
        for (i = 1; i <= nlines; i++)
            emit(textline(esc(lines[i])))
    } else {
        if (current == "" || current == "SYNOPSIS")
            section("DESCRIPTION")
        else
            emit(".PP")
        for (i = 1; i <= nlines; i++) {
            line = lines[i]
            sub(/^ +/, "", line)
            emit(textline(esc(line)))
        }
    }
    nlines = 0
}

FNR == NR {
    if ($0 ~ /^[ \t]*$/)
        flush()
    else
        lines[++nlines] = $0
    next
}

FNR == 1 { flush() }

/^\.\\" --help/ {
    printf "%s", body
    next
}

{ print }
