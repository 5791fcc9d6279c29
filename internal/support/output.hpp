#pragma once
// The one place that writes the process's standard output and standard error.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::support {

// Each call is one write(2) (repeated only for partial writes) under a lock, so lines never mix.
// When the stream is a terminal, control characters other than line feed and tab (and bytes
// that are not UTF-8) are written as visible escapes, so that texts from the platform cannot
// drive the operator's terminal; files and pipes get the bytes exactly.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);
// The pieces one after another under one lock, with one question to the terminal: a long
// list is written in many pieces. Each piece is escaped alone, so it ends at a character's end.
void writeStdoutPieces(const std::vector<std::string>& pieces);
// For text that carries escapes of its own (colour) around parts already made terminalSafe:
// written as it is, one write(2) under the same lock.
void writeStdoutRaw(std::string_view text);

// The process's last words: writes text on standard error and ends every thread at once with
// this status, holding both streams so that no other thread's line can follow.
[[noreturn]] void writeStderrAndEnd(std::string_view text, int status);

// text with its control characters written as \xNN (C1 controls as \u00NN) and bytes that
// are not UTF-8 as \xNN; line feed and tab stay.
std::string terminalSafe(std::string_view text);

// The process's exit status once its output is done: a failed write (or final flush) of
// either stream makes it 1, after one line naming the error on standard error when that can
// still be written. A closed pipe (EPIPE) is no failure: the reader went away on purpose.
int finishOutput(int status);

}  // namespace orvane::support
