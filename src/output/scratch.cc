// The scratch store: tmpfil, puttmp, gettmp and scratch_keep. A section is parked as
// scratch records (66 text columns, the flag, a line feed) in a memory buffer, or in
// the scratch file for the run's first section and for a section too big for memory.
#include "output/scratch.h"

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

void unpack(const char* p, Record& rec) {
  std::memcpy(rec.text, p, kTextCols);
  rec.flag = p[kTextCols];
}

// A failure of the file system under the store: the scratch file is left as it is. A
// call cut short by a signal that asks the run to stop is no failure of the file: it
// ends the run for the signal, and the end keeps the file with every record appended.
[[noreturn]] void fs_fail(RunState& st, std::string_view op, int err) {
  if (interrupted(err)) end_on_stop(st);
  st.scratch.broken = true;
  fail(st, st.scratch.path, op, err);
}

void create_or_fail(RunState& st) {
  if (!st.scratch.file.create(st.scratch.path)) fs_fail(st, "create", errno);
}

// The section has outgrown the buffer: what the buffer holds goes to a new scratch
// file, and the section continues there.
void spill(RunState& st) {
  ScratchStore& s = st.scratch;
  create_or_fail(st);
  if (!s.file.append(s.mem.get(), s.mem_used)) fs_fail(st, "write", errno);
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
  if (!s.file.remove(s.path)) fs_fail(st, "delete", errno);
}

void start(RunState& st) {
  ScratchStore& s = st.scratch;
  discard(st);
  scratch_reserve(st);
  if (s.path.empty()) {
    s.path = path_of(std::string_view(st.units.tmpnam.data(), st.units.tmpnam.size()));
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

// The records come back through the descriptor they were written through.
void switch_to_reading(RunState& st) {
  ScratchStore& s = st.scratch;
  if (s.state != State::kWriting) return;
  s.state = State::kReading;
  s.mem_read = 0;
  if (!s.on_disk) return;
  if (!s.file.flush()) fs_fail(st, "write", errno);
  if (!s.file.rewind()) fs_fail(st, "read", errno);
}

// Callers read back exactly what they appended; reading past that is a fault of the
// caller, not of the file system, and leaves the store as it is.
[[noreturn]] void past_end(RunState& st) {
  fail(st, st.scratch.path, "read", 0, kSystemError, "no more records");
}

// Writes the records held in memory to a new scratch file and closes it.
bool keep_memory(RunState& st) {
  ScratchStore& s = st.scratch;
  if (!s.file.create(s.path)) {
    report(st, s.path, "create", errno);
    return false;
  }
  if (!s.file.append(s.mem.get(), s.mem_used) || !s.file.close()) {
    int err = errno;
    s.file.abandon();
    report(st, s.path, "write", err);
    return false;
  }
  return true;
}

}  // namespace

void scratch_reserve(RunState& st) {
  ScratchStore& s = st.scratch;
  if (!s.mem) {
    s.mem_cap = s.mem_size;
    s.mem = std::make_unique_for_overwrite<char[]>(s.mem_cap);
  }
  s.file.reserve();
}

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
  char* p = s.file.claim(kRecBytes);
  if (p == nullptr) fs_fail(st, "write", errno);
  pack(p, rec);
}

void gettmp(RunState& st, Record& rec) {
  ScratchStore& s = st.scratch;
  if (s.state != State::kReading) return;
  if (!s.on_disk) {
    if (s.mem_used - s.mem_read < kRecBytes) past_end(st);
    unpack(s.mem.get() + s.mem_read, rec);
    s.mem_read += kRecBytes;
    return;
  }
  const char* p = s.file.read(kRecBytes);
  if (p == nullptr) {
    if (errno == 0) past_end(st);
    fs_fail(st, "read", errno);
  }
  unpack(p, rec);
}

bool scratch_keep(RunState& st) {
  ScratchStore& s = st.scratch;
  if (s.state == State::kAbsent) return true;
  s.state = State::kAbsent;
  if (s.broken) {  // already reported; the file stays as the failure left it
    s.file.abandon();
    return true;
  }
  if (!s.on_disk) return keep_memory(st);
  s.on_disk = false;
  // While writing, the block's records go out first; once reading, the file is whole.
  if (!s.file.close()) {
    report(st, s.path, "write", errno);
    return false;
  }
  return true;
}

}  // namespace sequr
