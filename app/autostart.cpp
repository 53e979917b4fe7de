#include "app/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdlib>

#include "tasks/autostart_access.h"

namespace {

constexpr qint64 ENTRY_SIZE_LIMIT = 64 * 1024;  // a larger file is not an entry of ours

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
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
                text += '\\', text += next;
        }
    }
    return text;
}

bool EqualFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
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

// The Exec value of the group [Desktop Entry]; false when there is none.
bool FindExec(const std::string& content, std::string& value) {
    bool inEntry = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        size_t equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        if (Trim(line.substr(0, equals)) == "Exec") {
            value = UnescapeValue(Trim(line.substr(equals + 1)));
            return true;
        }
    }
    return false;
}

}  // namespace

std::string AutostartEntryPath() {
    return ConfigFolder() + "/autostart/twinfold.desktop";
}

std::string AutostartCommand(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\" -minimize";
}

bool ReadAutostartValue(std::string& value) {
    QFile file(QFile::decodeName(AutostartEntryPath().c_str()));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    QByteArray content = file.read(ENTRY_SIZE_LIMIT + 1);
    if (content.size() > ENTRY_SIZE_LIMIT) return false;
    std::string exec;
    if (!FindExec(content.toStdString(), exec)) return false;
    if (QString::fromUtf8(exec.c_str()).size() > AUTOSTART_VALUE_LIMIT) return false;
    value = exec;
    return true;
}

bool NamesAutostartCommand(const std::string& value, const std::string& program) {
    return EqualFolded(value, AutostartCommand(program)) ||
           EqualFolded(value, program + " -minimize");
}

bool IsAutostartRegistered(const std::string& program) {
    std::string value;
    return ReadAutostartValue(value) && NamesAutostartCommand(value, program);
}

bool RegisterAutostart(const std::string& program) {
    QString path = QFile::decodeName(AutostartEntryPath().c_str());
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Twinfold\n"
        "Comment=Runs the timed sync tasks of Twinfold from the start of the session\n"
        "Icon=twinfold\n"
        "Exec=" +
        EscapeValue(AutostartCommand(program)) +
        "\n"
        "Terminal=false\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entry.data(), static_cast<qint64>(entry.size()));
    return file.commit();
}

void InstallAutostartAccess() {
    SetAutostartAccess(
        {[] { return IsAutostartRegistered(); }, [] { return RegisterAutostart(); }});
}
