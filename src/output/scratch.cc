// The scratch store: tmpfil and the slow paths of puttmp and gettmp. A section is parked
// as scratch records (66 text columns, the flag, a line feed) in a memory buffer, or in
// the scratch file for the run's first section and for a section too big for memory.
#include "output/scratch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/run_end.h"

namespace sequr {

// A failure of the file system under the store: the scratch file is left as it is. A
// call cut short by a signal that asks the run to stop is no failure of the file: it
// ends the run for the signal, and the end keeps the file with every record appended.
void ScratchStore::fs_fail() {
  if (file_.failure().stopped()) end_on_stop();
  broken_ = true;
  fail(st_, file_.failure());
}

// Callers read back exactly what they appended; reading past that is a fault of the
// caller, not of the file system, and leaves the store as it is.
void ScratchStore::past_end() { fail_reason(st_, path_, "read", "no more records", kSystemError); }

void ScratchStore::create_or_fail() {
  if (!file_.create(path_)) fs_fail();
}

void ScratchStore::append_memory() {
  for (std::size_t i = 0; i < parked_; ++i) {
    char* p = file_.claim(kRecordBytes);
    if (p == nullptr) fs_fail();
    const char* line = area_ + i * kLineBytes;
    std::memcpy(p, line, kTextCols);
    p[kTextCols] = line[kFlagCol];
    p[kTextCols + 1] = '\n';
  }
}

// The section has outgrown the buffer: what the buffer holds goes to a new scratch
// file, and the section continues there.
void ScratchStore::spill() {
  create_or_fail();
  append_memory();
  parked_ = 0;
  on_disk_ = true;
}

bool ScratchStore::reserve() {
  // A store whose records come again from a source keeps none and writes no file: it
  // takes no memory (the check of every file of a tree would take and give back both).
  if (source_ != nullptr) return true;
  if (!mem_) {
    mem_.reset(static_cast<char*>(std::malloc(std::max<std::size_t>(slots_, 1) * kLineBytes)));
  }
  return mem_ != nullptr && file_.reserve();
}

void ScratchStore::set_path() {
  if (path_.empty()) {
    path_ = st_.units.tmp_path.empty()
                ? path_of(std::string_view(st_.units.tmpnam.data(), st_.units.tmpnam.size()))
                : st_.units.tmp_path;
  }
}

void ScratchStore::create_ahead() {
  if (file_used_ || ahead_) return;
  set_path();
  create_or_fail();
  ahead_ = true;
}

bool ScratchStore::drop_ahead() {
  ahead_ = false;
  if (file_.remove(path_)) return true;
  report(st_, file_.failure());
  return false;
}

void ScratchStore::start() {
  discard();
  if (!reserve()) fail(st_, "memory", "allocate", ENOMEM);
  state_ = State::kWriting;
  if (source_ != nullptr) {
    // The section's records are those of the input's lines from the line in hand on; it
    // needs no numbering of its own and no scratch file.
    numbered_ = false;
    source_->from(st_.input.line());
    return;
  }
  entry_ = st_.idents.entry;
  subent_ = st_.idents.subent;
  const std::int64_t first = std::int64_t{st_.idents.seqnum} + 1;
  numbered_ = first >= 1 && first <= kLargestSeq;
  if (numbered_) {
    first_seq_ = next_seq_ = static_cast<std::int32_t>(first);
    lay_ident(id_, entry_.data(), subent_, first_seq_);
  }
  set_path();
  // The run's first section goes through the file, made ahead (or else now), so that an
  // unusable scratch name shows at once and a file of that name is replaced and then
  // deleted.
  if (!file_used_) {
    file_used_ = true;
    if (!ahead_) create_or_fail();
    ahead_ = false;
    on_disk_ = true;
    return;
  }
  std::size_t room = 0;
  char* held = st_.output.hold(room);
  area_slots_ = std::min(room / kLineBytes, slots_);
  in_output_ = area_slots_ > 0;
  area_ = in_output_ ? held : mem_.get();
  if (!in_output_) area_slots_ = slots_;
}

// The records come back through the descriptor they were written through.
void ScratchStore::switch_to_reading() {
  if (state_ != State::kWriting) return;
  state_ = State::kReading;
  read_ = 0;
  if (!on_disk_) return;
  if (!file_.flush()) fs_fail();
  if (!file_.rewind()) fs_fail();
}

void ScratchStore::discard() {
  if (state_ == State::kAbsent) return;
  state_ = State::kAbsent;
  parked_ = read_ = 0;
  area_ = nullptr;
  area_slots_ = 0;
  in_output_ = false;
  if (!on_disk_) return;
  on_disk_ = false;
  if (!file_.remove(path_)) fs_fail();
}

void ScratchStore::put_slow(const Record& rec) {
  if (!on_disk_ && in_output_) {
    // The output's block has no more room: the section moves on to the store's memory.
    std::memcpy(mem_.get(), area_, parked_ * kLineBytes);
    area_ = mem_.get();
    area_slots_ = slots_;
    in_output_ = false;
    if (parked_ < area_slots_) {
      put(rec);
      return;
    }
  }
  if (!on_disk_) spill();
  char* p = file_.claim(kRecordBytes);
  if (p == nullptr) fs_fail();
  pack(p, rec);
}

void ScratchStore::get_slow(Record& rec) {
  if (source_ != nullptr) {
    source_->next(rec);
    return;
  }
  if (!on_disk_) past_end();
  const char* p = file_.read(kRecordBytes);
  if (p == nullptr) {
    if (!file_.failure()) past_end();
    fs_fail();
  }
  unpack(p, rec);
}

std::int64_t ScratchStore::pass_as_read(std::int64_t most) {
  const std::int32_t seq = st_.idents.seqnum;
  if (source_ == nullptr || state_ != State::kReading || seq < 0 || seq >= kLargestSeq) return 0;
  const std::int64_t passed = source_->pass(std::min<std::int64_t>(most, kLargestSeq - seq));
  if (passed > 0) put_passed(st_, static_cast<std::int32_t>(passed));
  return passed;
}

bool ScratchStore::fits_as_parked() const {
  return state_ == State::kWriting && !on_disk_ && parked_ > 0 && numbered_ &&
         std::int64_t{st_.idents.seqnum} + 1 == first_seq_ && st_.idents.entry == entry_ &&
         st_.idents.subent == subent_;
}

void ScratchStore::written_out() {
  if (in_output_) {
    st_.output.commit(parked_ * kLineBytes);  // the records already stand in its block
  } else if (!st_.output.append(area_, parked_ * kLineBytes)) {
    fail(st_, st_.output.failure());
  }
  // As if put1 had written the records one by one.
  const std::int32_t last = first_seq_ + static_cast<std::int32_t>(parked_) - 1;
  st_.idents.seqnum = last;
  LastIdent& written = st_.written;
  std::memcpy(written.cols, area_ + (parked_ - 1) * kLineBytes + kIdEntryCol, sizeof written.cols);
  written.subentry = subent_;
  written.sequence = last;
  discard();
}

// Writes the records held in memory to a new scratch file and closes it.
bool ScratchStore::keep_memory() {
  if (!file_.create(path_)) {
    report(st_, file_.failure());
    return false;
  }
  bool ok = true;
  for (std::size_t i = 0; ok && i < parked_; ++i) {
    const char* line = area_ + i * kLineBytes;
    char rec[kRecordBytes];
    std::memcpy(rec, line, kTextCols);
    rec[kTextCols] = line[kFlagCol];
    rec[kTextCols + 1] = '\n';
    ok = file_.append(rec, sizeof rec);
  }
  if (!ok || !file_.close()) {
    const Failure failure = file_.failure();  // its path stays after the abandon
    file_.abandon();
    report(st_, failure);
    return false;
  }
  return true;
}

bool ScratchStore::keep() {
  if (ahead_) return drop_ahead();  // no section has come
  if (state_ == State::kAbsent) return true;
  state_ = State::kAbsent;
  if (source_ != nullptr) return true;  // no file is written
  if (broken_) {                        // already reported; the file stays as the failure left it
    file_.abandon();
    return true;
  }
  if (!on_disk_) return keep_memory();
  on_disk_ = false;
  // While writing, the block's records go out first; once reading, the file is whole.
  if (!file_.close()) {
    report(st_, file_.failure());
    return false;
  }
  return true;
}

void tmpfil(RunState& st, int code) {
  switch (code) {
    case kScratchStart: st.scratch->start(); break;
    case kScratchReplay: st.scratch->switch_to_reading(); break;
    case kScratchDiscard: st.scratch->discard(); break;
    default: break;
  }
}

}  // namespace sequr
