// The scratch store: a section parked while its counts are made, then replayed first
// in, first out. The section lives in a fixed memory buffer and goes to the scratch
// file (units.tmpnam) when it outgrows the buffer; the first section of a run always
// goes through the file. A file-system failure ends the run with status kSystemError.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "records/block_file.h"
#include "records/record.h"
#include "records/run_state.h"

namespace sequr {

// The codes of tmpfil.
enum ScratchCode : int {
  kScratchStart = 1,    // start an empty store
  kScratchReplay = 2,   // switch to reading from the first record
  kScratchDiscard = 3,  // discard the store (nothing when none is started)
};

// One run's store, reached through st.scratch by the routines below: run() makes one
// for each run and points st.scratch at it (a test may make its own).
class ScratchStore {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
  // A scratch record: columns 1-66, the flag and a line feed.
  static constexpr std::size_t kRecordBytes = kTextCols + 2;

  explicit ScratchStore(RunState& st, std::size_t buffer_bytes = kBufferBytes)
      : st_(st), capacity_(buffer_bytes) {}
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Takes the buffer and the file's block now; false when memory is short.
  bool reserve();
  void start();
  void switch_to_reading();
  void discard();
  void put(const Record& rec) {
    if (state_ != State::kWriting) return;
    if (!on_disk_ && capacity_ - used_ >= kRecordBytes) {
      pack(mem_.get() + used_, rec);
      used_ += kRecordBytes;
      return;
    }
    put_slow(rec);
  }
  void get(Record& rec) {
    if (state_ != State::kReading) return;
    if (!on_disk_ && used_ - read_ >= kRecordBytes) {
      unpack(mem_.get() + read_, rec);
      read_ += kRecordBytes;
      return;
    }
    get_slow(rec);
  }
  bool keep();

 private:
  enum class State { kAbsent, kWriting, kReading };

  static void pack(char* p, const Record& rec);
  static void unpack(const char* p, Record& rec);
  void put_slow(const Record& rec);
  void get_slow(Record& rec);
  [[noreturn]] void fs_fail(std::string_view op, int err);
  [[noreturn]] void past_end();
  void create_or_fail();
  void spill();
  bool keep_memory();

  RunState& st_;
  State state_ = State::kAbsent;
  std::size_t capacity_;         // bytes of the memory buffer
  // Allocated once per run, before the output is created: by malloc, which says when
  // memory is short without throwing (a process that short may not be able to throw).
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], Free> mem_;
  std::size_t used_ = 0;         // bytes of scratch records held in mem_
  std::size_t read_ = 0;         // next byte of mem_ to replay
  bool on_disk_ = false;         // this section's records live in the scratch file
  bool file_used_ = false;       // a section has already gone through the scratch file
  bool broken_ = false;          // a file-system call on the scratch file failed
  std::string path_;             // the scratch file's path, fixed at the first section
  ScratchFile file_;             // the scratch file, from its creation to its discard
};

inline void ScratchStore::pack(char* p, const Record& rec) {
  std::memcpy(p, rec.text, kTextCols);
  p[kTextCols] = rec.flag;
  p[kTextCols + 1] = '\n';
}

inline void ScratchStore::unpack(const char* p, Record& rec) {
  std::memcpy(rec.text, p, kTextCols);
  rec.flag = p[kTextCols];
}

// Takes the store's memory (its buffer and the file's block) now, so that the run has it
// before it creates its output; std::bad_alloc when memory is short. The first section
// takes it when nothing did before.
inline bool scratch_reserve(RunState& st) { return st.scratch->reserve(); }

// code kScratchStart: start an empty store; kScratchReplay: switch to reading from the
// first record; kScratchDiscard: discard (nothing when no store is started); other codes:
// nothing. The scratch path is units.tmp_path, or taken from units.tmpnam at the run's
// first section when tapes did not set it. The scratch file is always created fresh: an
// entry of its name is removed first, then the file is made exclusively (owner only) and
// kept open read-write until the discard, which removes it only while the name still
// holds it. So a link planted at the name is never written through, and nothing put at
// the name later is read back or removed. Failures end the run with status
// kSystemError, naming the operation: "create", "write", "read" or "delete".
void tmpfil(RunState& st, int code);

// Appends one record (text and flag). Valid between kScratchStart and kScratchReplay;
// does nothing outside them.
inline void puttmp(RunState& st, const Record& rec) { st.scratch->put(rec); }

// Reads the next record back into rec, as a fixed record of kRecordBytes. Valid after
// kScratchReplay. Reading past the last record appended ends the run ("read: no more
// records", kSystemError).
inline void gettmp(RunState& st, Record& rec) { st.scratch->get(rec); }

// At the end of a run inside a section: puts every record appended so far into the
// scratch file (67 characters and a line feed each), closes it and leaves it on disk;
// the store is then absent. Nothing when no store is started, and nothing more after
// a file-system failure of the store, which has already been reported. Reports a
// failure and returns false instead of ending the run.
inline bool scratch_keep(RunState& st) { return st.scratch->keep(); }

}  // namespace sequr
