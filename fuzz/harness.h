// Shared pieces of the fuzz targets: the private working directory of the process,
// whole-file reads and writes, and the checks on the files a run leaves behind.
// A broken promise aborts the process, so the fuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sequr::fuzz {

// A fresh directory under TMPDIR (or /tmp), made at the first call and removed with
// its contents when the process exits.
const std::string& work_dir();
// Makes work_dir() the current directory, at the first call only.
void enter_work_dir();

void write_whole(const std::string& path, std::string_view bytes);
// The whole file; found is false when there is no such entry.
std::string read_whole(const std::string& path, bool& found);
bool entry_exists(const std::string& path);
void remove_entry(const std::string& path);

// Prints what broke, with the console and error texts of the run, and aborts.
[[noreturn]] void broken(std::string_view what, std::string_view con_out, std::string_view con_err);

// True when bytes is a sequence of lines of exactly width characters, each ended by
// a line feed and holding no other line feed.
bool fixed_lines(std::string_view bytes, std::size_t width);

}  // namespace sequr::fuzz
