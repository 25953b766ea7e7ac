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
#include "records/run_end.h"
#include "records/text.h"
#include "resequence/options.h"
#include "resequence/sections.h"
#include "setup/dialogue.h"
#include "setup/run_date.h"
#include "system/console.h"

namespace sequr {
namespace {

constexpr std::string_view kBannerHead = " SEQUR (Version ";
constexpr std::string_view kBannerDate = ") run on ";
constexpr std::string_view kBannerRule = " -----------------------------------------";
constexpr int kClosingSeq = 99999;  // sequence number of closing records
constexpr int kEndEntrySubent = 999;
constexpr int kLabelCols = 33;
// The header record takes columns 1-22 of the transmission record (keyword and N1).
constexpr int kHeaderCols = kN1Col + kNWidth;
// The closing record keeps nothing after its N2 field.
constexpr int kClosingCols = kN2Col + kNWidth;
// The six-digit date YYMMDD stands in the last six columns of N2 (columns 28-33); the
// two columns before it (26-27) take the century.
constexpr int kCenturyCol = kN2CountCol;

// Columns 23-33 of ENTRY and SUBENT records hold a date: a blank date gets the run
// date, a six-digit YYMMDD date in columns 28-33 gets the century "19".
void complete_date(char* text, int date_number) {
  if (is_blank(std::string_view(text + kN2CountCol, kCountWidth))) {
    put_n2_count(text, date_number);
  } else if (text[kCenturyCol] == ' ' && text[kCenturyCol + 1] == ' ') {
    text[kCenturyCol] = '1';
    text[kCenturyCol + 1] = '9';
  }
}

// The steps of the walk. One reading rule for all of them: a step starts with the record
// it works on in hand (rec_), and ends by reading the record of the step it returns,
// telling contin the keyword code the hierarchy expects there; walk() reads the first
// record. Where the record read decides the next step (at the entry level and between
// subentries) one helper reads it and decides. A section routine reads its section up to
// its closing record, which it leaves in hand.
enum class Step {
  kFirstRecord,        // the transmission record, or an ENTRY or NOENTRY record
  kEntryRecord,        // ENTRY or NOENTRY
  kSubentryRecord,     // SUBENT, NOSUBENT, or whatever contin admitted at kSubent
  kBibSection,         // BIB or NOBIB
  kCommonSection,      // COMMON or NOCOMMON
  kDataSection,        // DATA or NODATA
  kSubentryClose,      // ENDSUBENT
  kEntryClose,         // ENDENTRY
  kTransmissionClose,  // the closing record, or the last record read
  kFinish,
};

class Driver {
 public:
  explicit Driver(RunState& st) : st_(st) {}

  // False when the run's memory cannot be had: the run then ends before any file is
  // opened, without an exception, which a process that short of memory may not be able
  // to throw.
  bool walk(const CommandLine& args) {
    if (!start_up(args)) return false;
    walk_records();
    return true;
  }

  // The walk of an input opened by the caller into an output opened by the caller, with
  // no console text of its own, dated date: the check mode's run of one file.
  bool walk_opened(ClockDate date) {
    if (!st_.output.reserve() || !scratch_reserve(st_)) return false;
    char date_text[11];
    start_date(date, date_text);
    walk_records();
    return true;
  }

 private:
  Step advance(Step step) {
    switch (step) {
      case Step::kFirstRecord: return first_record();
      case Step::kEntryRecord: return entry_record();
      case Step::kSubentryRecord: return subentry_record();
      case Step::kBibSection: return bib();
      case Step::kCommonSection: return common();
      case Step::kDataSection: return data();
      case Step::kSubentryClose: return subentry_close();
      case Step::kEntryClose: return entry_close();
      case Step::kTransmissionClose: return transmission_close();
      case Step::kFinish: break;
    }
    return Step::kFinish;
  }

  void walk_records() {
    Step step = read(kTrans) == kInputEnded ? Step::kFinish : Step::kFirstRecord;
    while (step != Step::kFinish) step = advance(step);
    tmpfil(st_, kScratchDiscard);
  }

  // The run date, and the header record that carries it.
  void start_date(ClockDate given, char (&date_text)[11]) {
    dater(st_, given, date_text, date_number_);
    std::memset(header_, ' ', kTextCols);
    put_n2_count(header_, date_number_);
  }

  bool start_up(const CommandLine& args) {
    // The run date is settled (or refused) before anything else is written or touched.
    char date_text[11];
    start_date(args.date, date_text);
    // The memory of the whole run, taken before any file is opened or created.
    if (!st_.input.reserve() || !st_.output.reserve() || !scratch_reserve(st_)) return false;
    // Then the rings that overlap reading and writing with the records, where memory is had.
    st_.input.reserve_ring();
    st_.output.reserve_ring();
    Name input_name = padded<kNameCols>("a.x4");
    // A console stream on a file the argument names is refused before it gets a byte.
    if (args.input != nullptr) refuse_console_on_names(st_, args.input);
    std::ostream& out = st_.con_out;
    out << '\n'
        << kBannerHead << kVersion << kBannerDate << std::string_view(date_text, 11) << '\n'
        << kBannerRule << '\n';
    if (args.input != nullptr) input_name = argument_name(st_, args.input);
    tapes(st_, input_name, args.count, scratch_create);
    return true;
  }

  // The first record decides the header record and the closing keyword.
  Step first_record() {
    const bool transmission = st_.cntrol.code == kTrans;
    if (transmission) {
      std::memcpy(header_, rec_.text, kHeaderCols);
      label(" Input file labeled", rec_.text);
    } else {
      std::memcpy(header_, "TRANS     ", kKeyCols);
    }
    label(" Output file labeled", header_);
    closing_keyword(header_, closing_key_);
    return transmission ? read_entry_level() : Step::kEntryRecord;
  }

  // The header record goes ahead of the first entry.
  Step entry_record() {
    ++entry_count_;
    subent_count_ = 0;
    st_.idents.seqnum = 1;
    complete_date(rec_.text, date_number_);
    st_.con_out << ' ' << std::string_view(st_.idents.entry.data(), kEntryWidth) << '\n';
    if (!header_written_) {
      header_written_ = true;
      header_entry_[0] = st_.idents.entry[0];
      put1(st_, header_, header_entry_, 0, 0, ' ');
    }
    write_record(st_, rec_);
    return then(kSubent, Step::kSubentryRecord);
  }

  Step subentry_record() {
    st_.notes.subent_line = st_.input.line();
    ++subent_count_;
    st_.idents.seqnum = 1;
    complete_date(rec_.text, date_number_);
    write_record(st_, rec_);
    if (st_.cntrol.code == kNoSubent) return read_next_subentry();
    return then(kBib, Step::kBibSection);
  }

  Step bib() {
    bib_section(st_, rec_);
    return then(kCommon, Step::kCommonSection);
  }

  Step common() {
    docom(st_, rec_);
    // Subentry 1 holds the entry's common information and has no DATA section.
    if (st_.idents.subent == 1) return then(kEndSubent, Step::kSubentryClose);
    return then(kData, Step::kDataSection);
  }

  Step data() {
    docom(st_, rec_);
    return then(kEndSubent, Step::kSubentryClose);
  }

  Step subentry_close() {
    put_n1_count(rec_.text, std::int64_t{st_.idents.seqnum} - 1);
    put_n2_zero(rec_.text);
    st_.idents.seqnum = kClosingSeq;
    write_record(st_, rec_);
    return read_next_subentry();
  }

  Step entry_close() {
    put_n1_count(rec_.text, subent_count_);
    put_n2_zero(rec_.text);
    st_.idents.subent = kEndEntrySubent;
    st_.idents.seqnum = kClosingSeq;
    write_record(st_, rec_);
    return read_entry_level();
  }

  // Built on the closing record read, or on the last record read when the input ended
  // at the entry level: the keyword matches the header's, the count is the entries'.
  // What follows a closing record read is looked at only to warn that it is left out.
  Step transmission_close() {
    std::memcpy(rec_.text, closing_key_, kKeyCols);
    put_n1_count(rec_.text, entry_count_);
    put_n2_zero(rec_.text);
    std::memset(rec_.text + kClosingCols, ' ', kTextCols - kClosingCols);
    st_.idents.entry = padded<kEntryWidth>("Z9999");
    write_record(st_, rec_);
    if (closing_line_ != 0) check_rest(st_, closing_line_);
    return Step::kFinish;
  }

  // Between entries: another entry, or the end of the transmission (its closing record,
  // or the end of the input).
  Step read_entry_level() {
    if (read(kEntry) == kInputEnded) return Step::kTransmissionClose;
    if (st_.cntrol.code == kEndTrans) {
      closing_line_ = st_.input.line();
      return Step::kTransmissionClose;
    }
    return Step::kEntryRecord;
  }

  // Between subentries: another subentry, or the end of the entry.
  Step read_next_subentry() {
    read(kSubent);
    return st_.cntrol.code == kEndEntry ? Step::kEntryClose : Step::kSubentryRecord;
  }

  int read(int expected) { return contin(st_, expected, rec_); }
  // Reads the record the next step starts with, expecting code there, and names that step.
  Step then(int expected, Step next) {
    read(expected);
    return next;
  }

  void label(std::string_view title, const char* text) {
    st_.con_out << title << "\n  " << std::string_view(text, kLabelCols) << "\n\n";
  }

  RunState& st_;
  int date_number_ = 0;
  Record rec_{};                // the record in hand
  char header_[kTextCols];      // the transmission header record
  char closing_key_[kKeyCols];  // "END" and columns 1-7 of the header line
  // The header record's accession number: the first character of the first entry's
  // (the centre that compiled it) and "0000". Kept apart from idents, which carry the
  // entry's own number by the time the header record is written.
  char header_entry_[kEntryWidth] = {'1', '0', '0', '0', '0'};
  bool header_written_ = false;
  std::uint64_t closing_line_ = 0;  // line of the closing record read, 0: none read
  std::int64_t entry_count_ = 0;
  std::int64_t subent_count_ = 0;
};

// The run with its scratch store in place: where the end of a run of the records is
// caught (the command line's options end theirs in run and check).
// walk() is the driver's walk; false when the run's memory cannot be had.
template <typename Walk>
int run_with_store(RunState& st, Walk walk) {
  int status = kOk;
  try {
    if (!walk()) {
      report(st, "memory", "allocate", ENOMEM);
      status = kSystemError;
    }
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    report(st, "memory", "allocate", ENOMEM);
    status = kSystemError;
  }
  // A run that ended inside a section leaves the records parked so far on disk.
  if (!scratch_keep(st) && !signalled(status)) status = kSystemError;
  // After a stop signal the output is still flushed: the write-all routine writes a
  // regular file to the end, and a pipe or device only while it takes what is written.
  if (st.output.is_open() && !st.output.close() && status != kSystemError && !signalled(status)) {
    if (st.output.failure().stopped()) {
      status = stop_status();
    } else {
      report(st, st.output.failure());
      status = kSystemError;
    }
  }
  return status;
}

}  // namespace

int console_status(RunState& st, int status) {
  // As standard tools do at exit: a console that could not be written is a failure,
  // unless the run has already failed otherwise.
  st.con_out.flush();
  if (!st.con_out && !signalled(status)) {
    const int err = console_error(st.con_out);
    if (err != 0) {
      report(st, "standard output", "write", err);
    } else {
      report_reason(st, "standard output", "write", "write error");
    }
    if (status == kOk) status = kSystemError;
  }
  return status;
}

int rewrite(RunState& st, const CommandLine& args) {
  ScratchStore scratch(st);
  st.scratch = &scratch;
  const int status = run_with_store(st, [&] { return Driver(st).walk(args); });
  st.scratch = nullptr;
  return console_status(st, status);
}

int run_opened(RunState& st, ClockDate date) {
  return run_with_store(st, [&] { return Driver(st).walk_opened(date); });
}

}  // namespace sequr
