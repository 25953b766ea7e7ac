// The re-sequencing driver: a state machine over keyword codes that walks the
// transmission, its entries, their subentries and the BIB, COMMON and DATA sections,
// numbering every record, writing counts and dates into the keyword records, and
// building the transmission's header and closing records.
#include "resequence/driver.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "input/reader.h"
#include "output/scratch.h"
#include "output/writer.h"
#include "records/console.h"
#include "records/fields.h"
#include "records/run_end.h"
#include "records/text.h"
#include "resequence/options.h"
#include "resequence/recount.h"
#include "setup/files.h"
#include "setup/run_date.h"

namespace sequr {
namespace {

constexpr std::string_view kBannerHead = " SEQUR (Version ";
constexpr std::string_view kBannerDate = ") run on ";
constexpr std::string_view kBannerRule = " -----------------------------------------";
constexpr int kClosingSeq = 99999;  // sequence number of closing records
constexpr int kEndEntrySubent = 999;
constexpr int kLabelCols = 33;

// Count fields: the last 8 columns of N1 (columns 15-22) or of N2 (columns 26-33).
void put_n1_count(char* text, std::int64_t value) { put_int(text + 14, 8, value); }
void put_n2_count(char* text, std::int64_t value) { put_int(text + 25, 8, value); }
// N2 of a closing record: "     0" in columns 28-33, columns 23-27 kept.
void put_n2_zero(char* text) { std::memcpy(text + 27, "     0", 6); }

bool all_blank(const char* p, int n) {
  return mylen(std::string_view(p, static_cast<std::size_t>(n))) == 0;
}

// Columns 23-33 of ENTRY and SUBENT records hold a date: a blank date gets the run
// date, a six-digit YYMMDD date in columns 28-33 gets the century "19".
void complete_date(char* text, int date_number) {
  if (all_blank(text + 25, 8)) {
    put_n2_count(text, date_number);
  } else if (text[25] == ' ' && text[26] == ' ') {
    text[25] = '1';
    text[26] = '9';
  }
}

enum class Step {
  kFirstRecord,
  kEntryLevel,
  kEntryRecord,
  kSubentryRecord,
  kBibSection,
  kCommonSection,
  kDataSection,
  kSubentryClose,
  kNextSubentry,
  kEntryClose,
  kTransmissionClose,
  kFinish,
};

class Driver {
 public:
  explicit Driver(RunState& st) : st_(st) {}

  void walk(int argc, const char* const* argv) {
    start_up(argc, argv);
    Step step = Step::kFirstRecord;
    while (step != Step::kFinish) step = advance(step);
    tmpfil(st_, 3);
  }

 private:
  Step advance(Step step) {
    switch (step) {
      case Step::kFirstRecord: return first_record();
      case Step::kEntryLevel: return entry_level();
      case Step::kEntryRecord: return entry_record();
      case Step::kSubentryRecord: return subentry_record();
      case Step::kBibSection: return bib_section();
      case Step::kCommonSection: return common_section();
      case Step::kDataSection: return data_section();
      case Step::kSubentryClose: return subentry_close();
      case Step::kNextSubentry: return next_subentry();
      case Step::kEntryClose: return entry_close();
      case Step::kTransmissionClose: return transmission_close();
      case Step::kFinish: break;
    }
    return Step::kFinish;
  }

  void start_up(int argc, const char* const* argv) {
    const CommandLine args = command_line(st_, argc, argv);
    // The memory of the whole run, taken before any file is opened or created.
    st_.input.reserve();
    st_.output.reserve();
    scratch_reserve(st_);
    Name input_name = padded<kNameCols>("a.x4");
    char date_text[11];
    dater(st_, date_text, date_number_);
    std::ostream& out = st_.con_out;
    out << '\n' << kBannerHead << kVersion << kBannerDate << std::string_view(date_text, 11)
        << '\n' << kBannerRule << '\n';
    if (args.input != nullptr) input_name = argument_name(st_, args.input);
    std::memset(header_, ' ', kTextCols);
    put_n2_count(header_, date_number_);
    tapes(st_, input_name, args.count);
  }

  // The first record: the transmission record, or an ENTRY or NOENTRY record when the
  // file has none; it decides the header line and the closing keyword.
  Step first_record() {
    if (read(kTrans) == kInputEnded) return Step::kFinish;
    bool transmission = st_.cntrol.code == kTrans;
    if (transmission) {
      std::memcpy(header_, rec_.text, 22);
      label(" Input file labeled", rec_.text);
    } else {
      std::memcpy(header_, "TRANS     ", kKeyCols);
    }
    label(" Output file labeled", header_);
    std::memcpy(closing_key_, "END", 3);
    std::memcpy(closing_key_ + 3, header_, 7);
    return transmission ? Step::kEntryLevel : Step::kEntryRecord;
  }

  Step entry_level() {
    if (read(kEntry) == kInputEnded) return Step::kTransmissionClose;
    if (st_.cntrol.code == kEndTrans) {
      closing_line_ = st_.input.line();
      return Step::kTransmissionClose;
    }
    return Step::kEntryRecord;
  }

  // An ENTRY or NOENTRY record in hand; the header record goes ahead of the first.
  Step entry_record() {
    ++entry_count_;
    subent_count_ = 0;
    st_.idents.seqnum = 1;
    complete_date(rec_.text, date_number_);
    st_.con_out << ' ' << std::string_view(st_.idents.entry.data(), 5) << '\n';
    if (!header_written_) {
      header_written_ = true;
      header_entry_[0] = st_.idents.entry[0];
      put1(st_, st_.units.output, header_, header_entry_, 0, 0, ' ');
    }
    write(rec_);
    read(kSubent);
    return Step::kSubentryRecord;
  }

  // A subentry-level record in hand: SUBENT, NOSUBENT, or whatever read(3) admitted.
  Step subentry_record() {
    st_.notes.subent_line = st_.input.line();
    ++subent_count_;
    st_.idents.seqnum = 1;
    complete_date(rec_.text, date_number_);
    write(rec_);
    if (st_.cntrol.code == kNoSubent) return Step::kNextSubentry;
    read(kBib);
    return Step::kBibSection;
  }

  // BIB or NOBIB in hand. A BIB section is parked until its ENDBIB record, so that the
  // BIB record can carry the number of keywords and records of the section.
  Step bib_section() {
    std::int64_t records = 0;
    std::int64_t keywords = 0;
    if (st_.cntrol.code == kBib) {
      next_seq();
      tmpfil(st_, 1);
      puttmp(st_, rec_);
      for (;;) {
        read(kEndBib);
        if (st_.cntrol.code == kEndBib) break;
        ++records;
        puttmp(st_, rec_);
        if (!all_blank(rec_.text, kKeyCols)) ++keywords;
      }
      tmpfil(st_, 2);
      gettmp(st_, replay_);
      put_n1_count(replay_.text, keywords);
      put_n2_count(replay_.text, records);
      write(replay_);
      for (std::int64_t i = 0; i < records; ++i) {
        gettmp(st_, replay_);
        next_seq();
        write(replay_);
      }
      tmpfil(st_, 3);
    }
    next_seq();
    put_n1_count(rec_.text, records);
    put_n2_zero(rec_.text);
    write(rec_);
    return Step::kCommonSection;
  }

  Step common_section() {
    read(kCommon);
    docom(st_, rec_);
    // Subentry 1 holds the entry's common information and has no DATA section.
    return st_.idents.subent == 1 ? Step::kSubentryClose : Step::kDataSection;
  }

  Step data_section() {
    read(kData);
    docom(st_, rec_);
    return Step::kSubentryClose;
  }

  Step subentry_close() {
    read(kEndSubent);
    put_n1_count(rec_.text, std::int64_t{st_.idents.seqnum} - 1);
    put_n2_zero(rec_.text);
    st_.idents.seqnum = kClosingSeq;
    write(rec_);
    return Step::kNextSubentry;
  }

  Step next_subentry() {
    read(kSubent);
    return st_.cntrol.code == kEndEntry ? Step::kEntryClose : Step::kSubentryRecord;
  }

  Step entry_close() {
    put_n1_count(rec_.text, subent_count_);
    put_n2_zero(rec_.text);
    st_.idents.subent = kEndEntrySubent;
    st_.idents.seqnum = kClosingSeq;
    write(rec_);
    return Step::kEntryLevel;
  }

  // Built on the closing record read, or on the last record read when the input ended
  // at the entry level: the keyword matches the header's, the count is the entries'.
  // What follows a closing record read is looked at only to warn that it is left out.
  Step transmission_close() {
    std::memcpy(rec_.text, closing_key_, kKeyCols);
    put_n1_count(rec_.text, entry_count_);
    put_n2_zero(rec_.text);
    std::memset(rec_.text + 33, ' ', kTextCols - 33);
    st_.idents.entry = padded<5>("Z9999");
    write(rec_);
    if (closing_line_ != 0) check_rest(st_, closing_line_);
    return Step::kFinish;
  }

  int read(int expected) { return contin(st_, expected, rec_); }

  // One more record in the subentry; computed wide, so that no count can overflow.
  void next_seq() {
    st_.idents.seqnum = static_cast<std::int32_t>(std::int64_t{st_.idents.seqnum} + 1);
  }

  void write(const Record& r) {
    put1(st_, st_.units.output, r.text, st_.idents.entry.data(), st_.idents.subent,
         st_.idents.seqnum, r.flag);
  }

  void label(std::string_view title, const char* text) {
    st_.con_out << title << "\n  " << std::string_view(text, kLabelCols) << "\n\n";
  }

  RunState& st_;
  int date_number_ = 0;
  Record rec_{};                 // the record last read
  Record replay_{};              // a record read back from the scratch store
  char header_[kTextCols];       // the transmission header record
  char closing_key_[kKeyCols];   // "END" and columns 1-7 of the header line
  char header_entry_[5] = {'1', '0', '0', '0', '0'};
  bool header_written_ = false;
  std::uint64_t closing_line_ = 0;  // line of the closing record read, 0: none read
  std::int64_t entry_count_ = 0;
  std::int64_t subent_count_ = 0;
};

}  // namespace

int run(RunState& st, int argc, const char* const* argv) {
  int status = kOk;
  try {
    Driver(st).walk(argc, argv);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    report(st, "memory", "allocate", ENOMEM);
    status = kSystemError;
  }
  // A run that ended inside a section leaves the records parked so far on disk.
  if (!scratch_keep(st) && !signalled(status)) status = kSystemError;
  if (st.output.is_open() && !st.output.close() && status != kSystemError &&
      !signalled(status)) {
    if (interrupted(errno)) {
      status = kSignalled + stop_signal;
    } else {
      report(st, st.output.path(), "write", errno);
      status = kSystemError;
    }
  }
  // As standard tools do at exit: a console that could not be written is a failure,
  // unless the run has already failed otherwise.
  st.con_out.flush();
  if (!st.con_out && !signalled(status)) {
    report(st, "standard output", "write", console_write_error(st.con_out), "write error");
    if (status == kOk) status = kSystemError;
  }
  return status;
}

}  // namespace sequr
