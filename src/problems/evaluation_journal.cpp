/*
 * Keeps finished evaluations in a text journal and hands their answers back when a run is
 * repeated. Loading rebuilds the expected header from the script and bounds texts, compares it
 * with the file's first line and files each record under its evaluation number. From then on one
 * shared state serves both directions: replay looks records up by number, and recording appends to
 * the same file, which is opened only at the first new record. Loading has to come first, since it
 * resets that state and decides whether a journal is wanted; without one, the other entry points
 * do nothing. Appended records sit in the stdio buffer until a sync pushes them out.
 */
#include "problems/evaluation_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "program_version.h"
#include "problems/catalogue.h"
#include "problems/exchange_files.h"
#include "run/input_files.h"
#include "run/output_check.h"
#include "run/records.h"
#include "script/diagnostics.h"

namespace pso {

namespace {

constexpr std::string_view HEADER_START = "# pso evaluation journal: ";
constexpr std::string_view FAILED_ANSWER = "failed";
// The journal's keyword, whose line the digest leaves out.
constexpr std::string_view JOURNAL_KEYWORD = "evaluation_journal";

struct journal_record {
    int line;  // in the file, for messages
    std::string design_vector;
    std::string answer;
};

struct journal_state {
    bool wanted;                  // the run keeps a journal
    std::string header;           // the header this run writes and expects
    std::vector<journal_record> records;  // by evaluation number - 1; line 0: none
    long long complete_length;    // bytes up to the end of the last whole line; -1: no file
    bool torn;                    // a line without its newline follows them
    // Null until the first append, so a run that only replays leaves the file untouched, torn last
    // line included.
    std::FILE* file;              // open for appending once the first record is written
    // Set by each append and cleared by the sync, which spares an fsync when nothing was added.
    bool unsynced;
    int replayed;
    bool replay_told;
};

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

// The keyword must be followed by a blank, a tab, '=', a carriage return or the end of the line,
// so a longer word that merely begins with it still counts towards the digest.
bool is_journal_line(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, JOURNAL_KEYWORD.size()) != JOURNAL_KEYWORD) return false;
    const std::size_t after = start + JOURNAL_KEYWORD.size();
    return after == line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '=' ||
           line[after] == '\r';
}

// A file that cannot be opened gives the same empty text as an empty one.
std::string file_text(const char* name) {
    const input_file opened = open_regular_input(name);
    if (opened.file == nullptr) return {};
    std::string text = read_to_end(opened.file);
    std::fclose(opened.file);
    return text;
}

std::string expected_header(std::FILE* script) {
    const std::string script_text = read_script_text(script);
    std::uint64_t hash = digest("script\n");
    std::string_view rest = script_text;
    // Each line is hashed with its newline, and the journal's own line is skipped whole, so
    // adding, removing or renaming the journal leaves the digest as it was.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        if (!is_journal_line(line)) hash = digest(line, hash);
        rest.remove_prefix(line.size());
    }
    // The marker keeps the two texts apart: without it, bytes moved from the end of the script to
    // the start of the bounds file would give the same digest.
    hash = digest("\nbounds\n", hash);
    if (use_external_bounds_file == 1) hash = digest(file_text(bounds_filename), hash);
    char header[160];
    std::snprintf(header, sizeof header, "%.*s%s %s, digest %016llx\n", static_cast<int>(HEADER_START.size()),
                  HEADER_START.data(), lockstep ? "lockstep_pso" : "freerun_pso", project_version,
                  static_cast<unsigned long long>(hash));
    return header;
}

[[noreturn]] void reject_journal(int line, const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nEvaluation journal %s, line %i: %s, aborting program.\n", evaluation_journal, line, why);
    std::exit(1);
}

// "N P R I | x1 x2 ... | answer"; false when the line is not one.
bool parse_record(std::string_view line, int line_number) {
    const std::size_t first_bar = line.find(" | ");
    const std::size_t last_bar = line.rfind("| ");
    // With a single bar, both searches land on it and last_bar is first_bar + 1. In "1 21 1 0 |
    // 2.5 -1.5 | 7", first_bar is 8 and last_bar 20, so the vector is the 9 characters from 11,
    // "2.5 -1.5 ", and the answer starts at 22.
    if (first_bar == std::string_view::npos || last_bar == std::string_view::npos || last_bar <= first_bar + 2)
        return false;
    const std::string head(line.substr(0, first_bar));
    int sequence = 0, problem = 0, repeat = 0, particle_index = 0, consumed = 0;
    // %n is not counted in sscanf's result; comparing it with the length refuses trailing text, as
    // in "1 21 1 0 x", where 4 numbers are read but only 8 of 10 characters are used.
    if (std::sscanf(head.c_str(), "%d %d %d %d%n", &sequence, &problem, &repeat, &particle_index, &consumed) != 4 ||
        static_cast<std::size_t>(consumed) != head.size() || sequence < 1 || particle_index < 0)
        return false;
    // The newline dropped when the record was written is put back, so that replay can compare the
    // whole text with the live design vector line.
    journal_record record{line_number, std::string(line.substr(first_bar + 3, last_bar - first_bar - 3)) + "\n",
                          std::string(line.substr(last_bar + 2))};
    if (record.design_vector.size() < 2 || record.design_vector[record.design_vector.size() - 2] != ' ') return false;
    if (record.answer != FAILED_ANSWER) {
        const answer read = read_answer_line(record.answer.c_str());
        // The answer must be exactly the token the reader extracts, with nothing before or after
        // it.
        if (read.status != result_status::read || record.answer != read.token) return false;
    }
    if (static_cast<std::size_t>(sequence) > journal.records.size()) journal.records.resize(sequence);
    journal_record& slot = journal.records[sequence - 1];
    if (slot.line != 0) return false;  // a second record of one evaluation
    slot = std::move(record);
    return true;
}

void open_for_appending() {
    // Both -1 (no file) and 0 (no whole line, not even a header) mean starting over with a new
    // header.
    const bool fresh = journal.complete_length <= 0;
    if (journal.torn) {
        // The run that wrote it was killed amid its last line: that line goes.
        if (truncate(evaluation_journal, journal.complete_length) != 0) fail_output(evaluation_journal, errno);
    }
    journal.file = std::fopen(evaluation_journal, fresh ? "w" : "a");
    if (journal.file == nullptr) {
        std::printf("\a\nCould not open evaluation journal %s, aborting program.\n", evaluation_journal);
        std::exit(1);
    }
    if (fresh) std::fputs(journal.header.c_str(), journal.file);
}

}  // namespace

void load_evaluation_journal(std::FILE* script) {
    journal = {};
    journal.complete_length = -1;
    if (evaluation_journal[0] == '\0' || first_problem > external_problem || last_problem < external_problem ||
        !is_external_problem(external_problem))
        return;
    journal.wanted = true;
    journal.header = expected_header(script);
    struct stat status;
    if (stat(evaluation_journal, &status) != 0) return;  // a new journal
    const input_file opened = open_regular_input(evaluation_journal);
    if (opened.file == nullptr) {
        report_input_refusal(evaluation_journal, opened);
        reject_journal(0, "cannot be read");
    }
    const std::string text = read_to_end(opened.file);
    std::fclose(opened.file);

    std::string_view rest = text;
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
            // The stored header ends in a newline while `line` has lost its own, so one is added
            // before comparing.
            if (std::string(line) + "\n" != journal.header)
                reject_journal(1, line.starts_with(HEADER_START)
                                      ? "written for another script, bounds file or program"
                                      : "not an evaluation journal");
        } else if (!parse_record(line, line_number)) {
            reject_journal(line_number, "malformed record");
        }
        // The newline counts too: this sum is the length the file is cut back to if its last line
        // is torn.
        journal.complete_length += static_cast<long long>(end + 1);
        rest.remove_prefix(end + 1);
    }
}

recorded replay_evaluation(int sequence, const char* design_vector, char* token, int token_size) {
    if (!journal.wanted || sequence < 1 || static_cast<std::size_t>(sequence) > journal.records.size())
        return recorded::none;
    const journal_record& record = journal.records[sequence - 1];
    if (record.line == 0) return recorded::none;
    // The texts are compared, not the numbers, so a coordinate printed differently is a mismatch
    // even if its value is equal.
    if (record.design_vector != design_vector)
        reject_journal(record.line, "its design vector is not the one the run evaluates there");
    ++journal.replayed;
    if (record.answer == FAILED_ANSWER) return recorded::failure;
    std::snprintf(token, static_cast<std::size_t>(token_size), "%s", record.answer.c_str());
    return recorded::answer;
}

void record_evaluation(int sequence, int particle_index, const char* design_vector, const char* token) {
    if (!journal.wanted) return;
    if (journal.file == nullptr) open_for_appending();
    const std::size_t length = std::strlen(design_vector);
    // The vector's final newline is left out, and the blank before it then separates the last
    // coordinate from the bar, which parsing insists on.
    std::fprintf(journal.file, "%d %d %d %d | %.*s| %s\n", sequence, test_problem, problem_iteration + 1,
                 particle_index, static_cast<int>(length > 0 ? length - 1 : 0), design_vector,
                 token != nullptr ? token : FAILED_ANSWER.data());
    journal.unsynced = true;
}

void sync_evaluation_journal() {
    if (journal.file == nullptr || !journal.unsynced) return;
    journal.unsynced = false;
    // The stdio buffer has to reach the kernel first, since fsync only covers what was already
    // written there. EINVAL is tolerated because it means the file is of a kind that cannot be
    // synced.
    const int error = flush_error(journal.file);
    if (error != 0) fail_output(evaluation_journal, error);
    if (fsync(fileno(journal.file)) != 0 && errno != EINVAL) fail_output(evaluation_journal, errno);
}

void tell_replayed_evaluations() {
    if (journal.replay_told || journal.replayed == 0) return;
    journal.replay_told = true;
    std::fflush(stdout);
    std::fprintf(stderr, "\n%i evaluations replayed from the evaluation journal %s\n", journal.replayed,
                 evaluation_journal);
}

}  // namespace pso
