/*
 * Writes the desktop session's autostart entry and reads it back to tell whether it starts this
 * program on this data folder. Registering builds a command, quotes its arguments for the Exec
 * line, then escapes the whole as a desktop entry value. Reading undoes only the value escapes, so
 * the text found is compared with a freshly built command that still has its quotes. Nothing is
 * cached: the environment and the file are consulted on each call.
 */
#include "app/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdlib>
#include <filesystem>

#include "gui/tasks/autostart_access.h"

namespace {

constexpr qint64 ENTRY_SIZE_LIMIT = 64 * 1024;  // a larger file is not an entry of ours
constexpr const char* DATA_FOLDER_VARIABLE = "TWINFOLD_DATA_DIR";

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and the HOME
    // default is used.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

// A value of a desktop entry as stored: \s \n \t \r and \\ are its escapes.
std::string EscapeValue(const std::string& text) {
    std::string stored;
    for (char c : text) {
        switch (c) {
            case '\\':
                stored += "\\\\";
                break;
            case '\n':
                stored += "\\n";
                break;
            case '\t':
                stored += "\\t";
                break;
            case '\r':
                stored += "\\r";
                break;
            default:
                stored += c;
        }
    }
    return stored;
}

std::string UnescapeValue(const std::string& stored) {
    std::string text;
    for (size_t i = 0; i < stored.size(); ++i) {
        // A backslash that ends the value has nothing to escape and stays as it is.
        if (stored[i] != '\\' || i + 1 == stored.size()) {
            text += stored[i];
            continue;
        }
        char next = stored[++i];
        switch (next) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '\\':
                text += '\\';
                break;
            default:
                // An unknown escape keeps both characters, so the backslash of a quoted argument
                // is not lost when an entry stored it singly.
                text += '\\', text += next;
        }
    }
    return text;
}

bool EqualFolded(const std::string& a, const std::string& b) {
    // Equal sizes are settled first, which keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, 'A' (65) to 'a' (97); the bytes of UTF-8 characters outside
        // ASCII compare exactly.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the group [Desktop Entry] says: its Exec value, and whether the desktop switched the
// entry off (Hidden true, or X-GNOME-Autostart-enabled false: how session settings untick an
// entry without deleting it). Booleans are read as GLib reads them: "true" or "1", "false" or
// "0"; other values leave the entry on. The first of a repeated key counts.
struct EntryGroup {
    // Tells an Exec key with an empty value from no Exec key, and makes the first one win.
    bool hasExec = false;
    std::string exec;
    bool switchedOff = false;
};

EntryGroup ReadEntryGroup(const std::string& content) {
    EntryGroup group;
    bool inEntry = false;
    // Set at the first sight of each key, whatever its value: after "Hidden=false" a later
    // "Hidden=true" changes nothing.
    bool hidden = false, enabled = false;  // seen
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        // Steps over the newline; for a last line without one, this passes the size and ends the
        // loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Any other group header ends the entry, so the Exec of a "[Desktop Action ...]" group
            // is not taken for the program's own.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        // Splitting at the first '=' keeps later ones in the value, as in Exec=env
        // "TWINFOLD_DATA_DIR=/data" and so on.
        const std::string value = Trim(line.substr(equals + 1));
        if (key == "Exec" && !group.hasExec) {
            group.hasExec = true;
            group.exec = UnescapeValue(value);
        } else if (key == "Hidden" && !hidden) {
            hidden = true;
            if (value == "true" || value == "1") group.switchedOff = true;
        } else if (key == "X-GNOME-Autostart-enabled" && !enabled) {
            enabled = true;
            if (value == "false" || value == "0") group.switchedOff = true;
        }
    }
    return group;
}

// An argument of an Exec line in double quotes: '"', '`', '$' and '\' escaped, '%' doubled.
std::string QuoteArgument(const std::string& text) {
    // For example, a$b%c becomes "a\$b%%c": the backslash keeps the dollar sign literal, and the
    // doubled percent sign is not read as a field code.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

}  // namespace

std::string AutostartEntryPath() {
    return ConfigFolder() + "/autostart/twinfold.desktop";
}

std::string ChosenDataFolder() {
    const char* chosen = std::getenv(DATA_FOLDER_VARIABLE);
    if (!chosen || !chosen[0]) return std::string();
    if (chosen[0] == '/') return chosen;
    // The session starts the program elsewhere: a relative folder is the one meant here.
    std::error_code error;
    return (std::filesystem::current_path(error) / chosen).string();
}

std::string AutostartCommand(const std::string& program, const std::string& dataFolder) {
    std::string command = QuoteArgument(program) + " -minimize";
    if (dataFolder.empty()) return command;
    // The variable is set through env because an Exec line has no syntax for assignments; name and
    // folder form one quoted argument, so a folder with spaces stays whole.
    return "env " + QuoteArgument(std::string(DATA_FOLDER_VARIABLE) + "=" + dataFolder) + " " +
           command;
}

bool ReadAutostartValue(std::string& value) {
    QFile file(QFile::decodeName(AutostartEntryPath().c_str()));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    // One byte more than the limit is requested: a result of 65537 bytes shows that the file is
    // too large without reading the rest.
    QByteArray content = file.read(ENTRY_SIZE_LIMIT + 1);
    if (content.size() > ENTRY_SIZE_LIMIT) return false;
    const EntryGroup group = ReadEntryGroup(content.toStdString());
    if (!group.hasExec || group.switchedOff) return false;
    if (QString::fromUtf8(group.exec.c_str()).size() > AUTOSTART_VALUE_LIMIT) return false;
    // The caller's string is written only on success; each failure above leaves it untouched.
    value = group.exec;
    return true;
}

bool NamesAutostartCommand(const std::string& value, const std::string& program,
                           const std::string& dataFolder) {
    // The unquoted form also accepts an entry that holds the plain path; nothing is escaped or
    // doubled in it.
    std::string unquoted = program + " -minimize";
    if (!dataFolder.empty()) {
        unquoted = "env " + std::string(DATA_FOLDER_VARIABLE) + "=" + dataFolder + " " + unquoted;
    }
    return EqualFolded(value, AutostartCommand(program, dataFolder)) ||
           EqualFolded(value, unquoted);
}

bool IsAutostartRegistered(const std::string& program, const std::string& dataFolder) {
    std::string value;
    return ReadAutostartValue(value) && NamesAutostartCommand(value, program, dataFolder);
}

bool RegisterAutostart(const std::string& program, const std::string& dataFolder) {
    QString path = QFile::decodeName(AutostartEntryPath().c_str());
    // The autostart folder may not exist yet; mkpath also succeeds when it does.
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    // The file is replaced as a whole and gets no Hidden or X-GNOME-Autostart-enabled key, so
    // registering also switches on an entry that the desktop had switched off.
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Twinfold\n"
        "Comment=Runs the timed sync tasks of Twinfold from the start of the session\n"
        "Icon=twinfold\n"
        "Exec=" +
        EscapeValue(AutostartCommand(program, dataFolder)) +
        "\n"
        "Terminal=false\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entry.data(), static_cast<qint64>(entry.size()));
    // QSaveFile remembers a failed write, and commit then returns false and leaves the old file in
    // place, so the write above needs no check of its own.
    return file.commit();
}

void InstallAutostartAccess() {
    // Lambdas let the default arguments be worked out at each call, not once at installation.
    SetAutostartAccess(
        {[] { return IsAutostartRegistered(); }, [] { return RegisterAutostart(); }});
}
