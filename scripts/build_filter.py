#!/usr/bin/env python3
"""Filters the output of a CMake configure or a Ninja build for the screen; the whole output goes to a log.

Usage: <command> 2>&1; echo "<MARKER> $?"  |  build_filter.py build|configure LOG ROOT BUILD_DIR

The last line of the input is the marker and the command's exit status, added by scripts/common.sh;
this filter exits with that status, so the status survives the pipe. It reads its input to the end
and never stops early: the command never writes into a closed pipe.

On screen:
- build: progress (one line updated in place on a terminal; outside a terminal or with CI set, a
  line every tenth of the build), every error with the output of the step that failed, and the
  warnings located in the project's own files (the compiler's, the linker's, CMake's). Warnings in
  system and JUCE headers (under /usr) stay in the log.
- configure: CMake's warnings and errors about the project's files.
- at the end: where the log is; on failure, the last lines of the log when no error was shown.
HARLOX_VERBOSE=1 prints everything as it comes.
"""
import os
import re
import shutil
import sys

MARKER = "@@harlox-build-status@@"
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
STATUS = re.compile(r"^\[(\d+)/(\d+)\] (.*)$")
# The start of a compiler's diagnostic context: the include chain, the function a diagnostic is in,
# the inlining or instantiation chain.
CONTEXT = re.compile(r"^(In file included from |\s+from |In (static |member )?(function|constructor|destructor|"
                     r"instantiation|lambda|substitution)|\s+inlined from |\S.*: (In |At global scope:|"
                     r"In instantiation of ))")
# A diagnostic: "<where>: warning: ..." or "<where>: error: ...", where may be "file:line:col", a
# tool ("/usr/bin/ld", "cc1plus") or a CMake location.
DIAGNOSTIC = re.compile(r"^(?P<where>[^\s:][^:]*)(:\d+)?(:\d+)?: (?P<kind>warning|error|fatal error|note)\b",
                        re.IGNORECASE)
# Places whose warnings belong to others: system headers and JUCE's modules.
FOREIGN = ("/usr/share/", "/usr/include/", "/usr/local/include/", "/usr/lib/")
TAIL_LINES = 40


class Filter:
    def __init__(self, mode, log_path, root, build):
        self.mode, self.log_path, self.root, self.build = mode, log_path, root, build
        self.verbose = os.environ.get("HARLOX_VERBOSE", "") not in ("", "0")
        self.tty = sys.stdout.isatty() and os.environ.get("CI", "") in ("", "false", "0") and not self.verbose
        self.log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.block = []            # the current step's output (after its status line)
        self.status_line = None    # the current step's status line
        self.shown = 0             # lines of warnings and errors shown
        self.errors_shown = False
        self.progress_shown = 0     # the tenth of the build last reported (outside a terminal)
        self.progress_on_line = False
        self.steps = (0, 0)
        self.exit_status = None
        self.cmake_block = None    # the lines of a "CMake Warning/Error" message being read

    # -- output ------------------------------------------------------------------------------------
    def clear_progress(self):
        if self.progress_on_line:
            sys.stdout.write("\r\x1b[K")
            self.progress_on_line = False

    def show(self, lines, error=False):
        if not lines:
            return
        self.clear_progress()
        for line in lines:
            sys.stdout.write(line + "\n")
        sys.stdout.flush()
        self.shown += len(lines)
        self.errors_shown = self.errors_shown or error

    def progress(self, done, total, text):
        self.steps = (done, total)
        if self.verbose or total == 0:
            return
        if self.tty:
            width = shutil.get_terminal_size((100, 24)).columns
            line = "[%d/%d] %s" % (done, total, text)
            sys.stdout.write("\r\x1b[K" + line[: max(10, width - 1)])
            sys.stdout.flush()
            self.progress_on_line = True
        else:
            tenth = done * 10 // total
            if tenth > self.progress_shown:
                self.progress_shown = tenth
                sys.stdout.write("build: %d of %d steps (%d %%)\n" % (done, total, done * 100 // total))
                sys.stdout.flush()

    # -- judging -----------------------------------------------------------------------------------
    def ours(self, where):
        """Whether a diagnostic's location is the project's: anything not under the system's folders."""
        where = where.strip()
        if not where.startswith("/") and ("/" in where or "." in where):
            where = os.path.normpath(os.path.join(self.build, where))
        return not where.startswith(FOREIGN)

    def judge_groups(self, lines):
        """Splits a step's compiler output into diagnostic groups (context, diagnostic, notes, source
        excerpts) and returns the lines of the groups to show. A group is shown when it holds an
        error, or a warning located in the project's files; notes alone follow the group before."""
        groups, current, seen_diagnostic = [], [], False
        for line in lines:
            plain = ANSI.sub("", line)
            m = DIAGNOSTIC.match(plain)
            starts = (CONTEXT.match(plain) is not None and seen_diagnostic) or (
                m is not None and m.group("kind").lower() != "note" and seen_diagnostic)
            if starts and current:
                groups.append(current)
                current, seen_diagnostic = [], False
            current.append(line)
            if m is not None:
                seen_diagnostic = True
        if current:
            groups.append(current)

        shown, previous = [], False
        for group in groups:
            decision = None
            for line in group:
                m = DIAGNOSTIC.match(ANSI.sub("", line))
                if m is None:
                    continue
                kind = m.group("kind").lower()
                if kind in ("error", "fatal error"):
                    decision = True
                    break
                if kind == "warning" and decision is None:
                    decision = self.ours(m.group("where"))
            if decision is None:
                decision = previous if any(DIAGNOSTIC.match(ANSI.sub("", l)) for l in group) else False
            if decision:
                shown.extend(group)
            previous = decision
        return shown

    def end_step(self):
        lines, status = self.block, self.status_line
        self.block, self.status_line = [], None
        if not lines:
            return
        if any(ANSI.sub("", l).startswith("FAILED: ") for l in lines):
            self.show(([status] if status else []) + lines, error=True)
            return
        shown = self.judge_groups(lines)
        if shown:
            self.show(([status] if status else []) + shown,
                      error=any(re.search(r"\berror\b", ANSI.sub("", l), re.I) for l in shown))

    # -- CMake's own messages ----------------------------------------------------------------------
    def cmake_message(self, plain, line):
        """Collects "CMake Warning/Error ..." messages: the heading and the indented or blank lines
        after it. Returns True when the line was taken."""
        if plain.startswith(("CMake Warning", "CMake Error", "CMake Deprecation Warning")):
            self.end_cmake_message()
            self.cmake_block = [line]
            return True
        if self.cmake_block is not None:
            if plain == "" or plain.startswith((" ", "\t")) or plain.startswith("Call Stack"):
                self.cmake_block.append(line)
                return True
            self.end_cmake_message()
        return False

    def end_cmake_message(self):
        block, self.cmake_block = self.cmake_block, None
        if not block:
            return
        heading = ANSI.sub("", block[0])
        error = heading.startswith("CMake Error")
        at = re.search(r" at (\S+?):\d+", heading)
        if error or at is None or self.ours(os.path.join(self.root, at.group(1))
                                            if not at.group(1).startswith("/") else at.group(1)):
            while block and block[-1].strip() == "":
                block.pop()
            self.show(block, error=error)

    # -- the input ---------------------------------------------------------------------------------
    def line(self, raw):
        line = raw.rstrip("\n").rstrip("\r")
        plain = ANSI.sub("", line)
        if MARKER in plain:  # the last line; after output that did not end its line, on the same one
            before, after = plain.split(MARKER, 1)
            if before:
                self.line(before)
            try:
                self.exit_status = int(after.strip())
            except ValueError:
                self.exit_status = 1
            return
        self.log.write(plain + "\n")
        if self.verbose:
            sys.stdout.write(line + "\n")
            return
        if self.cmake_message(plain, line):
            return
        m = STATUS.match(plain)
        if m is not None:
            self.end_step()
            self.status_line = line
            self.progress(int(m.group(1)), int(m.group(2)), m.group(3))
            return
        if plain.startswith("ninja: "):
            self.end_step()
            if not plain.startswith("ninja: no work to do"):
                self.show([line], error="error" in plain or "stopped" in plain)
            return
        if self.mode == "configure":
            return
        self.block.append(line)

    def finish(self):
        self.end_cmake_message()
        self.end_step()
        self.clear_progress()
        self.log.close()
        status = 1 if self.exit_status is None else self.exit_status
        where = os.path.relpath(self.log_path)
        if where.startswith("../.."):
            where = self.log_path
        done = self.steps[0]
        if status == 0 and self.verbose:
            pass
        elif status == 0:
            if self.mode == "build" and done == 0:
                sys.stdout.write("build: nothing to do; log: %s\n" % where)
            elif self.mode == "build":
                sys.stdout.write("build: done (%d steps); full log: %s\n" % (done, where))
            else:
                sys.stdout.write("configure: done; full log: %s\n" % where)
        else:
            if not self.errors_shown and not self.verbose:
                with open(self.log_path, encoding="utf-8", errors="replace") as f:
                    tail = f.read().splitlines()[-TAIL_LINES:]
                sys.stdout.write("The last lines of the log:\n")
                sys.stdout.write("".join("  " + l + "\n" for l in tail))
            sys.stdout.write("%s FAILED (exit status %d); full log: %s\n" % (self.mode, status, where))
        sys.stdout.flush()
        return status


def main():
    mode, log_path, root, build = sys.argv[1:5]
    f = Filter(mode, log_path, os.path.realpath(root), os.path.realpath(build))
    stdin = open(sys.stdin.fileno(), encoding="utf-8", errors="replace", newline="\n", closefd=False)
    for raw in stdin:
        try:
            f.line(raw)
        except Exception as e:  # never stop reading: the build writes into this pipe
            sys.stdout.write("build_filter: %s: %s\n" % (type(e).__name__, e))
            sys.stdout.write(raw)
    sys.exit(f.finish())


if __name__ == "__main__":
    main()
