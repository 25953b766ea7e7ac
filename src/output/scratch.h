// The scratch store: a section parked while its counts are made, then replayed first
// in, first out. The section lives in a fixed memory buffer and goes to the scratch
// file (units.tmpnam) when it outgrows the buffer; the first section of a run always
// goes through the file. A file-system failure ends the run with status kSystemError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "output/writer.h"
#include "records/record.h"
#include "records/run_state.h"
#include "system/block_file.h"

namespace sequr {

// The codes of tmpfil.
enum ScratchCode : int {
  kScratchStart = 1,    // start an empty store
  kScratchReplay = 2,   // switch to reading from the first record
  kScratchDiscard = 3,  // discard the store (nothing when none is started)
};

// Where the records of a section come back from when the store keeps none and writes no
// file (the check mode): the input lines they were read from, which the check holds.
class SectionSource {
 public:
  // The records to give are those of the input's lines from line first on.
  virtual void from(std::uint64_t first) = 0;
  // The next of them, as contin made it; may end the run.
  virtual void next(Record& rec) = 0;
  // Steps over the next records (at most most) whose lines hold no tab and nothing past
  // column 66, so that the record is the line with its identification added: none can
  // be a finding. The number stepped over; 0 when the next line is not such a line.
  virtual std::int64_t pass(std::int64_t most) {
    (void)most;
    return 0;
  }

 protected:
  ~SectionSource() = default;
};

// One run's store, reached through st.scratch by the routines below: run() makes one
// for each run and points st.scratch at it (a test may make its own).
class ScratchStore {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
  // A scratch record: columns 1-66, the flag and a line feed.
  static constexpr std::size_t kRecordBytes = kTextCols + 2;

  // The buffer holds as many records as buffer_bytes of scratch records.
  explicit ScratchStore(RunState& st, std::size_t buffer_bytes = kBufferBytes)
      : st_(st), slots_(buffer_bytes / kRecordBytes) {}
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Takes the buffer and the file's block now (nothing once it reads again from a source);
  // false when memory is short.
  bool reserve();
  // Creates the scratch file now, empty, for the run's first section.
  void create_ahead();
  void start();
  void switch_to_reading();
  void discard();
  // Always inlined: it runs once per record of a section.
  [[gnu::always_inline]] void put(const Record& rec) {
    if (state_ != State::kWriting || source_ != nullptr) return;
    if (!on_disk_ && parked_ < area_slots_) {
      char* line = area_ + parked_ * kLineBytes;
      std::memcpy(line, rec.text, kTextCols);
      if (numbered_) number(line);
      line[kFlagCol] = rec.flag;
      line[kLineCols] = '\n';
      ++parked_;
      return;
    }
    put_slow(rec);
  }
  void get(Record& rec) {
    if (state_ != State::kReading) return;
    if (!on_disk_ && read_ < parked_) {
      const char* line = area_ + read_ * kLineBytes;
      std::memcpy(rec.text, line, kTextCols);
      rec.flag = line[kFlagCol];
      ++read_;
      return;
    }
    get_slow(rec);
  }
  // The section parked in memory, written to the output as it lies there, once
  // put_counts(text) has written the counts into its first record's text: each record
  // the next one of the subentry, from the sequence number after st.idents.seqnum, as
  // replaying it through gettmp and put1 would write it. Then the store is discarded.
  // False, with nothing done, when that cannot be: the section is on disk, the entry or
  // subentry has changed since it was started, or its numbers pass five columns.
  template <typename PutCounts>
  bool write_out(PutCounts put_counts);
  bool keep();
  // While a section is replayed from a source (the check mode): the next records of it, at
  // most most, that the source steps over (SectionSource::pass) written as one stand-in
  // record (put_passed), their sequence numbers counted on. The number passed; 0 with
  // nothing written without a source, or where the numbers would pass five columns.
  std::int64_t pass_as_read(std::int64_t most);
  // From now on the store keeps no record and creates no file: a section's records are
  // given back from source, from the line of the record that started it, and keep
  // writes nothing.
  void read_again_from(SectionSource& source) {
    source_ = &source;
    file_used_ = true;
  }

 private:
  enum class State { kAbsent, kWriting, kReading };

  // A record held in memory is kept as the output line it will be: columns 1-66, the
  // identification it gets when nothing changes before it is written, the flag and a line
  // feed. So a section that is written out as it lies costs one copy.
  static constexpr std::size_t kLineBytes = kLineCols + 1;

  static void pack(char* p, const Record& rec);
  static void unpack(const char* p, Record& rec);
  void number(char* line) {
    std::memcpy(line + kIdEntryCol, id_, sizeof id_);
    if (next_seq_ == kLargestSeq) {
      numbered_ = false;  // the next record's number does not fit: no more numbering
    } else {
      ++next_seq_;
      count_up(id_ + sizeof id_ - 1);
    }
  }
  void put_slow(const Record& rec);
  void get_slow(Record& rec);
  [[noreturn]] void fs_fail();  // the scratch file's failure ends the run
  [[noreturn]] void past_end();
  void create_or_fail();
  void set_path();
  bool drop_ahead();
  void append_memory();  // the records held in memory to the scratch file, as records
  void spill();
  bool keep_memory();
  bool fits_as_parked() const;
  void written_out();

  RunState& st_;
  State state_ = State::kAbsent;
  std::size_t slots_;  // records the memory buffer holds
  // Allocated once per run, before the output is created: by malloc, which says when
  // memory is short without throwing (a process that short may not be able to throw).
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char[], Free> mem_;
  // Where the records in memory lie: at first in the room left in the output's block, at
  // the place the section will be written to, so that writing it out takes no copy; in
  // mem_ once that room is full.
  char* area_ = nullptr;
  std::size_t area_slots_ = 0;  // records area_ holds: never more than mem_ would
  bool in_output_ = false;      // area_ is the output's block
  std::size_t parked_ = 0;      // records held in area_
  std::size_t read_ = 0;        // next record of area_ to replay
  // The numbering of the records held in memory, from the identification of the section
  // record as it will be written: the entry and subentry at the start, then sequence
  // numbers counted up from the one after idents.seqnum.
  std::array<char, kEntryWidth> entry_{};
  std::int32_t subent_ = 0;
  std::int32_t first_seq_ = 0;
  std::int32_t next_seq_ = 0;
  char id_[kEntryWidth + kSubentWidth + kSeqWidth];
  bool numbered_ = false;            // every record in memory carries its identification
  bool on_disk_ = false;             // this section's records live in the scratch file
  bool file_used_ = false;           // a section has already gone through the scratch file
  bool ahead_ = false;               // the file is made and waits, empty, for the first section
  bool broken_ = false;              // a file-system call on the scratch file failed
  SectionSource* source_ = nullptr;  // in place of the memory and the file, when set
  std::string path_;                 // the scratch file's path, fixed when it is first made
  ScratchFile file_;                 // the scratch file, from its creation to its discard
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

template <typename PutCounts>
bool ScratchStore::write_out(PutCounts put_counts) {
  if (!fits_as_parked()) return false;
  put_counts(area_);
  written_out();
  return true;
}

// Creates the scratch file at units.tmp_path now, empty and (as tmpfil makes it) fresh,
// to carry the run's first section; the end of a run that has started no section removes
// it again. tapes calls it between locking the output and emptying it, so that a scratch
// file that cannot be created leaves the old output as it was. A failure ends the run:
// "sequr: NAME: create: REASON", status kSystemError.
inline void scratch_create(RunState& st) { st.scratch->create_ahead(); }

// Takes the store's memory (its buffer and the file's block) now, so that the run has it
// before it creates its output; false when memory is short. The first section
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
// a file-system failure of the store, which has already been reported. A scratch file
// made ahead that no section has used is removed. Reports a
// failure and returns false instead of ending the run.
inline bool scratch_keep(RunState& st) { return st.scratch->keep(); }

}  // namespace sequr
