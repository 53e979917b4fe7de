/*
 * Turns the words of the command line into a CliOptions, or into one error text for the user.
 * ParseCommandLine lets getopt_long split the words, hands values with a syntax of their own to
 * the small parsers and, once the scan is over, checks which options and folders may stand
 * together. The scan stops at the first error, so the options may then be partly filled and are of
 * use only after a true result. getopt keeps its state in globals, so two threads must not parse
 * at the same time.
 */
#include "cli/options.h"

#include <getopt.h>

#include <utility>

#include "engine/sync_operation.h"
#include "platform/escape_text.h"

// The limits and defaults quoted here are plain text, not taken from the code: 1 to 10 threads and
// 0 to 100000 kept versions repeat the checks in ParseThreadCount and ParseKeepVersions, and the
// words of --compare repeat the table in ParseCompareList. A change to one side has to be made on
// the other as well.
const char* const USAGE_TEXT =
    "Usage: twinfold-sync [OPTIONS] SOURCE TARGET\n"
    "       twinfold-sync [--dry-run] [--details] [--quiet] [--allow-empty-source]\n"
    "                     [--accept-new-host-key] --task NAME\n"
    "       twinfold-sync --list\n"
    "Makes TARGET match SOURCE: copies new and changed files, creates missing folders and,\n"
    "with --delete, removes what exists only in TARGET. SOURCE must be an existing folder;\n"
    "TARGET is created when missing.\n"
    "SOURCE or TARGET (not both) may be a folder on another machine, reached through its\n"
    "SSH server: sftp://[USER@]HOST[:PORT]/PATH or [USER@]HOST:/PATH, with ~/.ssh/config,\n"
    "ssh-agent and the key files, the host key checked against ~/.ssh/known_hosts.\n"
    "\n"
    "  -n, --dry-run             analyse only and print what would be done; nothing is\n"
    "                            created, changed or removed (TARGET included)\n"
    "  -c, --compare LIST        what makes a file present on both sides out of date,\n"
    "                            comma-separated from size, mtime, created, attributes,\n"
    "                            accessed, or none (default: size,mtime)\n"
    "  -d, --delete              delete files and folders that exist only in TARGET\n"
    "      --file-filter TEXT    leave out files whose names match one of the patterns,\n"
    "                            separated by '|', with * and ?; A-Z match a-z (e.g. '*.tmp|~*')\n"
    "      --folder-filter TEXT  leave out folders (and all they hold) likewise\n"
    "  -j, --threads N           worker threads, 1 to 10 (default 1)\n"
    "      --versions DIR        move every file that the sync deletes or replaces into\n"
    "                            DIR/<YYYY-MM-DD_HHMMSS of the run>/<its path in TARGET>\n"
    "                            instead of losing it (inside TARGET it is never synced)\n"
    "      --keep-versions N     keep the N most recent run folders of --versions, 0 to\n"
    "                            100000, 0 keeps all (default 10)\n"
    "  -v, --details             a line for every planned and every executed operation\n"
    "  -q, --quiet               no progress display\n"
    "      --allow-empty-source  carry out deletions even when SOURCE is empty\n"
    "      --accept-new-host-key add the key of a remote host not yet in known_hosts (a\n"
    "                            changed key is still refused)\n"
    "      --task NAME           run the stored task NAME (its folders, direction, options,\n"
    "                            filters and threads)\n"
    "      --list                list the stored tasks\n"
    "  -h, --help                show this help\n"
    "      --version             show the version\n"
    "Short options combine (-nv), values follow as '-j 4', '-j4', '--threads 4' or\n"
    "'--threads=4', and '--' ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0      everything was done\n"
    "  1      some operation failed or was refused, a folder could not be read, an item\n"
    "         was skipped for a name of the form .twinfold-tmp-*, or the connection to a\n"
    "         remote folder was lost\n"
    "  2      bad usage; SOURCE missing or not a folder; SOURCE and TARGET overlapping, or\n"
    "         the versions folder overlapping SOURCE or being TARGET; a\n"
    "         folder that cannot be made; a remote folder that cannot be reached (an unknown\n"
    "         or changed host key, no access) or two remote folders; a task database that cannot "
    "be opened (in use, damaged\n"
    "         or without permission); an unknown or ambiguous task name; a stored task with a\n"
    "         relative folder or a damaged direction or thread count\n"
    "  128+N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP); copies in progress\n"
    "         are undone, every target file is either old or new\n";

// Collects the bits in a local variable and writes the result only when the whole list is good, so
// a refused list leaves the caller's value alone. "none" counts only as the entire list and yields
// 0. The words are compared exactly: "Size" or " size" is unknown.
bool ParseCompareList(const std::string& list, uint32_t& bits, std::string& error) {
    static const std::pair<const char*, uint32_t> kWords[] = {
        {"size", CMP_SIZE},
        {"mtime", CMP_WRITE_TIME},
        {"created", CMP_CREATION_TIME},
        {"attributes", CMP_ATTRIBUTES},
        {"accessed", CMP_ACCESS_TIME},
    };
    const std::string choices = " (use size, mtime, created, attributes, accessed or none)";
    if (list == "none") {
        bits = 0;
        return true;
    }
    uint32_t found = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // For "size,mtime" the first comma is at 4 and gives "size"; the next search starts at 5,
        // finds none, and the rest, "mtime", is the last word. A trailing comma, as in "size,",
        // leaves start at the end of the text, where substr still works and returns an empty word,
        // which is refused below.
        std::string word = list.substr(start, comma == std::string::npos ? comma : comma - start);
        uint32_t bit = 0;
        for (const auto& [name, value] : kWords) {
            if (word == name) bit = value;
        }
        // Zero stands for "not in the table", so a property added to kWords must have a non-zero
        // value.
        if (bit == 0) {
            if (word.empty()) {
                error =
                    "--compare '" + EscapeControlCharacters(list) + "' has an empty item" + choices;
            } else if (word == "none") {
                error = "--compare: 'none' cannot be combined with other properties";
            } else {
                error =
                    "--compare: unknown property '" + EscapeControlCharacters(word) + "'" + choices;
            }
            return false;
        }
        // Because the bits are joined with OR, a word given twice has no further effect.
        found |= bit;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bits = found;
    return true;
}

// Accepts one or two decimal digits, and leaves threads unchanged on a refusal. "04" is read as 4,
// "010" is refused for its length, and "0" and "11" fall to the range check.
bool ParseThreadCount(const std::string& text, int& threads) {
    if (text.empty() || text.size() > 2) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;  // no blank, no sign
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 10) return false;
    threads = value;
    return true;
}

bool ParseKeepVersions(const std::string& text, int& keep) {
    // Six digits are enough for the largest value, 100000, and keep the sum at 999999 or less, so
    // the int cannot overflow before the range is checked. Leading zeros count towards the length:
    // "000010" is 10, "0000010" is refused.
    if (text.empty() || text.size() > 6) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 100000) return false;
    keep = value;
    return true;
}

namespace {

// Values of the options that have no short form.
enum : int {
    // The numbering starts above the range of a character, so that these values never coincide
    // with the letters getopt_long returns for short options in the same switch.
    OPT_FILE_FILTER = 256,
    OPT_FOLDER_FILTER,
    OPT_ALLOW_EMPTY_SOURCE,
    OPT_TASK,
    OPT_LIST,
    OPT_VERSION,
    OPT_VERSIONS,
    OPT_KEEP_VERSIONS,
    OPT_ACCEPT_NEW_HOST_KEY,
};

// With a null flag pointer getopt_long returns the last field, so a long option and its short form
// reach the same case. The row of zeros ends the table both for getopt_long and for the loop in
// LongOptionError, and has to stay last.
const option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"compare", required_argument, nullptr, 'c'},
    {"delete", no_argument, nullptr, 'd'},
    {"file-filter", required_argument, nullptr, OPT_FILE_FILTER},
    {"folder-filter", required_argument, nullptr, OPT_FOLDER_FILTER},
    {"threads", required_argument, nullptr, 'j'},
    {"details", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"allow-empty-source", no_argument, nullptr, OPT_ALLOW_EMPTY_SOURCE},
    {"task", required_argument, nullptr, OPT_TASK},
    {"list", no_argument, nullptr, OPT_LIST},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"versions", required_argument, nullptr, OPT_VERSIONS},
    {"keep-versions", required_argument, nullptr, OPT_KEEP_VERSIONS},
    {"accept-new-host-key", no_argument, nullptr, OPT_ACCEPT_NEW_HOST_KEY},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing value is told apart from an unknown option.
const char* const kShortOptions = ":nc:dj:vqh";

// The option as the user typed it, for a message: "--name" of a long one (without "=value"),
// else "-x" of the short one getopt stopped at.
std::string TypedOption(const char* argument, int shortOption) {
    std::string typed = argument ? argument : "";
    // "--threads=4" becomes "--threads"; without a '=' find returns npos and substr keeps the
    // whole word.
    if (typed.compare(0, 2, "--") == 0) return typed.substr(0, typed.find('='));
    return std::string("-") + static_cast<char>(shortOption);
}

// Why getopt_long refused a long option: a prefix of several, one that takes no value, or none.
std::string LongOptionError(const std::string& typed, const std::string& argument) {
    // getopt_long reports these refusals with the same return value, so the cause is worked out
    // again from the table. The first two characters are the "--" that the caller has already
    // checked for.
    std::string name = typed.substr(2);
    std::vector<std::string> matches;
    for (const option* o = kLongOptions; o->name; ++o) {
        // An exact name has to be settled before prefixes are counted: "--version=1" would
        // otherwise match both "version" and "versions" and be called ambiguous.
        if (name == o->name && argument.find('=') != std::string::npos) {
            return "option '" + typed + "' takes no value";
        }
        if (std::string(o->name).compare(0, name.size(), name) == 0) {
            matches.push_back(std::string("--") + o->name);
        }
    }
    // "--ver" ends up here, with "--version, --versions" as the list.
    if (matches.size() > 1) {
        std::string list;
        for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
        return "option '" + EscapeControlCharacters(typed) + "' is ambiguous (" + list + ")";
    }
    // A unique prefix is normally accepted by getopt_long, so a refused one with a '=' belongs to
    // an option without a value: "--dry=1" is reported under its full name, "--dry-run".
    if (matches.size() == 1 && argument.find('=') != std::string::npos) {
        return "option '" + matches[0] + "' takes no value";
    }
    return "unknown option '" + EscapeControlCharacters(typed) + "'";
}

}  // namespace

// Values already in options act as the defaults, since only what the command line names is
// overwritten. When the result is false, error holds the message; source and target are set only
// in the mode that takes two folders.
bool ParseCommandLine(const std::vector<std::string>& args, CliOptions& options,
                      std::string& error) {
    // getopt_long wants writable char pointers and reorders them, so it works on copies of the
    // arguments. It starts scanning at index 1, which is why a program name has to fill the first
    // place.
    std::vector<std::string> texts{"twinfold-sync"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once texts is complete: a later insertion could move the strings
    // and leave these pointers, and any optarg taken from them, dangling.
    for (std::string& text : texts) argv.push_back(text.data());
    // The closing null pointer mirrors the argv of main; argc below is taken from texts and does
    // not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    bool folderOptionGiven = false;  // options that a stored task brings itself
    opterr = 0;                      // the messages are ours
    optind = 0;                      // a full restart of getopt's scan
    for (;;) {
        int index = -1;
        int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &index);
        if (c == -1) break;
        const char* current = argv[static_cast<size_t>(optind - 1)];
        switch (c) {
            case 'n':
                options.dryRun = true;
                break;
            case 'd':
                options.deleteSurplus = true;
                folderOptionGiven = true;
                break;
            case 'v':
                options.details = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                options.help = true;
                break;
            case OPT_ALLOW_EMPTY_SOURCE:
                options.allowEmptySource = true;
                break;
            case OPT_ACCEPT_NEW_HOST_KEY:
                options.acceptNewHostKey = true;
                break;
            case OPT_LIST:
                options.list = true;
                break;
            case OPT_VERSION:
                options.version = true;
                break;
            case 'c':
                // A repeated --compare replaces the earlier one instead of adding to it: "-c size
                // -c mtime" compares by mtime alone.
                if (!ParseCompareList(optarg, options.compare, error)) return false;
                folderOptionGiven = true;
                break;
            case 'j':
                if (!ParseThreadCount(optarg, options.threads)) {
                    error = "--threads takes a whole number from 1 to 10, not '" +
                            EscapeControlCharacters(optarg) + "'";
                    return false;
                }
                folderOptionGiven = true;
                break;
            case OPT_FILE_FILTER:
                options.fileFilter = optarg;
                folderOptionGiven = true;
                break;
            case OPT_FOLDER_FILTER:
                options.folderFilter = optarg;
                folderOptionGiven = true;
                break;
            case OPT_VERSIONS:
                options.versionsFolder = optarg;
                // An empty folder is what the caller takes as "keep no versions", so accepting
                // "--versions=" would run the sync without saving the files it deletes or
                // replaces.
                if (options.versionsFolder.empty()) {
                    error = "--versions needs a folder (an unset variable?)";
                    return false;
                }
                folderOptionGiven = true;
                break;
            case OPT_KEEP_VERSIONS:
                if (!ParseKeepVersions(optarg, options.keepVersions)) {
                    error = "--keep-versions takes a whole number from 0 to 100000, not '" +
                            EscapeControlCharacters(optarg) + "'";
                    return false;
                }
                folderOptionGiven = true;
                break;
            case OPT_TASK:
                options.task = optarg;
                // An empty name is how the checks below and the caller recognise that no task was
                // asked for, so it cannot be let through as a value.
                if (options.task.empty()) {
                    error = "--task needs a task name";
                    return false;
                }
                break;
            case ':':
                // The colon case covers short and long options alike, for instance a "-j" or
                // "--threads" that ends the command line.
                error = "option '" + TypedOption(current, optopt) + "' needs a value";
                return false;
            default: {
                std::string typed = TypedOption(current, optopt);
                error = typed.compare(0, 2, "--") == 0
                            ? LongOptionError(typed, current)
                            : "unknown option '" + EscapeControlCharacters(typed) + "'";
                return false;
            }
        }
    }
    // getopt_long has moved the folders behind the options, in their order.
    std::vector<std::string> folders(argv.begin() + optind, argv.begin() + argc);
    // The modes are settled in the order help or version, list, task, folders, and the caller
    // tests them in the same order. Help and version return before the folder checks, so they work
    // without SOURCE and TARGET, but a bad option found during the scan has already failed the
    // call.
    if (options.help || options.version) return true;
    if (options.list) {
        if (!folders.empty() || !options.task.empty()) {
            error = "--list takes no folders and no task";
            return false;
        }
        return true;
    }
    if (!options.task.empty()) {
        // "--task nightly -j 4" is refused because -j sets folderOptionGiven, while "--task
        // nightly -nv" passes. A new option that a stored task brings itself must set that flag in
        // its case, or it would be accepted here without complaint.
        if (!folders.empty() || folderOptionGiven) {
            error =
                "--task runs a stored task with its own folders and settings; give only "
                "--dry-run, --details, --quiet, --allow-empty-source or --accept-new-host-key "
                "with it";
            return false;
        }
        return true;
    }
    // Everything after a "--" also counts as a folder, so a name that begins with a dash can be
    // given that way.
    if (folders.size() != 2) {
        error = folders.size() < 2 ? "SOURCE and TARGET folders are needed"
                                   : "too many arguments: give one SOURCE and one TARGET";
        return false;
    }
    // An unset variable ("$SRC") must never stand for the current folder.
    for (size_t i = 0; i < 2; ++i) {
        // An empty argument still counts towards the two, so the test above does not catch it.
        if (folders[i].empty()) {
            error = std::string(i == 0 ? "SOURCE" : "TARGET") +
                    " is an empty argument (an unset variable?); name a folder";
            return false;
        }
    }
    options.source = folders[0];
    options.target = folders[1];
    return true;
}
