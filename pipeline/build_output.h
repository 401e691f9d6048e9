#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "pipeline/build_runner.h"

// The most of one line that is kept for parsing; the rest of a longer line stands only in the log.
inline constexpr size_t build_line_limit = 64 * 1024;


// Thread body: copies the pipe into the build log, parses lines, waits for the process, closes both.
void build_worker(std::shared_ptr<BuildJob> job, BuildHandles handles);
// Applies one line (without its line end) to the job under the job's mutex.
void parse_build_line(BuildJob& job, const std::string& line);
// Cuts a block of output into lines and parses each one that ends in it; `pending` carries the
// start of an unfinished line (at most build_line_limit + 1 bytes) to the next block.
void feed_build_output(BuildJob& job, std::string& pending, const char* data, size_t size);
// "0xC0000005: a build tool crashed (access violation)." for a well-known Windows exception or
// loader status; empty for any other exit code.
std::string build_exit_meaning(DWORD code);
