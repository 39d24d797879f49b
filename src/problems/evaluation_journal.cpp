#include "problems/evaluation_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "program_version.h"
#include "problems/catalogue.h"
#include "problems/exchange_files.h"
#include "problems/suite.h"
#include "run/input_files.h"
#include "run/interrupts.h"
#include "run/output_check.h"
#include "run/program_profile.h"
#include "script/diagnostics.h"

namespace pso {

namespace {

constexpr std::string_view HEADER_START = "# pso evaluation journal: ";
constexpr std::string_view FAILED_ANSWER = "failed";
// The journal's keywords, whose lines the digest leaves out: neither
// changes what the run evaluates.
constexpr std::string_view JOURNAL_KEYWORDS[] = {"evaluation_journal", "evaluation_journal_sync"};

// A record as it stands in the journal's text, which the state keeps.
struct journal_record {
    long long sequence;
    int line;                        // in the file, for messages
    std::string_view design_vector;  // without its newline
    std::string_view answer;
};

struct journal_state {
    bool wanted;                  // the run keeps a journal
    std::string name;             // the script's evaluation_journal
    bool sync_each;               // evaluation_journal_sync 1: to the disk after every record
    std::string header;           // the header this run writes and expects
    std::string text;             // the journal as read: the records point into it
    std::vector<journal_record> records;  // by evaluation number
    long long most_evaluations;   // the run makes no more than these
    long long complete_length;    // bytes up to the end of the last whole line; -1: no file
    bool torn;                    // a line without its newline follows them
    std::FILE* held;              // the open journal whose lock says it is this run's; null: none yet
    // Null until the first append, so a run that only replays leaves the file untouched, torn last
    // line included.
    std::FILE* file;              // open for appending once the first record is written
    // Set by each append and cleared by the sync, which spares an fsync when nothing was added.
    bool unsynced;
    int replayed;
    bool replay_told;
};

// Process-wide: the end of an interrupted run syncs the journal. What it
// takes of the script (its name, the sync rule) is kept here at the load.
journal_state journal;

// FNV-1a over the bytes, 64 bits: enough to tell another script apart.
std::uint64_t digest(std::string_view text, std::uint64_t hash = 14695981039346656037ULL) {
    // The unsigned type matters: a signed char above 127 would be sign-extended and change the
    // upper bits of the hash. Passing an earlier result as `hash` continues it, so digesting a
    // text line by line gives the same value as digesting it whole.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool is_journal_line(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    for (const std::string_view keyword : JOURNAL_KEYWORDS) {
        if (line.substr(start, keyword.size()) != keyword) continue;
        const std::size_t after = start + keyword.size();
        if (after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '=' ||
            line[after] == '\r')
            return true;
    }
    return false;
}

// A file that cannot be opened gives the same empty text as an empty one.
std::string file_text(const char* name) {
    const input_file opened = open_regular_input(name);
    if (opened.file == nullptr) return {};
    std::string text = read_to_end(opened.file);
    std::fclose(opened.file);
    return text;
}

std::string expected_header(const settings& values, std::FILE* script) {
    const std::string script_text = read_script_text(script);
    std::uint64_t hash = digest("script\n");
    std::string_view rest = script_text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        if (!is_journal_line(line)) hash = digest(line, hash);
        rest.remove_prefix(line.size());
    }
    hash = digest("\nbounds\n", hash);
    if (values.use_external_bounds_file == 1) hash = digest(file_text(values.bounds_filename), hash);
    char header[160];
    std::snprintf(header, sizeof header, "%.*s%s %s, digest %016llx\n", static_cast<int>(HEADER_START.size()),
                  HEADER_START.data(), running_program().name, project_version,
                  static_cast<unsigned long long>(hash));
    return header;
}

[[noreturn]] void reject_journal(int line, const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nEvaluation journal %s, line %i: %s, aborting program.\n", journal.name.c_str(), line, why);
    std::exit(1);
}

[[noreturn]] void refuse_journal_in_use() {
    std::fflush(stdout);
    std::fprintf(stderr, "\nThe evaluation journal %s is in use by another run, aborting program.\n",
                 journal.name.c_str());
    std::exit(1);
}

// The most evaluations of problem 21 the run can make: each repeat's start
// state and at least one iteration (lockstep_pso) or particle step, and the
// budget, which is tested after each of them, so that a lockstep_pso repeat
// may go up to a swarm less one past it.
long long most_evaluations(const settings& values) {
    const long long particles = std::max(values.amount_of_particles, 1);
    const long long budget = values.max_function_evaluations;
    const long long per_repeat = most_evaluations_per_repeat(running_program().update_order, particles, budget);
    return std::max(values.problem_repeats, 0) * per_repeat;
}

// "N P R I | x1 x2 ... | answer", read where it stands; false when the line
// is not one. A number beyond what the run can make ends the process here,
// before anything is kept for it.
bool parse_record(std::string_view line, int line_number) {
    const std::size_t first_bar = line.find(" | ");
    const std::size_t last_bar = line.rfind("| ");
    if (first_bar == std::string_view::npos || last_bar == std::string_view::npos || last_bar <= first_bar + 2)
        return false;
    std::string_view head = line.substr(0, first_bar);
    std::string_view number_text;
    long long numbers[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (!head.starts_with(' ')) return false;
            head.remove_prefix(1);
        }
        const std::string_view field = head.substr(0, head.find(' '));
        if (k == 0) number_text = field;
        const std::from_chars_result read = std::from_chars(field.data(), field.data() + field.size(), numbers[k]);
        if (field.empty() || read.ptr != field.data() + field.size()) return false;
        // All digits, but more than any count holds: beyond the run as well.
        if (read.ec == std::errc::result_out_of_range && k == 0 && field.front() != '-')
            numbers[0] = std::numeric_limits<long long>::max();
        else if (read.ec != std::errc{})
            return false;
        head.remove_prefix(field.size());
    }
    const long long sequence = numbers[0];
    if (!head.empty() || sequence < 1 || numbers[3] < 0) return false;
    const journal_record record{sequence, line_number, line.substr(first_bar + 3, last_bar - first_bar - 3),
                                line.substr(last_bar + 2)};
    if (record.design_vector.empty() || record.design_vector.back() != ' ') return false;
    if (record.answer != FAILED_ANSWER) {
        // The answer is followed by its line's newline, where the reading stops.
        const answer read = read_answer_line(record.answer.data());
        if (read.status != result_status::read || record.answer != read.token) return false;
    }
    if (sequence > journal.most_evaluations) {
        char why[160];
        std::snprintf(why, sizeof why, "evaluation %.*s is beyond the %lld this run can make",
                      static_cast<int>(number_text.size()), number_text.data(), journal.most_evaluations);
        reject_journal(line_number, why);
    }
    journal.records.push_back(record);
    return true;
}

// The records in evaluation order (a run evaluating side by side writes a
// batch's in the order they end); two of one evaluation are refused.
void order_records() {
    std::vector<journal_record>& records = journal.records;
    const auto by_sequence = [](const journal_record& a, const journal_record& b) { return a.sequence < b.sequence; };
    if (!std::is_sorted(records.begin(), records.end(), by_sequence))
        std::stable_sort(records.begin(), records.end(), by_sequence);
    const journal_record* duplicate = nullptr;
    const journal_record* original = nullptr;
    for (std::size_t k = 1; k < records.size(); ++k) {
        if (records[k].sequence != records[k - 1].sequence) continue;
        // Told for the one met first in the file.
        if (duplicate == nullptr || records[k].line < duplicate->line) {
            duplicate = &records[k];
            original = &records[k - 1];
        }
    }
    if (duplicate == nullptr) return;
    char why[80];
    std::snprintf(why, sizeof why, "a duplicate of the record on line %i", original->line);
    reject_journal(duplicate->line, why);
}

// Takes the journal's lock without waiting: another run that holds it
// appends to the file.
void lock_or_refuse(std::FILE* file) {
    if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK) refuse_journal_in_use();
}

// Reads the held journal from its start: the header checked, the records
// kept in place.
void read_journal(std::FILE* file) {
    journal.text = read_to_end(file);
    journal.records.clear();
    journal.torn = false;
    std::string_view rest = journal.text;
    int line_number = 0;
    journal.complete_length = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        ++line_number;
        if (end == std::string_view::npos) {
            journal.torn = true;  // killed while it was written: dropped
            break;
        }
        const std::string_view line = rest.substr(0, end);
        if (line_number == 1) {
            if (line.size() + 1 != journal.header.size() || !journal.header.starts_with(line))
                reject_journal(1, line.starts_with(HEADER_START)
                                      ? "written for another script, bounds file or program"
                                      : "not an evaluation journal");
        } else if (!parse_record(line, line_number)) {
            reject_journal(line_number, "malformed record");
        }
        journal.complete_length += static_cast<long long>(end + 1);
        rest.remove_prefix(end + 1);
    }
    order_records();
}

void open_for_appending() {
    const bool fresh = journal.complete_length <= 0;
    if (journal.torn) {
        // The run that wrote it was killed amid its last line: that line goes.
        if (truncate(journal.name.c_str(), journal.complete_length) != 0) fail_output(journal.name.c_str(), errno);
    }
    journal.file = std::fopen(journal.name.c_str(), fresh ? "we" : "ae");
    if (journal.file == nullptr) {
        std::printf("\a\nCould not open evaluation journal %s, aborting program.\n", journal.name.c_str());
        std::exit(1);
    }
    if (fresh) std::fputs(journal.header.c_str(), journal.file);
}

// Opens the journal that is there, takes its lock and reads its records.
// Held open to the end: the lock goes with the process.
void hold_and_read_journal() {
    const input_file opened = open_regular_input(journal.name.c_str());
    if (opened.file == nullptr) {
        report_input_refusal(journal.name.c_str(), opened);
        reject_journal(0, "cannot be read");
    }
    lock_or_refuse(opened.file);
    journal.held = opened.file;
    read_journal(opened.file);
}

}  // namespace

void load_evaluation_journal(const settings& values, std::FILE* script) {
    journal = {};
    journal.complete_length = -1;
    if (values.evaluation_journal[0] == '\0' || !range_has_external_problem(values)) return;
    journal.wanted = true;
    journal.name = values.evaluation_journal;
    journal.sync_each = values.evaluation_journal_sync == 1;
    journal.header = expected_header(values, script);
    journal.most_evaluations = most_evaluations(values);
    struct stat status;
    if (stat(journal.name.c_str(), &status) != 0) return;  // a new journal
    hold_and_read_journal();
}

void hold_evaluation_journal() {
    if (!journal.wanted || journal.held != nullptr) return;
    const int created = open(journal.name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (created >= 0) {
        journal.held = fdopen(created, "r");
        if (journal.held == nullptr) {
            close(created);
            return;
        }
        lock_or_refuse(journal.held);
        return;
    }
    if (errno != EEXIST) return;  // the first record's open tells why
    // Another run made it since the start-up read it missing: that run's,
    // unless it has ended, when its records are this run's to replay.
    hold_and_read_journal();
}

recorded replay_evaluation(int sequence, const char* design_vector, char* token, int token_size) {
    if (journal.records.empty()) return recorded::none;
    const auto found = std::lower_bound(journal.records.begin(), journal.records.end(), sequence,
                                        [](const journal_record& r, long long s) { return r.sequence < s; });
    if (found == journal.records.end() || found->sequence != sequence) return recorded::none;
    const journal_record& record = *found;
    std::string_view wanted = design_vector;
    if (wanted.ends_with('\n')) wanted.remove_suffix(1);
    if (record.design_vector != wanted)
        reject_journal(record.line, "its design vector is not the one the run evaluates there");
    ++journal.replayed;
    if (record.answer == FAILED_ANSWER) return recorded::failure;
    std::snprintf(token, static_cast<std::size_t>(token_size), "%.*s", static_cast<int>(record.answer.size()),
                  record.answer.data());
    return recorded::answer;
}

void record_evaluation(int sequence, int particle_index, const char* design_vector, const char* token) {
    if (!journal.wanted) return;
    if (journal.file == nullptr) open_for_appending();
    const std::size_t length = std::strlen(design_vector);
    std::fprintf(journal.file, "%d %d %d %d | %.*s| %s\n", sequence, current_position.problem, current_position.repeat,
                 particle_index, static_cast<int>(length > 0 ? length - 1 : 0), design_vector,
                 token != nullptr ? token : FAILED_ANSWER.data());
    // In the file at once: a run that is killed keeps every record it
    // wrote. On the disk once a batch is over, or now when asked.
    const int error = flush_error(journal.file);
    if (error != 0) fail_output(journal.name.c_str(), error);
    journal.unsynced = true;
    if (journal.sync_each) sync_evaluation_journal();
}

void sync_evaluation_journal() {
    if (journal.file == nullptr || !journal.unsynced) return;
    journal.unsynced = false;
    const int error = flush_error(journal.file);
    if (error != 0) fail_output(journal.name.c_str(), error);
    if (fsync(fileno(journal.file)) != 0 && errno != EINVAL) fail_output(journal.name.c_str(), errno);
}

void tell_replayed_evaluations(int first_sequence, int last_sequence) {
    if (journal.replay_told) return;
    // Records of the batch's later evaluations (a killed run evaluating side
    // by side may have written those before an earlier one's) are replayed
    // after the first live one: they count too.
    const auto from = [&](long long sequence) {
        return std::lower_bound(journal.records.begin(), journal.records.end(), sequence,
                                [](const journal_record& r, long long s) { return r.sequence < s; });
    };
    const long long later = first_sequence <= last_sequence ? from(last_sequence + 1LL) - from(first_sequence) : 0;
    if (journal.replayed + later == 0) return;
    journal.replay_told = true;
    std::fflush(stdout);
    std::fprintf(stderr, "\n%lli evaluations replayed from the evaluation journal %s\n", journal.replayed + later,
                 journal.name.c_str());
}

}  // namespace pso
