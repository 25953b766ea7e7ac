// The scratch store: tmpfil, puttmp, gettmp and scratch_keep. A section is parked as
// scratch records (66 text columns, the flag, a line feed) in a memory buffer, or in
// the scratch file for the run's first section and for a section too big for memory.
#include "output/scratch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "records/files.h"
#include "records/run_end.h"

namespace sequr {

namespace {

using State = ScratchStore::State;

constexpr std::size_t kRecBytes = kTextCols + 2;  // text, flag, line feed

void pack(char* p, const Record& rec) {
  std::memcpy(p, rec.text, kTextCols);
  p[kTextCols] = rec.flag;
  p[kTextCols + 1] = '\n';
}

// A failure of the file system under the store: the scratch file is left as it is.
[[noreturn]] void fs_fail(RunState& st, std::string_view op, int err) {
  st.scratch.broken = true;
  fail(st, st.scratch.path, op, err);
}

// Removes whatever entry has the scratch name, then creates the file exclusively, so
// that the store never writes through a link planted at that name. An entry that cannot
// be removed (a directory) makes it fail. False with errno set.
bool create_fresh(ScratchStore& s) {
  if (::unlink(s.path.c_str()) != 0 && errno != ENOENT) return false;
  return s.out.create(s.path, true);
}

void create_or_fail(RunState& st) {
  if (!create_fresh(st.scratch)) fs_fail(st, "create", errno);
}

// The section has outgrown the buffer: what the buffer holds goes to a new scratch
// file, and the section continues there.
void spill(RunState& st) {
  ScratchStore& s = st.scratch;
  create_or_fail(st);
  if (!s.out.append(s.mem.get(), s.mem_used)) fs_fail(st, "write", errno);
  s.mem_used = 0;
  s.on_disk = true;
}

void discard(RunState& st) {
  ScratchStore& s = st.scratch;
  if (s.state == State::kAbsent) return;
  s.state = State::kAbsent;
  s.mem_used = s.mem_read = 0;
  if (!s.on_disk) return;
  s.on_disk = false;
  s.out.abandon();
  s.in.close();
  // A file already gone is what the discard wants.
  if (::unlink(s.path.c_str()) != 0 && errno != ENOENT) fs_fail(st, "delete", errno);
}

void start(RunState& st) {
  ScratchStore& s = st.scratch;
  discard(st);
  if (!s.mem) {
    s.path = path_of(std::string_view(st.units.tmpnam.data(), st.units.tmpnam.size()));
    s.mem_cap = s.mem_size;
    s.mem = std::make_unique_for_overwrite<char[]>(s.mem_cap);
  }
  s.state = State::kWriting;
  // The run's first section goes through the file, so that an unusable scratch name
  // shows at once and a file of that name is replaced and then deleted.
  if (!s.file_used) {
    s.file_used = true;
    create_or_fail(st);
    s.on_disk = true;
  }
}

void switch_to_reading(RunState& st) {
  ScratchStore& s = st.scratch;
  if (s.state != State::kWriting) return;
  s.state = State::kReading;
  s.mem_read = 0;
  if (!s.on_disk) return;
  if (!s.out.close()) fs_fail(st, "write", errno);
  if (!s.in.open(s.path)) fs_fail(st, "reopen", errno);
}

// Callers read back exactly what they appended; reading past that is a fault of the
// caller, not of the file system, and leaves the store as it is.
[[noreturn]] void past_end(RunState& st) {
  fail(st, st.scratch.path, "read", 0, kSystemError, "no more records");
}

// Writes the records held in memory to a new scratch file and closes it.
bool keep_memory(RunState& st) {
  ScratchStore& s = st.scratch;
  if (!create_fresh(s)) {
    report(st, s.path, "create", errno);
    return false;
  }
  if (!s.out.append(s.mem.get(), s.mem_used) || !s.out.close()) {
    int err = errno;
    s.out.abandon();
    report(st, s.path, "write", err);
    return false;
  }
  return true;
}

}  // namespace

void tmpfil(RunState& st, int code) {
  switch (code) {
    case 1: start(st); break;
    case 2: switch_to_reading(st); break;
    case 3: discard(st); break;
    default: break;
  }
}

void puttmp(RunState& st, const Record& rec) {
  ScratchStore& s = st.scratch;
  if (s.state != State::kWriting) return;
  if (!s.on_disk) {
    if (s.mem_cap - s.mem_used >= kRecBytes) {
      pack(s.mem.get() + s.mem_used, rec);
      s.mem_used += kRecBytes;
      return;
    }
    spill(st);
  }
  char* p = s.out.claim(kRecBytes);
  if (p == nullptr) fs_fail(st, "write", errno);
  pack(p, rec);
}

void gettmp(RunState& st, Record& rec) {
  ScratchStore& s = st.scratch;
  if (s.state != State::kReading) return;
  if (!s.on_disk) {
    if (s.mem_used - s.mem_read < kRecBytes) past_end(st);
    const char* p = s.mem.get() + s.mem_read;
    std::memcpy(rec.text, p, kTextCols);
    rec.flag = p[kTextCols];
    s.mem_read += kRecBytes;
    return;
  }
  char cols[InFile::kKeep];
  int len = 0;
  switch (s.in.next_line(cols, len)) {
    case InFile::kLine:
      std::memcpy(rec.text, cols, kTextCols);
      // Every scratch line has 67 columns; the reader takes a carriage return before the
      // line feed for part of the line ending, so a line of 66 had a CR as its flag.
      rec.flag = len == kTextCols ? '\r' : cols[kTextCols];
      return;
    case InFile::kEnd: past_end(st);
    case InFile::kError: fs_fail(st, "read", errno);
  }
}

bool scratch_keep(RunState& st) {
  ScratchStore& s = st.scratch;
  if (s.state == State::kAbsent) return true;
  const State was = s.state;
  s.state = State::kAbsent;
  s.in.close();
  if (s.broken) {  // already reported; the file stays as the failure left it
    s.out.abandon();
    return true;
  }
  if (!s.on_disk) return keep_memory(st);
  s.on_disk = false;
  // In the reading state the file was complete and closed at the switch.
  if (was == State::kWriting && !s.out.close()) {
    report(st, s.path, "write", errno);
    return false;
  }
  return true;
}

}  // namespace sequr
